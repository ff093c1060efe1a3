#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "device/device_context.h"
#include "device/transport.h"
#include "engine/engine_variant.h"
#include "engine/process_status_dialog.h"
#include "engine/run_result.h"

namespace kestrix::engine {

// What a programming or verify run works on: the device access (host, settings, table of the
// selected device), the report text it appends to, the counters a programming run keeps and
// the firmware image buffer (the image in its first L bytes).
struct EngineContext {
    device::DeviceContext& device;
    std::string& statusLog;
    core::IspCounters& counters;
    std::span<const std::uint8_t> image;
    ImageTransfer imageTransfer = ImageTransfer::NothingSent;  // written by the run
};

enum class CountError { No, Yes };

// The mechanics both sequences share: the opening of the active transport with its reports,
// the status dialog, the report lines, the transfers as the variant sends them, and the two
// ways a run ends. Whatever the run opened is released on every end.
class EngineRun {
  public:
    explicit EngineRun(EngineContext& context);
    ~EngineRun();
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // Checks that the row's request can describe an image of `length` bytes, opens the
    // transport and checks that the machine carries the block in one command. False when the
    // run has ended already: reported, and released; the reader was not switched to ISP mode.
    [[nodiscard]] bool Open(std::uint32_t length);

    [[nodiscard]] const EngineVariant& Variant() const { return variant_; }
    [[nodiscard]] device::Transport& Transport() { return *transport_; }
    [[nodiscard]] std::uint32_t Length() const { return length_; }

    // Creates the status dialog with its range 0 to 15, shows it and sets its status line
    // and its text area (empty or the report text).
    void ShowDialog(const std::string& statusLine, TextAreaStart textArea);
    // Steps the progress bar by `step`; NoStep leaves it.
    void Step(int step);
    // Appends one line (a line feed, then the text) to the report text.
    void AppendLine(std::string_view text) { AppendLine({text}); }
    // The same for a line written in parts, one after the other, with no text built between.
    void AppendLine(std::initializer_list<std::string_view> parts);
    // Shows the whole report text in the dialog's text area.
    void ShowLog();
    void Wait(std::uint32_t milliseconds);

    // Sends the image as one block, as the variant sends it.
    [[nodiscard]] bool WriteBlock(protocol::IspWriteMode mode);

    // Counts the run in the total: the device is in ISP mode.
    void CountRun();

    // Ends a successful run: hides the dialog and releases the transport.
    [[nodiscard]] EngineResult Succeed();
    // Ends a failed run in its order: hides the dialog, shows `boxText` with the error icon,
    // appends `logText`, counts the error where asked, releases the transport.
    [[nodiscard]] EngineResult Fail(EngineFailure failure, const std::string& boxText,
                                    const std::string& logText, CountError count);
    // The run's result so far: a run that has not ended is one whose transport did not open.
    [[nodiscard]] EngineResult Result() const;

  private:
    void Release();

    EngineContext& context_;
    // The row's transport as the device state keeps it: the run opens and releases it.
    device::Transport* transport_;
    const EngineVariant& variant_;
    std::optional<ProcessStatusDialog> dialog_;
    std::uint32_t length_ = 0;
    // After the run's first block the image is the same and unchanged: the run holds it.
    device::BlockSource nextBlock_ = device::BlockSource::Fresh;
    bool released_ = false;
    EngineResult result_;
};

// A status byte as the report writes it: lower-case hexadecimal without leading zeros.
[[nodiscard]] std::string StatusHex(std::uint8_t status);

}  // namespace kestrix::engine
