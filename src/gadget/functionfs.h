#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gadget/bulk_pipes.h"
#include "gadget/class_requests.h"
#include "platform/linux/unique_fd.h"

// The FunctionFS side of the device: endpoint 0 with its descriptors, strings and events,
// and the two bulk endpoint files. Blocking calls return early when the thread that makes
// them is sent a signal; what the caller is then to do, `Interruption` says.
namespace kestrix::gadget {

using linux_host::UniqueFd;

enum class FfsEventType : std::uint8_t {
    Bind = 0,
    Unbind = 1,
    Enable = 2,
    Disable = 3,
    Setup = 4,
    Suspend = 5,
    Resume = 6,
};

namespace ffs_event {
inline constexpr std::size_t Size = 12;
inline constexpr std::size_t SetupOffset = 0;  // 8 bytes, the setup packet of a Setup event
inline constexpr std::size_t TypeOffset = 8;
}  // namespace ffs_event

struct FfsEvent {
    std::uint8_t type = 0;  // an FfsEventType, or a newer kernel's value
    SetupPacket setup;
};

[[nodiscard]] std::vector<FfsEvent> ParseFfsEvents(std::span<const std::uint8_t> bytes);
[[nodiscard]] const char* FfsEventName(std::uint8_t type);

// What an interrupted transfer means: keep waiting, a reset, or the device stops.
using Interruption = std::function<PipeStatus()>;

class FfsBulkPipes final : public BulkPipes {
  public:
    FfsBulkPipes(UniqueFd in, UniqueFd out, Interruption interruption)
        : in_(std::move(in)), out_(std::move(out)), interruption_(std::move(interruption)) {}

    [[nodiscard]] PipeResult Receive(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] PipeStatus Send(std::span<const std::uint8_t> data) override;
    void HaltIn() override;
    void HaltOut() override;
    void ClearHalts() override;

  private:
    UniqueFd in_;
    UniqueFd out_;
    Interruption interruption_;
};

class FunctionFsDevice {
  public:
    struct OpenResult {
        std::unique_ptr<FunctionFsDevice> device;
        std::string error;
    };
    // Opens DIR/ep0, writes the descriptors and strings, and opens DIR/ep1 and DIR/ep2.
    [[nodiscard]] static OpenResult Open(const std::filesystem::path& dir,
                                         std::string_view interfaceName,
                                         Interruption bulkInterruption);

    [[nodiscard]] FfsBulkPipes& Pipes() { return *pipes_; }

    enum class ReadStatus : std::uint8_t { Events, Interrupted, Failed };
    // Blocks until endpoint 0 has events.
    [[nodiscard]] ReadStatus ReadEvents(std::vector<FfsEvent>& events);
    // Answers the setup request that is pending; false when the kernel refused the answer.
    [[nodiscard]] bool Answer(const SetupPacket& packet, const ControlAnswer& answer);

  private:
    FunctionFsDevice() = default;

    UniqueFd ep0_;
    std::unique_ptr<FfsBulkPipes> pipes_;
};

}  // namespace kestrix::gadget
