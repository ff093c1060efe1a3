#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/vendor_commands.h"
#include "reader/info_block.h"
#include "reader/reader_config.h"

// The firmware of one card reader: its identity answers, the ISP loader of the main
// firmware and of the Memory Stick side, and the per-command call counts that faults key on.
namespace kestrix::reader {

class ReaderModel {
  public:
    explicit ReaderModel(Reader config);

    [[nodiscard]] const Reader& Config() const { return config_; }
    // The configured reader with the identity it reports now: the configured one until a
    // replug starts firmware that carries its own.
    [[nodiscard]] const Reader& Identity() const { return identity_; }
    [[nodiscard]] std::size_t SlotCount() const { return config_.slots.size(); }

    // Counts a call of `command` and tells whether a configured fault makes it fail.
    [[nodiscard]] bool CountCall(Command command);
    [[nodiscard]] std::uint32_t Calls(Command command) const;
    // The ASPI status a fault gives the latest call of `command`, if any.
    [[nodiscard]] std::optional<std::uint8_t> AspiStatusOf(Command command) const;

    // What the drivers report for this reader; faults may replace them.
    [[nodiscard]] std::uint32_t ReportedSlotCount() const;

    [[nodiscard]] InfoBlock InfoAnswer() const;
    [[nodiscard]] std::array<std::uint8_t, InquiryAnswerSize> InquiryAnswer() const;
    [[nodiscard]] const std::array<std::uint8_t, 8>& RevisionRecord() const {
        return config_.firmwareRevision;
    }

    // Block reads at InfoBlockAddress, one block: the first 512 bytes of the information block.
    [[nodiscard]] bool ReadBlocks(std::uint32_t address, std::uint32_t count,
                                  std::span<std::uint8_t> out) const;
    // A block written at InfoBlockAddress is a Memory Stick control block.
    [[nodiscard]] bool WriteBlocks(std::uint32_t address, std::uint32_t count,
                                   std::span<const std::uint8_t> data);

    void JumpToIsp();
    // The reader is unplugged and plugged in again: both ISP loaders stop, and the firmware
    // the flash holds starts and reports the identity it carries.
    void Replug();
    // The status byte the next GetIspStatus answers (call already counted).
    [[nodiscard]] std::uint8_t IspStatus() const;
    // False when neither ISP loader runs: the firmware refuses the block.
    [[nodiscard]] bool WriteIspBlock(std::span<const std::uint8_t> image,
                                     protocol::IspWriteMode mode, std::uint8_t romSelectCode);

    struct State {
        bool inIsp = false;       // the main firmware's ISP loader runs
        bool msInIsp = false;     // the Memory Stick side runs its ISP code
        std::uint8_t status = 0;  // the ISP status register
        std::vector<std::uint8_t> firmware;
        std::vector<std::uint8_t> msFirmware;
        std::optional<std::size_t> programmedLength;
        std::optional<std::size_t> msProgrammedLength;
        std::uint32_t programWrites = 0;
        std::uint32_t verifyWrites = 0;
        std::uint32_t controlBlocks = 0;
        std::optional<std::uint8_t> lastRomSelectCode;
        std::vector<std::uint8_t> lastControlBlock;
        std::array<std::uint32_t, CommandCount> calls{};
    };
    [[nodiscard]] const State& Current() const { return state_; }

    // Told the main flash's new contents each time a program block has been stored, before the
    // reader answers. For tools that watch what reaches a reader while the run may be killed.
    using FlashObserver = std::function<void(std::span<const std::uint8_t> flash)>;
    void SetFlashObserver(FlashObserver observer) { flashObserver_ = std::move(observer); }

  private:
    FlashObserver flashObserver_;
    Reader config_;
    Reader identity_;
    State state_;
};

}  // namespace kestrix::reader
