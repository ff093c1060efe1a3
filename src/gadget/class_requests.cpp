/*
 * Decodes 8-byte setup packets and picks the answer to the two Bulk-Only class requests; a request
 * whose index is not this interface, whose value is not zero, or that matches neither exactly
 * keeps the default Stall reply.
 */
#include "gadget/class_requests.h"

#include "core/byte_order.h"

namespace kestrix::gadget {

SetupPacket ParseSetup(std::span<const std::uint8_t, setup::Size> bytes) {
    SetupPacket packet;
    packet.requestType = bytes[setup::RequestTypeOffset];
    packet.request = bytes[setup::RequestOffset];
    packet.value = core::GetLe16(bytes, setup::ValueOffset);
    packet.index = core::GetLe16(bytes, setup::IndexOffset);
    packet.length = core::GetLe16(bytes, setup::LengthOffset);
    return packet;
}

ControlAnswer AnswerControlRequest(const SetupPacket& packet, std::uint8_t maxLun,
                                   std::uint16_t interfaceNumber) {
    ControlAnswer answer;
    if (packet.index != interfaceNumber || packet.value != 0) return answer;
    // A reset must carry no data and Get Max LUN must ask for exactly 1 byte; a reset with length
    // 2, for example, is stalled.
    if (packet.requestType == setup::ClassInterfaceOut && packet.request == setup::BulkOnlyReset &&
        packet.length == 0) {
        answer.reply = ControlReply::Acknowledge;
        answer.action = ControlAction::ResetDevice;
    } else if (packet.requestType == setup::ClassInterfaceIn &&
               packet.request == setup::GetMaxLun && packet.length == 1) {
        answer.reply = ControlReply::SendData;
        answer.data = {maxLun};
    }
    return answer;
}

}  // namespace kestrix::gadget
