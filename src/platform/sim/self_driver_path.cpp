// The self driver's ISP IOCTLs: a 65,552-byte request (code, length, mode, answer buffer
// address, 64 KiB of data), served for the first reader.

#include <string>
#include <vector>

#include "core/byte_order.h"
#include "platform/sim/request_paths.h"
#include "protocol/self_driver_request.h"

namespace kestrix::sim {

using protocol::IspWriteMode;
using reader::Command;
using reader::CommandName;
using reader::ReaderModel;

namespace {

using protocol::self_driver::AnswerAddressOffset;
using protocol::self_driver::CodeOffset;
using protocol::self_driver::DataOffset;
using protocol::self_driver::LengthOffset;
using protocol::self_driver::ModeOffset;
// The largest block one request's data area carries; WriteIspBlock lengths of 1 up to this value
// pass.
constexpr std::uint32_t MaxIspLength = protocol::self_driver::DataCapacity;

}  // namespace

bool ServeSelfDriver(Machine& machine, std::uint32_t code, std::span<const std::uint8_t> input,
                     std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
    // Records the reason under the self driver's device name and yields false, so each check can
    // end with a single return.
    const auto refuse = [&](const std::string& problem) {
        machine.Reject("HVBRDG: " + problem);
        return false;
    };
    // The command stays empty only on the default branch, which returns, so the dereferences below
    // always see a value.
    std::optional<Command> command;
    switch (code) {
        case protocol::self_driver::IoctlJumpToIsp:
            command = Command::JumpToIsp;
            break;
        case protocol::self_driver::IoctlGetIspStatus:
            command = Command::GetIspStatus;
            break;
        case protocol::self_driver::IoctlWriteIspBlock:
            command = Command::WriteIspBlock;
            break;
        default:
            return refuse("unknown control code " + std::to_string(code));
    }
    // Unknown codes are refused before the size is checked, so a wrong code is reported even on a
    // short request.
    if (input.size() != protocol::self_driver::RequestSize)
        return refuse("request of " + std::to_string(input.size()) + " bytes, expected 65552");
    // Read the request whole before writing any answer: from a copy where the answer could
    // overwrite it, in place otherwise.
    std::vector<std::uint8_t> copy;
    std::span<const std::uint8_t> request = input;
    if (Overlap(input, output)) {
        copy.assign(input.begin(), input.end());
        request = copy;
    }
    // The code field inside the request must repeat the control code of the call: a GetIspStatus
    // call whose request names JumpToIsp's code is refused.
    if (core::GetLe32(request, CodeOffset) != code)
        return refuse("request names code " + std::to_string(core::GetLe32(request, CodeOffset)) +
                      " but was sent with " + std::to_string(code));
    const std::uint32_t length = core::GetLe32(request, LengthOffset);
    const std::uint32_t mode = core::GetLe32(request, ModeOffset);
    const std::uint32_t answerAddress = core::GetLe32(request, AnswerAddressOffset);

    std::span<std::uint8_t> answer;
    // A block write needs no answer buffer and returns no bytes; the other two commands answer one
    // byte through the address the request gives.
    if (*command == Command::WriteIspBlock) {
        if (length == 0 || length > MaxIspLength)
            return refuse("WriteIspBlock of length " + std::to_string(length));
        if (mode > 1) return refuse("WriteIspBlock with mode " + std::to_string(mode));
    } else {
        // An empty span means nothing is mapped at that address, and the call fails before the
        // reader is touched.
        answer = machine.Memory().Resolve(answerAddress, 1);
        if (answer.empty())
            return refuse(std::string(CommandName(*command)) +
                          ": no answer buffer at the request's address");
    }

    // With no reader the call fails without recording a rejection; when CountCall returns true it
    // fails the same way.
    if (machine.Readers().empty()) return false;
    ReaderModel& reader = machine.Readers().front();
    if (reader.CountCall(*command)) return false;
    switch (*command) {
        case Command::JumpToIsp:
            reader.JumpToIsp();
            // The answer is the status the reader holds once the jump has run.
            answer[0] = reader.Current().status;
            break;
        case Command::GetIspStatus:
            answer[0] = reader.IspStatus();
            break;
        default: {
            // The length was held to 1..MaxIspLength above; mode 0 programs and mode 1 verifies,
            // the only two modes that passed the check.
            const auto data = std::span<const std::uint8_t>(request).subspan(DataOffset, length);
            if (!reader.WriteIspBlock(data,
                                      mode == 0 ? IspWriteMode::Program : IspWriteMode::Verify, 0))
                return refuse("WriteIspBlock while no ISP loader runs");
            bytesReturned = 0;
            return true;
        }
    }
    // The one-byte answer also goes to the output buffer when the call names one.
    if (!output.empty()) output[0] = answer[0];
    // One byte when the call gave an output buffer, none otherwise; the answer buffer in memory is
    // written either way.
    bytesReturned = output.empty() ? 0 : 1;
    return true;
}

}  // namespace kestrix::sim
