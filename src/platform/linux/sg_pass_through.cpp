/*
 * Turns one Windows SCSI pass-through buffer into a single SG_IO ioctl and writes the answer back
 * in the same layout. ReadRequest copies the header into a Request and checks every length and
 * offset against the buffers. SendPassThrough then builds an sg_io_hdr_t over private data and
 * sense vectors, sends it with EINTR retries, and maps errno, host status and driver status to
 * SgFailure. The output is written only after all of those checks pass. Input and output may alias
 * because the header and any data-out bytes are copied out before anything is written.
 */
#include "platform/linux/sg_pass_through.h"

#include <scsi/sg.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <vector>

#include "core/byte_order.h"
#include "platform/pass_through_layout.h"

namespace kestrix::linux_host {

namespace {

namespace pt = platform::pass_through;

// ReadRequest refuses any dataIn above this value. This value leaves the direction to the target,
// which SG_IO cannot express once data moves.
constexpr std::uint8_t DataUnspecified = 2;  // SCSI_IOCTL_DATA_UNSPECIFIED
// Only the low nibble of driver_status is compared. DriverSense means sense data follows, and it
// counts as success so that the device status reaches the caller.
constexpr std::uint16_t DriverStatusMask = 0x0F;
constexpr std::uint16_t DriverOk = 0x00;
constexpr std::uint16_t DriverSense = 0x08;
// A signal may interrupt the wait for a command again and again; after this many the
// request fails instead of spinning.
constexpr int MaxInterruptedAttempts = 16;

// The request as its header describes it, copied out of the caller's buffer before the
// answer is written (input and output may be one buffer).
struct Request {
    // Kept whole so it can be copied back to the output with only three fields patched.
    std::array<std::uint8_t, pt::HeaderSize> header{};
    std::array<std::uint8_t, pt::CdbCapacity> cdb{};
    std::uint8_t cdbLength = 0;
    std::uint8_t senseLength = 0;
    std::uint8_t dataIn = 0;
    std::uint32_t transferLength = 0;
    std::uint32_t timeoutSeconds = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t senseOffset = 0;
};

// The offset must lie past the header, so an area can never overwrite it. The sum is taken in 64
// bits so it cannot wrap. Example: offset 48 with length 32 fits a size of 80 but not a size of
// 79.
bool Fits(std::uint64_t offset, std::uint64_t length, std::size_t size) {
    return offset >= pt::HeaderSize && offset + length <= size;
}

// Reads and checks the header as the Windows port driver checks it.
bool ReadRequest(std::span<const std::uint8_t> input, std::size_t outputSize, Request& request) {
    // Both buffers must hold at least a header, because the header is echoed into the output.
    if (input.size() < pt::HeaderSize || outputSize < pt::HeaderSize) return false;
    std::copy_n(input.begin(), pt::HeaderSize, request.header.begin());
    const std::span<const std::uint8_t> header(request.header);
    // A Length field other than the header size means another header layout, which is refused.
    if (core::GetLe16(header, pt::LengthOffset) != pt::HeaderSize) return false;
    request.cdbLength = header[pt::CdbLengthOffset];
    request.senseLength = header[pt::SenseInfoLengthOffset];
    request.dataIn = header[pt::DataInOffset];
    request.transferLength = core::GetLe32(header, pt::DataTransferLengthOffset);
    request.timeoutSeconds = core::GetLe32(header, pt::TimeOutValueOffset);
    request.dataOffset = core::GetLe32(header, pt::DataBufferOffsetOffset);
    request.senseOffset = core::GetLe32(header, pt::SenseInfoOffsetOffset);
    std::copy_n(header.begin() + pt::CdbOffset, pt::CdbCapacity, request.cdb.begin());

    if (request.cdbLength == 0 || request.cdbLength > pt::CdbCapacity) return false;
    if (request.dataIn > DataUnspecified) return false;
    // The sense area is checked only against the output, because sense bytes are only ever written
    // there.
    if (request.senseLength > 0 && !Fits(request.senseOffset, request.senseLength, outputSize))
        return false;
    // With no data, the data offset and direction are never checked.
    if (request.transferLength == 0) return true;
    // Data without a direction has no SG_IO form.
    if (request.dataIn == DataUnspecified) return false;
    // A data-in area must fit the output, which it is written to; a data-out area must fit the
    // input, which it is read from. Example: offset 48 plus 512 bytes needs 560 bytes.
    const std::size_t room = request.dataIn == pt::DataIn ? outputSize : input.size();
    return Fits(request.dataOffset, request.transferLength, room);
}

// Makes at most 16 attempts and returns the last errno, which can still be EINTR.
int SendRetryingInterrupts(const IoctlFunction& ioctl, int fd, sg_io_hdr_t& header) {
    int error = EINTR;
    for (int attempt = 0; attempt < MaxInterruptedAttempts && error == EINTR; ++attempt)
        error = ioctl(fd, SG_IO, &header);
    return error;
}

SgFailure ErrnoFailure(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return SgFailure::PermissionDenied;
        case ENODEV:
        case ENXIO:
            return SgFailure::NodeGone;
        default:
            return SgFailure::SystemError;
    }
}

}  // namespace

SgResult SendPassThrough(const IoctlFunction& ioctl, int fd, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
    // Set first so that every failure path reports 0 bytes.
    bytesReturned = 0;
    SgResult result;
    Request request;
    if (!ReadRequest(input, output.size(), request)) {
        result.failure = SgFailure::BadRequest;
        return result;
    }
    const bool reading = request.dataIn == pt::DataIn;
    // The transfer runs against this private buffer, so the caller's output stays untouched on
    // failure even when it aliases the input.
    std::vector<std::uint8_t> data(request.transferLength);
    if (!reading && !data.empty())
        std::copy_n(input.begin() + request.dataOffset, data.size(), data.begin());
    std::vector<std::uint8_t> sense(request.senseLength);

    sg_io_hdr_t header{};
    header.interface_id = 'S';
    // No data gives SG_DXFER_NONE whatever dataIn says.
    header.dxfer_direction = data.empty() ? SG_DXFER_NONE
                             : reading    ? SG_DXFER_FROM_DEV
                                          : SG_DXFER_TO_DEV;
    header.cmd_len = request.cdbLength;
    header.mx_sb_len = request.senseLength;
    header.dxfer_len = request.transferLength;
    header.dxferp = data.empty() ? nullptr : data.data();
    header.cmdp = request.cdb.data();
    header.sbp = sense.empty() ? nullptr : sense.data();
    // Computed in 64 bits and then clamped: 5,000,000 s is 5,000,000,000 ms, which becomes
    // 4294967295.
    const std::uint64_t milliseconds = std::uint64_t{request.timeoutSeconds} * 1000;
    header.timeout = static_cast<unsigned int>(
        std::min<std::uint64_t>(milliseconds, std::numeric_limits<unsigned int>::max()));

    if (const int error = SendRetryingInterrupts(ioctl, fd, header); error != 0) {
        result.failure = ErrnoFailure(error);
        result.error = error;
        return result;
    }
    result.hostStatus = header.host_status;
    result.driverStatus = header.driver_status;
    // A negative or zero resid counts as 0. The clamp keeps `moved` from underflowing; for
    // example, a transfer of 512 with resid 112 gives 400.
    const std::uint32_t residual =
        header.resid > 0 ? std::min<std::uint32_t>(static_cast<std::uint32_t>(header.resid),
                                                   request.transferLength)
                         : 0;
    result.residual = residual;
    // Any nonzero host status fails and leaves the output untouched.
    if (header.host_status != 0) {
        result.failure = SgFailure::HostStatus;
        return result;
    }
    const std::uint16_t driver = header.driver_status & DriverStatusMask;
    if (driver != DriverOk && driver != DriverSense) {
        result.failure = SgFailure::DriverStatus;
        return result;
    }
    // A firmware block the device reports as written must have been taken whole.
    if (!reading && residual > 0 && header.status == 0) {
        result.failure = SgFailure::ShortTransfer;
        return result;
    }

    const std::uint32_t moved = request.transferLength - residual;
    // Never reports more sense bytes than the caller's area holds.
    const std::uint8_t senseWritten = std::min<std::uint8_t>(header.sb_len_wr, request.senseLength);
    std::copy(request.header.begin(), request.header.end(), output.begin());
    output[pt::ScsiStatusOffset] = header.status;
    output[pt::SenseInfoLengthOffset] = senseWritten;
    core::PutLe32(output, pt::DataTransferLengthOffset, moved);
    // `end` grows to the farthest area written. Example: sense at 48 with 18 bytes gives 66; data
    // at 80 with 400 bytes then gives 480.
    std::size_t end = pt::HeaderSize;
    if (senseWritten > 0) {
        std::copy_n(sense.begin(), senseWritten, output.begin() + request.senseOffset);
        end = std::max<std::size_t>(end, request.senseOffset + senseWritten);
    }
    if (reading && moved > 0) {
        std::copy_n(data.begin(), moved, output.begin() + request.dataOffset);
        end = std::max<std::size_t>(end, request.dataOffset + moved);
    }
    bytesReturned = static_cast<std::uint32_t>(end);
    return result;
}

}  // namespace kestrix::linux_host
