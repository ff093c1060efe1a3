#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/sense.h"
#include "reader/reader_model.h"

// The reader's firmware answering one command block with its data phase: the vendor
// commands of the 0x06 and 0xFF families and standard INQUIRY. Every path that reaches a
// reader (the simulated drivers, ASPI, the gadget's Bulk-Only transport) hands the command
// here.
namespace kestrix::reader {

enum class DataDirection { None, In, Out, Unspecified };

struct ScsiRequest {
    std::span<const std::uint8_t> cdb;
    DataDirection direction = DataDirection::None;
    std::uint32_t transferLength = 0;
    std::span<std::uint8_t> dataIn;         // transferLength bytes when reading
    std::span<const std::uint8_t> dataOut;  // transferLength bytes when writing
};

struct ScsiOutcome {
    enum class Kind { Good, CheckCondition, TransportFailure };
    Kind kind = Kind::Good;
    std::uint32_t transferred = 0;  // bytes written into dataIn
    protocol::SenseData sense{};
    std::optional<Command> command;
};

// What the reader learns from around it while it answers.
struct AnswerContext {
    // What the count command answers as the number of devices the driver serves.
    std::uint32_t reportedDeviceCount = 1;
    // Names the path in records of refused requests (e.g. "E: pass-through"): `via`, then
    // `viaSuffix` (e.g. "QX20DISK" and " dialect B"), put together only for a refusal.
    std::string_view via;
    std::string_view viaSuffix;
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
