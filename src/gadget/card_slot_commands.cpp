/*
 * Answers the card-less slot's commands in two steps: PlanCardSlotCommand reads a CDB's opcode and
 * allocation field to say which way data would flow and how much, and ExecuteCardSlotCommand
 * builds the reply from the granted plan and any pending sense. REQUEST SENSE returns sense data,
 * PREVENT/ALLOW MEDIUM REMOVAL succeeds, and the other known commands fail with MediumNotPresent.
 */
#include "gadget/card_slot_commands.h"

#include <algorithm>

namespace kestrix::gadget {

namespace {

constexpr std::size_t Group0CdbLength = 6;
constexpr std::size_t Group1CdbLength = 10;
constexpr std::size_t AllocationOffset6 = 4;
constexpr std::size_t AllocationOffset10 = 7;  // 2 bytes, big-endian
constexpr std::uint32_t ReadCapacityLength = 8;
constexpr std::uint8_t RequestSenseDescriptorFormat = 0x01;

// Opcodes below 0x20 are group 0 and take 6 bytes; all others are treated as 10 bytes, so 0x03
// needs 6 and 0x25 or 0x5A needs 10.
std::size_t CdbLengthOf(std::uint8_t op) {
    return op < 0x20 ? Group0CdbLength : Group1CdbLength;
}

CardSlotResult Fail(const SenseData& data) {
    CardSlotResult outcome;
    outcome.result.status = CommandStatus::Failed;
    outcome.sense = data;
    return outcome;
}

}  // namespace

DataPlan PlanCardSlotCommand(std::span<const std::uint8_t> cdb) {
    // An empty CDB or one shorter than its group gets a default-constructed plan, as unknown
    // opcodes do.
    if (cdb.empty() || cdb.size() < CdbLengthOf(cdb[0])) return {};
    switch (cdb[0]) {
        case opcode::RequestSense:
            // The host's one-byte allocation length is capped at SenseSize, so a smaller request
            // plans only the leading part of the sense.
            return {Flow::In, std::min<std::uint32_t>(cdb[AllocationOffset6], SenseSize)};
        case opcode::ReadCapacity10:
            return {Flow::In, ReadCapacityLength};
        case opcode::ModeSense6:
            return {cdb[AllocationOffset6] == 0 ? Flow::None : Flow::In, cdb[AllocationOffset6]};
        case opcode::ModeSense10: {
            // Bytes 7 and 8 are big-endian: 0x01 0x00 gives 256.
            const std::uint32_t allocation = static_cast<std::uint32_t>(
                cdb[AllocationOffset10] << 8 | cdb[AllocationOffset10 + 1]);
            return {allocation == 0 ? Flow::None : Flow::In, allocation};
        }
        default:
            return {};
    }
}

CardSlotResult ExecuteCardSlotCommand(std::span<const std::uint8_t> cdb, const DataPlan& granted,
                                      const std::optional<SenseData>& pendingSense) {
    if (cdb.empty()) return Fail(MakeSense(sense::KeyIllegalRequest, sense::AscInvalidOpcode));
    const std::uint8_t op = cdb[0];
    const bool known = op == opcode::TestUnitReady || op == opcode::RequestSense ||
                       op == opcode::ReadCapacity10 || op == opcode::ModeSense6 ||
                       op == opcode::ModeSense10 || op == opcode::PreventAllowRemoval;
    // Unknown opcodes are refused before the length check, so a short unknown CDB reports an
    // invalid opcode, not an invalid field.
    if (!known) return Fail(MakeSense(sense::KeyIllegalRequest, sense::AscInvalidOpcode));
    if (cdb.size() < CdbLengthOf(op))
        return Fail(MakeSense(sense::KeyIllegalRequest, sense::AscInvalidFieldInCdb));
    switch (op) {
        case opcode::RequestSense: {
            if ((cdb[1] & RequestSenseDescriptorFormat) != 0)
                return Fail(MakeSense(sense::KeyIllegalRequest, sense::AscInvalidFieldInCdb));
            const SenseData& data = pendingSense ? *pendingSense : MediumNotPresent;
            CardSlotResult outcome;
            // Copies no more than the granted length, so a plan shorter than the sense yields only
            // its leading bytes.
            const std::size_t n = std::min<std::size_t>(granted.length, data.size());
            outcome.result.dataIn.assign(data.begin(), data.begin() + n);
            return outcome;
        }
        case opcode::PreventAllowRemoval:
            // The slot has no lock; a card can always be taken out.
            return {};
        default:
            return Fail(MediumNotPresent);
    }
}

}  // namespace kestrix::gadget
