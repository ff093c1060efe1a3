/*
 * Turns the raw request bytes of DeviceIoControl and ASPI calls into trace records. Each public
 * decoder first checks the code and the buffer size. A per-layout helper then reads fields at that
 * layout's fixed offsets, with multi-byte fields taken little-endian. An unknown code or a buffer
 * that is too short gives nullopt, so the caller logs the call without a decoded request.
 */
#include "trace/request_decoding.h"

#include <algorithm>

#include "core/byte_order.h"
#include "platform/aspi_layout.h"
#include "platform/pass_through_layout.h"
#include "protocol/port_driver_request.h"
#include "protocol/self_driver_request.h"

namespace kestrix::trace {

namespace {

namespace pt = platform::pass_through;
namespace port = protocol::port_request;
namespace self = protocol::self_driver;

// Shows at most capacity bytes, so a length byte claiming more than the CDB area holds stays
// inside it: a length of 40 against a capacity of 16 shows 16 bytes.
std::span<const std::uint8_t> CdbBytes(std::span<const std::uint8_t> bytes, std::size_t offset,
                                       std::size_t length, std::size_t capacity) {
    return bytes.subspan(offset, std::min(length, capacity));
}

Record PassThroughRequest(std::span<const std::uint8_t> in) {
    const std::uint8_t cdbLength = in[pt::CdbLengthOffset];
    Record record;
    record["kind"] = "passThrough";
    record["length"] = core::GetLe16(in, pt::LengthOffset);
    record["pathId"] = in[pt::PathIdOffset];
    record["targetId"] = in[pt::TargetIdOffset];
    record["lun"] = in[pt::LunOffset];
    record["cdbLength"] = cdbLength;
    record["senseInfoLength"] = in[pt::SenseInfoLengthOffset];
    record["dataIn"] = in[pt::DataInOffset];
    record["dataTransferLength"] = core::GetLe32(in, pt::DataTransferLengthOffset);
    record["timeOutValue"] = core::GetLe32(in, pt::TimeOutValueOffset);
    record["dataBufferOffset"] = core::GetLe32(in, pt::DataBufferOffsetOffset);
    record["senseInfoOffset"] = core::GetLe32(in, pt::SenseInfoOffsetOffset);
    record["cdb"] = HexBytes(CdbBytes(in, pt::CdbOffset, cdbLength, pt::CdbCapacity));
    return record;
}

// The 16-byte function-coded request of both port-driver dialects.
Record FunctionRequest(const char* kind, std::span<const std::uint8_t> in) {
    // The addressing word packs three fields: the device in its top byte, the unit in the next
    // byte, and a count or mode in the low 16 bits. For example, 0x02010008 gives device 2, unit 1
    // and countOrMode 8.
    const std::uint32_t addressing = core::GetLe32(in, port::AddressingOffset);
    Record record;
    record["kind"] = kind;
    record["function"] = HexNumber(core::GetLe32(in, port::FunctionOffset));
    record["parameter"] = HexNumber(core::GetLe32(in, port::ParameterOffset));
    record["device"] = addressing >> 24;
    record["unit"] = (addressing >> 16) & 0xFF;
    record["countOrMode"] = addressing & 0xFFFF;
    record["buffer"] = HexNumber(core::GetLe32(in, port::BufferAddressOffset));
    return record;
}

// This is dialect B's longer CDB-carrying form. The whole CDB area is dumped, because this layout
// has no field saying how many of its bytes are used.
Record CdbRequest(std::span<const std::uint8_t> in) {
    Record record;
    record["kind"] = "portDriverB";
    record["function"] = HexNumber(core::GetLe32(in, port::CdbFunctionOffset));
    record["device"] = core::GetLe32(in, port::DeviceOffset);
    record["target"] = core::GetLe32(in, port::TargetOffset);
    record["cdb"] = HexBytes(in.subspan(port::CdbOffset, port::CdbAreaSize));
    record["direction"] = core::GetLe32(in, port::DirectionOffset);
    record["transferLength"] = core::GetLe32(in, port::TransferLengthOffset);
    record["buffer"] = HexNumber(core::GetLe32(in, port::CdbBufferAddressOffset));
    return record;
}

// Only the fixed header before DataOffset is decoded; any payload after it is not part of the
// record.
Record SelfDriverRequest(std::span<const std::uint8_t> in) {
    Record record;
    record["kind"] = "selfDriver";
    record["code"] = HexNumber(core::GetLe32(in, self::CodeOffset));
    record["length"] = core::GetLe32(in, self::LengthOffset);
    record["mode"] = core::GetLe32(in, self::ModeOffset);
    record["answer"] = HexNumber(core::GetLe32(in, self::AnswerAddressOffset));
    return record;
}

}  // namespace

// Each case checks the input against its layout's minimum size before a helper reads, so no helper
// reads past the input.
std::optional<Record> DecodeIoControlRequest(std::uint32_t code,
                                             std::span<const std::uint8_t> input) {
    switch (code) {
        case pt::IoctlScsiPassThrough:
            if (input.size() < pt::HeaderSize) return std::nullopt;
            return PassThroughRequest(input);
        case port::IoctlDialectA:
            if (input.size() < port::RequestSize) return std::nullopt;
            return FunctionRequest("portDriverA", input);
        case port::IoctlDialectB:
            // Dialect B has two forms. The CDB form is chosen only when the input is long enough
            // for it and its function field asks to execute a CDB; anything else is read as the
            // 16-byte function form, or dropped if shorter than that.
            if (input.size() >= port::CdbRequestSize &&
                core::GetLe32(input, port::CdbFunctionOffset) ==
                    protocol::port_driver_b::FunctionExecuteCdb)
                return CdbRequest(input);
            if (input.size() < port::RequestSize) return std::nullopt;
            return FunctionRequest("portDriverB", input);
        case self::IoctlJumpToIsp:
        case self::IoctlGetIspStatus:
        case self::IoctlWriteIspBlock:
            if (input.size() < self::DataOffset) return std::nullopt;
            return SelfDriverRequest(input);
        default:
            return std::nullopt;
    }
}

std::optional<Record> DecodeIoControlAnswer(std::uint32_t code,
                                            std::span<const std::uint8_t> output) {
    // Only pass-through answers are decoded, and only their SCSI status byte. The output must
    // reach past that byte's offset, so an answer exactly ScsiStatusOffset bytes long gives
    // nullopt.
    if (code != pt::IoctlScsiPassThrough || output.size() <= pt::ScsiStatusOffset)
        return std::nullopt;
    Record record;
    record["scsiStatus"] = output[pt::ScsiStatusOffset];
    return record;
}

std::optional<Record> DecodeAspiRequest(std::span<const std::uint8_t> block) {
    namespace aspi = platform::aspi;
    // A block shorter than the start of its sense area is not decoded at all, instead of being
    // decoded in part.
    if (block.size() < aspi::SenseAreaOffset) return std::nullopt;
    const std::uint8_t cdbLength = block[aspi::CdbLengthOffset];
    Record record;
    record["command"] = block[aspi::CommandOffset];
    record["adapter"] = block[aspi::AdapterOffset];
    record["target"] = block[aspi::TargetOffset];
    record["lun"] = block[aspi::LunOffset];
    record["flags"] = HexNumber(block[aspi::FlagsOffset]);
    record["bufferLength"] = core::GetLe32(block, aspi::BufferLengthOffset);
    record["buffer"] = HexNumber(core::GetLe32(block, aspi::BufferAddressOffset));
    record["senseLength"] = block[aspi::SenseLengthOffset];
    record["cdbLength"] = cdbLength;
    record["cdb"] = HexBytes(CdbBytes(block, aspi::CdbOffset, cdbLength, aspi::CdbCapacity));
    return record;
}

}  // namespace kestrix::trace
