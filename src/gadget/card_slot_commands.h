#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gadget/logical_units.h"
#include "gadget/sense_data.h"

// The commands a host's storage driver sends a card reader slot of its own accord (TEST UNIT
// READY, REQUEST SENSE, READ CAPACITY(10), MODE SENSE(6/10), PREVENT/ALLOW MEDIUM REMOVAL),
// answered as a slot without a card: the medium commands fail with NOT READY, MEDIUM NOT
// PRESENT. Any opcode neither these nor the reader's firmware know is refused with ILLEGAL
// REQUEST, INVALID COMMAND OPERATION CODE.
namespace kestrix::gadget {

namespace opcode {
inline constexpr std::uint8_t TestUnitReady = 0x00;
inline constexpr std::uint8_t RequestSense = 0x03;
inline constexpr std::uint8_t Inquiry = 0x12;
inline constexpr std::uint8_t ModeSense6 = 0x1A;
inline constexpr std::uint8_t PreventAllowRemoval = 0x1E;
inline constexpr std::uint8_t ReadCapacity10 = 0x25;
inline constexpr std::uint8_t ModeSense10 = 0x5A;
inline constexpr std::uint8_t Vendor = 0x06;
inline constexpr std::uint8_t VendorDriverFamily = 0xFF;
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
