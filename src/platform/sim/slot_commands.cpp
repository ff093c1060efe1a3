/*
 * Runs one SCSI command block against a drive of the simulated machine. A reader slot is answered
 * by the reader's own firmware model, with refusals routed to the machine's Reject. A fixed disk
 * answers only a standard INQUIRY. Failures come back as ILLEGAL REQUEST outcomes, not as errors.
 */
#include "platform/sim/slot_commands.h"

#include <algorithm>
#include <string>

#include "protocol/sense.h"
#include "reader/info_block.h"

namespace kestrix::sim {

namespace {
using protocol::sense::AscInvalidOpcode;
using protocol::sense::AscLunNotSupported;
}  // namespace

reader::ScsiOutcome ExecuteOnReader(Machine& machine, const SlotRef& slot,
                                    const reader::ScsiRequest& request, std::string_view via,
                                    std::string_view viaSuffix) {
    // An index past the machine's readers is answered as an unsupported logical unit.
    if (slot.reader >= machine.Readers().size()) return reader::IllegalRequest(AscLunNotSupported);
    const reader::AnswerContext context{
        .reportedDeviceCount = machine.ReportedDeviceCount(),
        .via = via,
        .viaSuffix = viaSuffix,
        .reject = [&machine](std::string text) { machine.Reject(std::move(text)); },
    };
    // The context's reject callback holds the machine by reference and is used only during this
    // call.
    return reader::Answer(machine.Readers()[slot.reader], request, context);
}

reader::ScsiOutcome ExecuteOnDisk(const reader::ScsiRequest& request) {
    const auto& cdb = request.cdb;
    // Serves only a standard INQUIRY (EVPD bit clear) whose data flows toward the host or has no
    // stated direction.
    if (cdb.size() >= 6 && cdb[0] == protocol::cdb::InquiryOperation && (cdb[1] & 0x01) == 0 &&
        (request.direction == reader::DataDirection::In ||
         request.direction == reader::DataDirection::Unspecified)) {
        auto answer = reader::BuildInquiry({"DISK", "FIXED DISK", "1.00", false});
        // A nonzero LUN field in byte 1 yields peripheral byte 0x7F with the rest zeroed, the SCSI
        // answer for no device at that LUN.
        if ((cdb[1] >> 5) != 0) {
            answer.fill(0);
            answer[0] = 0x7F;
        }
        const std::span<const std::uint8_t> data(answer.data(),
                                                 std::min<std::size_t>(cdb[4], answer.size()));
        reader::ScsiOutcome outcome;
        outcome.command = reader::Command::Inquiry;
        outcome.transferred = reader::Deliver(request, data);
        return outcome;
    }
    return reader::IllegalRequest(AscInvalidOpcode);
}

}  // namespace kestrix::sim
