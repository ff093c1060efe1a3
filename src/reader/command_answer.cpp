/*
 * Answers SCSI requests on behalf of a simulated reader. Answer wraps the reader, the request and
 * the context in a short-lived ReaderExecution. Its Run decodes the CDB with CommandOf, lets the
 * reader count the call, and then dispatches to one branch per command. Each branch checks the CDB
 * length, the data direction and the transfer length before asking ReaderModel for data or an
 * action, and hands any answer bytes to Deliver, which copies them into the request's data-in
 * buffer. A refusal becomes a check condition with ILLEGAL REQUEST sense, and most refusals also
 * pass a readable reason to the context's reject callback.
 */
#include "reader/command_answer.h"

#include <algorithm>
#include <string>

#include "core/byte_order.h"
#include "reader/hex_text.h"

namespace kestrix::reader {

namespace {

using protocol::IspWriteMode;
using protocol::info_layout::BlockSize;
using namespace protocol::cdb;
using protocol::sense::AscInvalidFieldInCdb;
using protocol::sense::AscInvalidOpcode;

// Upper bound on WriteIspBlock's units byte: 128 units of BlockSize make the largest block.
constexpr std::size_t MaxIspUnits = 128;

// Sets only the command and the transferred count; kind and sense keep ScsiOutcome's defaults.
ScsiOutcome Good(Command command, std::uint32_t transferred) {
    ScsiOutcome outcome;
    outcome.command = command;
    outcome.transferred = transferred;
    return outcome;
}

// An Unspecified direction counts both as a read and as a write, so a request without a direction
// is never refused for its direction.
bool Reads(const ScsiRequest& request) {
    return request.direction == DataDirection::In ||
           request.direction == DataDirection::Unspecified;
}
bool Writes(const ScsiRequest& request) {
    return request.direction == DataDirection::Out ||
           request.direction == DataDirection::Unspecified;
}

class ReaderExecution {
  public:
    ReaderExecution(ReaderModel& reader, const ScsiRequest& request, const AnswerContext& context)
        : reader_(reader), request_(request), context_(context) {}

    ScsiOutcome Run() {
        const auto& cdb = request_.cdb;
        // Unknown blocks are refused before CountCall, so they are never counted. A call for which
        // CountCall returns true ends as a TransportFailure without the command running.
        const auto command = CommandOf(cdb);
        if (!command) {
            // The refusal text shows at most the first two CDB bytes, the operation and the
            // sub-code.
            return Refuse(AscInvalidOpcode,
                          "unknown command " +
                              FormatHexBytes(cdb.first(std::min<std::size_t>(2, cdb.size()))));
        }
        if (reader_.CountCall(*command)) {
            ScsiOutcome outcome;
            outcome.kind = ScsiOutcome::Kind::TransportFailure;
            outcome.command = command;
            return outcome;
        }
        ScsiOutcome outcome = Execute(*command);
        outcome.command = command;
        return outcome;
    }

  private:
    // The report is built only when a reject callback is set, as via, viaSuffix, ": " and the
    // problem. The returned sense outcome is the same either way.
    ScsiOutcome Refuse(std::uint8_t asc, const std::string& problem) {
        if (context_.reject) {
            std::string text(context_.via);
            text += context_.viaSuffix;
            context_.reject(text + ": " + problem);
        }
        return IllegalRequest(asc);
    }

    // A data-in command needs a read of at least `minimum` bytes.
    std::optional<ScsiOutcome> NeedRead(std::string_view name, std::uint32_t minimum) {
        // Example: GetIspStatus sent with direction Out is refused here before its length is
        // looked at.
        if (!Reads(request_))
            return Refuse(AscInvalidFieldInCdb,
                          std::string(name) + " sent without a data-in phase");
        // A transfer shorter than the answer is refused rather than cut short. A longer transfer
        // is accepted, and Deliver zero-fills the surplus.
        if (request_.transferLength < minimum)
            return Refuse(AscInvalidFieldInCdb, std::string(name) + " with a transfer length of " +
                                                    std::to_string(request_.transferLength) +
                                                    ", needs " + std::to_string(minimum));
        return std::nullopt;
    }

    ScsiOutcome Execute(Command command) {
        const auto& cdb = request_.cdb;
        switch (command) {
            case Command::Inquiry: {
                if (cdb.size() < 6) return Refuse(AscInvalidFieldInCdb, "INQUIRY with a short CDB");
                if (auto refused = NeedRead("INQUIRY", 1)) return *refused;
                if ((cdb[1] & 0x01) != 0)
                    return IllegalRequest(AscInvalidFieldInCdb);  // no vital product data
                auto answer = reader_.InquiryAnswer();
                // Bits 7-5 of byte 1 carry the LUN, where InquiryCdb writes lun * 32. LUN 1 gives
                // 0x20 >> 5 = 1.
                if ((cdb[1] >> 5) != 0) {
                    // No logical unit behind a slot's drive: qualifier 3, no device type.
                    answer.fill(0);
                    answer[0] = 0x7F;
                }
                // Example: allocation 5 with a 36-byte transfer copies 5 answer bytes, zero-fills
                // the other 31 and reports 36 transferred, because Deliver counts the whole
                // transfer, not the allocation.
                const std::size_t allocation = cdb[4];
                const std::span<const std::uint8_t> data(answer.data(),
                                                         std::min(allocation, answer.size()));
                return Good(command, Deliver(request_, data));
            }
            case Command::ReadDeviceInfo: {
                if (auto refused = NeedRead("ReadDeviceInfo", protocol::DeviceInfoBlockSize))
                    return *refused;
                const InfoBlock block = reader_.InfoAnswer();
                return Good(command, Deliver(request_, block));
            }
            case Command::JumpToIsp:
                if (request_.transferLength != 0)
                    return Refuse(AscInvalidFieldInCdb,
                                  "JumpToIsp with a data phase of " +
                                      std::to_string(request_.transferLength) + " bytes");
                reader_.JumpToIsp();
                return Good(command, 0);
            case Command::GetIspStatus: {
                if (auto refused = NeedRead("GetIspStatus", 1)) return *refused;
                // The single status byte lands at the start of the transfer, so an 8- or 28-byte
                // status read gets zeros after it.
                const std::array<std::uint8_t, 1> status = {reader_.IspStatus()};
                return Good(command, Deliver(request_, status));
            }
            case Command::WriteIspBlock:
                return WriteIspBlock();
            case Command::GetDeviceCount:
            case Command::GetSlotCount: {
                if (auto refused = NeedRead(CommandName(command), 1)) return *refused;
                // The device count comes from the context and the slot count from the reader.
                const std::uint32_t count = command == Command::GetDeviceCount
                                                ? context_.reportedDeviceCount
                                                : reader_.ReportedSlotCount();
                // Only the low byte of the count travels; Deliver zero-fills the rest of the
                // transfer.
                const std::array<std::uint8_t, 1> answer = {static_cast<std::uint8_t>(count)};
                return Good(command, Deliver(request_, answer));
            }
            case Command::ReadBlocks:
            case Command::ReadBlocksAlt: {
                // Nine bytes are needed to cover the big-endian address at bytes 2-5 and the block
                // count at byte 8.
                if (cdb.size() < 9)
                    return Refuse(AscInvalidFieldInCdb, "block read with a short CDB");
                if (auto refused = NeedRead(CommandName(command), BlockSize)) return *refused;
                const std::uint32_t address = core::GetBe32(cdb, 2);
                // Only one block's worth of buffer is filled and delivered, whatever count byte 8
                // holds. Whether that count is acceptable is left to the reader's ReadBlocks.
                std::array<std::uint8_t, BlockSize> block{};
                if (!reader_.ReadBlocks(address, cdb[8], block))
                    return Refuse(AscInvalidFieldInCdb, std::string(CommandName(command)) + " of " +
                                                            std::to_string(cdb[8]) +
                                                            " block(s) at " + Hex32(address));
                return Good(command, Deliver(request_, block));
            }
            default:
                break;
        }
        return Refuse(AscInvalidOpcode, "unexpected command");
    }

    ScsiOutcome WriteIspBlock() {
        const auto& cdb = request_.cdb;
        if (cdb.size() < 7) return Refuse(AscInvalidFieldInCdb, "WriteIspBlock with a short CDB");
        // CommandOf maps only 0xB1 and 0xB2 to this command, so mode is 0 or 1. Byte 2 must repeat
        // it: 06 B2 01 passes, while 06 B2 00 is refused.
        const auto mode = static_cast<std::uint8_t>(cdb[1] - SubWriteProgram);
        if (cdb[2] != mode)
            return Refuse(AscInvalidFieldInCdb,
                          "WriteIspBlock whose mode byte " + FormatHexByte(cdb[2]) +
                              " disagrees with its opcode " + FormatHexByte(cdb[1]));
        const std::uint32_t units = cdb[6];
        const std::uint32_t padded = units * BlockSize;
        // L travels little-endian in bytes 4-5, so it cannot exceed 65535 on the wire.
        std::uint32_t length = core::GetLe16(cdb, 4);
        // A whole 64 KiB block does not fit the 16-bit length: 0 with 128 units stands for it.
        if (length == 0 && units == MaxIspUnits) length = MaxIspUnits * BlockSize;
        // Written out only for a refusal: a block that is accepted builds no text.
        const auto fields = [&] {
            // The lambda captures by reference, so the text shows L after the rewrite of 0 to the
            // full size.
            return "L " + std::to_string(length) + ", " + std::to_string(units) +
                   " units, transfer " + std::to_string(request_.transferLength);
        };
        if (!Writes(request_))
            return Refuse(AscInvalidFieldInCdb, "WriteIspBlock without a data-out phase");
        // Units must lie in 1 to 128, the transfer must equal exactly units × BlockSize, and at
        // least that many data-out bytes must be supplied.
        if (units == 0 || units > MaxIspUnits || request_.transferLength != padded ||
            request_.dataOut.size() < padded)
            return Refuse(AscInvalidFieldInCdb,
                          "WriteIspBlock with inconsistent lengths (" + fields() + ")");
        // L must fall inside the last unit. With 512-byte blocks and 2 units (padded 1024), L from
        // 513 through 1024 passes. 512 is refused because it would need only 1 unit, and 1025
        // because it overruns.
        if (length == 0 || length > padded || length <= padded - BlockSize)
            return Refuse(
                AscInvalidFieldInCdb,
                "WriteIspBlock whose length does not round up to its units (" + fields() + ")");
        const auto writeMode = mode == 0 ? IspWriteMode::Program : IspWriteMode::Verify;
        // Only the first L bytes go to the reader, and the padding stays behind. Byte 3, the ROM
        // select code, is passed as it stands.
        if (!reader_.WriteIspBlock(request_.dataOut.first(length), writeMode, cdb[3]))
            return Refuse(AscInvalidFieldInCdb, "WriteIspBlock while no ISP loader runs");
        return Good(Command::WriteIspBlock, 0);
    }

    // Writes the value big-endian as 0x plus eight hex digits by dropping the first two characters
    // of each FormatHexByte result. For example, 0x1234 gives 0x00001234.
    static std::string Hex32(std::uint32_t value) {
        std::array<std::uint8_t, 4> bytes{};
        core::PutBe32(bytes, 0, value);
        std::string text = "0x";
        for (const std::uint8_t b : bytes) text += FormatHexByte(b).substr(2);
        return text;
    }

    // These are references only: an execution lives for one Answer call and must not outlive the
    // reader, request or context it was built from.
    ReaderModel& reader_;
    const ScsiRequest& request_;
    const AnswerContext& context_;
};

}  // namespace

// The outcome is a CheckCondition whose fixed-format sense has key ILLEGAL REQUEST and ASCQ 0; the
// caller picks the ASC.
ScsiOutcome IllegalRequest(std::uint8_t asc) {
    ScsiOutcome outcome;
    outcome.kind = ScsiOutcome::Kind::CheckCondition;
    outcome.sense = protocol::MakeSense(protocol::sense::KeyIllegalRequest, asc);
    return outcome;
}

std::optional<Command> CommandOf(std::span<const std::uint8_t> cdb) {
    if (cdb.empty()) return std::nullopt;
    if (cdb[0] == InquiryOperation) return Command::Inquiry;
    // INQUIRY is recognised from its first byte alone. Every other command needs its sub-code in
    // byte 1, so a one-byte block with any other operation is unknown.
    if (cdb.size() < 2) return std::nullopt;
    if (cdb[0] == VendorOperation) {
        switch (cdb[1]) {
            case SubReadDeviceInfo:
                return Command::ReadDeviceInfo;
            case SubJumpToIsp:
                return Command::JumpToIsp;
            case SubGetIspStatus:
                return Command::GetIspStatus;
            case SubWriteProgram:
            case SubWriteVerify:
                return Command::WriteIspBlock;
            default:
                return std::nullopt;
        }
    }
    if (cdb[0] == DriverOperation) {
        switch (cdb[1]) {
            case SubGetDeviceCount:
                return Command::GetDeviceCount;
            case SubGetSlotCount:
                return Command::GetSlotCount;
            case SubReadBlocks:
                return Command::ReadBlocks;
            case SubReadBlocksAlt:
                return Command::ReadBlocksAlt;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

ScsiOutcome Answer(ReaderModel& reader, const ScsiRequest& request, const AnswerContext& context) {
    return ReaderExecution(reader, request, context).Run();
}

std::uint32_t Deliver(const ScsiRequest& request, std::span<const std::uint8_t> answer) {
    // n is the smaller of the requested transfer and the buffer actually supplied. All n bytes are
    // zeroed first so a short answer leaves no stale data, then min(n, answer size) answer bytes
    // are copied. Example: transfer 8, buffer 8 and a 1-byte answer zero 8 bytes, copy 1 and
    // return 8.
    const std::size_t n = std::min<std::size_t>(request.transferLength, request.dataIn.size());
    std::fill_n(request.dataIn.begin(), n, std::uint8_t{0});
    std::copy_n(answer.begin(), std::min(n, answer.size()), request.dataIn.begin());
    return static_cast<std::uint32_t>(n);
}

}  // namespace kestrix::reader
