/*
 * Checks and builds the Bulk-Only wrappers. ParseCbw tests length, signature, reserved bits, LUN
 * and command block length in that order and stops at the first failure, so a wrapper with several
 * faults reports the earliest. EncodeCbw and EncodeCsw write each field at the header's offsets,
 * little-endian. CbwProblemText words each problem for the log.
 */
#include "gadget/bot_wrappers.h"

#include <algorithm>

#include "core/byte_order.h"

namespace kestrix::gadget {

namespace {
// Bits each byte must leave clear; any one set makes the wrapper not meaningful.
constexpr std::uint8_t FlagsReserved = 0x7F;
constexpr std::uint8_t LunReserved = 0xF0;
constexpr std::uint8_t CbLengthReserved = 0xE0;
}  // namespace

CbwCheck ParseCbw(std::span<const std::uint8_t> transfer, std::size_t lunCount) {
    CbwCheck check;
    // Length comes first because every later read indexes into the 31 bytes.
    if (transfer.size() != cbw::Size) {
        check.problem = CbwProblem::WrongLength;
        return check;
    }
    if (core::GetLe32(transfer, cbw::SignatureOffset) != cbw::Signature) {
        check.problem = CbwProblem::BadSignature;
        return check;
    }
    const std::uint8_t flags = transfer[cbw::FlagsOffset];
    const std::uint8_t lunByte = transfer[cbw::LunOffset];
    const std::uint8_t cbLengthByte = transfer[cbw::CbLengthOffset];
    // Reserved bits are tested before the LUN, so a LUN byte of 0x11 reports ReservedBitsSet, not
    // LunOutOfRange.
    if ((flags & FlagsReserved) != 0 || (lunByte & LunReserved) != 0 ||
        (cbLengthByte & CbLengthReserved) != 0) {
        check.problem = CbwProblem::ReservedBitsSet;
        return check;
    }
    // With 2 units, LUN 1 passes and LUN 2 fails; with 0 units every LUN fails.
    if (lunByte >= lunCount) {
        check.problem = CbwProblem::LunOutOfRange;
        return check;
    }
    // 1 to 16 is accepted; 16 still fits, since Cdb() spans the first cbLength of the 16 bytes.
    if (cbLengthByte == 0 || cbLengthByte > cbw::MaxCbLength) {
        check.problem = CbwProblem::BadCbLength;
        return check;
    }
    CommandBlockWrapper& wrapper = check.wrapper;
    wrapper.tag = core::GetLe32(transfer, cbw::TagOffset);
    wrapper.transferLength = core::GetLe32(transfer, cbw::TransferLengthOffset);
    // With a transfer length of 0, flow stays None whatever bit 7 says; otherwise a set bit 7
    // means In and a clear one Out.
    if (wrapper.transferLength != 0)
        wrapper.flow = (flags & cbw::FlagDataIn) != 0 ? Flow::In : Flow::Out;
    wrapper.lun = lunByte;
    wrapper.cbLength = cbLengthByte;
    // All 16 bytes are kept, even those past cbLength; Cdb() exposes only the used part.
    std::copy_n(transfer.begin() + cbw::CbOffset, cbw::MaxCbLength, wrapper.cb.begin());
    return check;
}

std::array<std::uint8_t, cbw::Size> EncodeCbw(const CommandBlockWrapper& wrapper) {
    std::array<std::uint8_t, cbw::Size> bytes{};
    core::PutLe32(bytes, cbw::SignatureOffset, cbw::Signature);
    core::PutLe32(bytes, cbw::TagOffset, wrapper.tag);
    core::PutLe32(bytes, cbw::TransferLengthOffset, wrapper.transferLength);
    // Out and None both clear the flag; ParseCbw tells them apart by the transfer length.
    bytes[cbw::FlagsOffset] = wrapper.flow == Flow::In ? cbw::FlagDataIn : 0;
    bytes[cbw::LunOffset] = wrapper.lun;
    bytes[cbw::CbLengthOffset] = wrapper.cbLength;
    std::copy(wrapper.cb.begin(), wrapper.cb.end(), bytes.begin() + cbw::CbOffset);
    return bytes;
}

std::array<std::uint8_t, csw::Size> EncodeCsw(std::uint32_t tag, std::uint32_t residue,
                                              CommandStatus status) {
    std::array<std::uint8_t, csw::Size> bytes{};
    core::PutLe32(bytes, csw::SignatureOffset, csw::Signature);
    core::PutLe32(bytes, csw::TagOffset, tag);
    core::PutLe32(bytes, csw::ResidueOffset, residue);
    // The status goes out as its enumerator value: 0, 1 or 2.
    bytes[csw::StatusOffset] = static_cast<std::uint8_t>(status);
    return bytes;
}

const char* CbwProblemText(CbwProblem problem) {
    switch (problem) {
        case CbwProblem::None:
            return "valid";
        case CbwProblem::WrongLength:
            return "not 31 bytes long";
        case CbwProblem::BadSignature:
            return "without the USBC signature";
        case CbwProblem::ReservedBitsSet:
            return "with reserved bits set";
        case CbwProblem::LunOutOfRange:
            return "for a logical unit the device does not have";
        case CbwProblem::BadCbLength:
            return "with a command block length outside 1 to 16";
    }
    // Reached only for a value that matches no enumerator.
    return "unknown";
}

}  // namespace kestrix::gadget
