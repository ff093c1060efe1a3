#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gadget/logical_units.h"
#include "protocol/sense.h"

// The commands a host's storage driver sends a card reader slot of its own accord (TEST UNIT
// READY, REQUEST SENSE, READ CAPACITY(10), MODE SENSE(6/10), PREVENT/ALLOW MEDIUM REMOVAL),
// answered as a slot without a card: the medium commands fail with NOT READY, MEDIUM NOT
// PRESENT. Any opcode neither these nor the reader's firmware know is refused with ILLEGAL
// REQUEST, INVALID COMMAND OPERATION CODE.
namespace kestrix::gadget {

using protocol::MakeSense;
using protocol::MediumNotPresent;
using protocol::SenseData;
using protocol::SenseSize;
namespace sense = protocol::sense;

namespace opcode {
inline constexpr std::uint8_t TestUnitReady = 0x00;
inline constexpr std::uint8_t RequestSense = 0x03;
inline constexpr std::uint8_t ModeSense6 = 0x1A;
inline constexpr std::uint8_t PreventAllowRemoval = 0x1E;
inline constexpr std::uint8_t ReadCapacity10 = 0x25;
inline constexpr std::uint8_t ModeSense10 = 0x5A;
}  // namespace opcode

[[nodiscard]] DataPlan PlanCardSlotCommand(std::span<const std::uint8_t> cdb);

struct CardSlotResult {
    UnitResult result;
    std::optional<SenseData> sense;  // set when the command failed
};

// `pendingSense` is what REQUEST SENSE reports (the last failure's sense, if not yet asked
// for); without it, the slot's standing condition: no medium.
[[nodiscard]] CardSlotResult ExecuteCardSlotCommand(std::span<const std::uint8_t> cdb,
                                                    const DataPlan& granted,
                                                    const std::optional<SenseData>& pendingSense);

}  // namespace kestrix::gadget
