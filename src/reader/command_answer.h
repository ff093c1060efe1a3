#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "reader/reader_model.h"

// The reader's firmware answering one command block with its data phase: the vendor
// commands of the 0x06 and 0xFF families and standard INQUIRY. Every path that reaches a
// reader (the simulated drivers, ASPI, the gadget's Bulk-Only transport) hands the command
// here.
namespace kestrix::reader {

// The command bytes the reader's firmware answers: byte 0 the operation, byte 1 of the vendor
// families the sub-command.
namespace firmware_cdb {
inline constexpr std::uint8_t OpInquiry = 0x12;
inline constexpr std::uint8_t OpVendor = 0x06;
inline constexpr std::uint8_t OpSelfDriverFamily = 0xFF;

inline constexpr std::uint8_t SubReadDeviceInfo = 0x05;
inline constexpr std::uint8_t SubJumpToIsp = 0xBF;
inline constexpr std::uint8_t SubGetIspStatus = 0xB0;
inline constexpr std::uint8_t SubWriteProgram = 0xB1;
inline constexpr std::uint8_t SubWriteVerify = 0xB2;

inline constexpr std::uint8_t SubGetDeviceCount = 0x01;
inline constexpr std::uint8_t SubGetSlotCount = 0x02;
inline constexpr std::uint8_t SubReadBlocks = 0x03;
inline constexpr std::uint8_t SubReadBlocksAlt = 0x13;
}  // namespace firmware_cdb

enum class DataDirection { None, In, Out, Unspecified };

struct ScsiRequest {
    std::span<const std::uint8_t> cdb;
    DataDirection direction = DataDirection::None;
    std::uint32_t transferLength = 0;
    std::span<std::uint8_t> dataIn;         // transferLength bytes when reading
    std::span<const std::uint8_t> dataOut;  // transferLength bytes when writing
};

inline constexpr std::size_t SenseDataSize = 18;
inline constexpr std::uint8_t ScsiStatusGood = 0x00;
inline constexpr std::uint8_t ScsiStatusCheckCondition = 0x02;

struct ScsiOutcome {
    enum class Kind { Good, CheckCondition, TransportFailure };
    Kind kind = Kind::Good;
    std::uint32_t transferred = 0;  // bytes written into dataIn
    std::array<std::uint8_t, SenseDataSize> sense{};
    std::optional<Command> command;
};

// What the reader learns from around it while it answers.
struct AnswerContext {
    // What the count command answers as the number of devices the driver serves.
    std::uint32_t reportedDeviceCount = 1;
    // Names the path in records of refused requests (e.g. "E: pass-through").
    std::string_view via;
    // Told each refused request with its reason; may be empty.
    std::function<void(std::string)> reject;
};

// The command of the vendor catalogue a command block asks for; empty for a block the firmware
// does not know.
[[nodiscard]] std::optional<Command> CommandOf(std::span<const std::uint8_t> cdb);

// Answers `request` as the reader's firmware does: counts the call, applies the reader's
// faults, checks the command block and its data phase, and changes the reader's state.
[[nodiscard]] ScsiOutcome Answer(ReaderModel& reader, const ScsiRequest& request,
                                 const AnswerContext& context);

// Delivers `answer`, then zeros, up to the request's transfer length; returns the bytes
// delivered.
[[nodiscard]] std::uint32_t Deliver(const ScsiRequest& request,
                                    std::span<const std::uint8_t> answer);

// A check condition with ILLEGAL REQUEST sense and the given additional sense code.
[[nodiscard]] ScsiOutcome IllegalRequest(std::uint8_t asc);

}  // namespace kestrix::reader
