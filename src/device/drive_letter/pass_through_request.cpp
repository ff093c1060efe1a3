/*
 * Lays out one SCSI pass-through request in the link's buffer and sends it with DeviceIoControl on
 * the drive handle. It then reports whether both the call and the device succeeded. Before
 * sending, it zeroes the bytes the request reaches unless told not to, and records in link.staged
 * how far into the data area it wrote, so StageIspData knows what to restage.
 */
#include "device/drive_letter/pass_through_request.h"

#include <algorithm>
#include <span>

#include "core/byte_order.h"
#include "platform/pass_through_layout.h"

namespace kestrix::device::pass_through {

namespace header = platform::pass_through;

Outcome Send(DeviceContext& context, DriveLetterLink& link, const Request& request) {
    PassThroughBuffer& buffer = *link.buffer;
    // A refused request returns a default Outcome, whose Good() is false, and touches neither the
    // buffer nor link.staged.
    if (request.inputLength > buffer.size() || request.outputLength > buffer.size() ||
        request.transferLength > DataAreaSize)
        return {};
    // A data-out request's answer carries only the header and the sense; a data-in answer
    // and the clearing reach into the data area.
    const std::uint32_t cleared =
        request.clearBuffer ? std::max(request.inputLength, request.outputLength) : 0;
    // Example: Inquiry with input 44 and output 116 clears and reaches 116 bytes, so overwritten
    // becomes at least 36; a data-out write with clearing off reaches 0 and leaves it unchanged.
    const std::uint32_t reached = std::max(cleared, request.dataIn ? request.outputLength : 0);
    if (reached > DataAreaOffset)
        link.staged.overwritten =
            std::max<std::size_t>(link.staged.overwritten, reached - DataAreaOffset);
    std::fill_n(buffer.begin(), cleared, std::uint8_t{0});

    const std::span<std::uint8_t> bytes(buffer);
    core::PutLe16(bytes, header::LengthOffset, static_cast<std::uint16_t>(header::HeaderSize));
    bytes[header::ScsiStatusOffset] = 0;
    bytes[header::PathIdOffset] = 0;
    bytes[header::TargetIdOffset] = TargetId;
    bytes[header::LunOffset] = 0;
    bytes[header::CdbLengthOffset] = static_cast<std::uint8_t>(protocol::CdbSize);
    bytes[header::SenseInfoLengthOffset] = static_cast<std::uint8_t>(SenseAreaSize);
    bytes[header::DataInOffset] = request.dataIn ? header::DataIn : header::DataOut;
    core::PutLe32(bytes, header::DataTransferLengthOffset, request.transferLength);
    core::PutLe32(bytes, header::TimeOutValueOffset, request.timeoutSeconds);
    core::PutLe32(bytes, header::DataBufferOffsetOffset,
                  static_cast<std::uint32_t>(DataAreaOffset));
    core::PutLe32(bytes, header::SenseInfoOffsetOffset,
                  static_cast<std::uint32_t>(SenseAreaOffset));
    // Zeroing the whole command-block field first keeps bytes of an earlier command out of an
    // uncleared write.
    std::fill_n(bytes.begin() + header::CdbOffset, header::CdbCapacity, std::uint8_t{0});
    std::copy(request.cdb.begin(), request.cdb.end(), bytes.begin() + header::CdbOffset);

    std::uint32_t returned = 0;
    Outcome outcome;
    outcome.callSucceeded = context.host.kernel.DeviceIoControl(
        link.drive.Get(), header::IoctlScsiPassThrough, bytes.first(request.inputLength),
        bytes.first(request.outputLength), returned);
    // The status is read back whether or not the call succeeded; Good() requires both.
    outcome.scsiStatus = bytes[header::ScsiStatusOffset];
    return outcome;
}

}  // namespace kestrix::device::pass_through
