#pragma once

#include <cstdint>
#include <span>

#include "platform/linux/system_calls.h"

// One Windows SCSI pass-through request (IOCTL_SCSI_PASS_THROUGH: the 44-byte header with
// the sense and data areas in the same buffer) carried out as one SG_IO on a SCSI generic
// node, and its answer written back the way the Windows storage stack writes it.
namespace kestrix::linux_host {

enum class SgFailure {
    None,
    BadRequest,        // the header does not describe a request that fits its buffers
    PermissionDenied,  // EACCES or EPERM: no write access, or no CAP_SYS_RAWIO
    NodeGone,          // ENODEV or ENXIO: the device went away
    SystemError,       // any other errno
    HostStatus,        // the adapter reported a failure (host_status)
    DriverStatus,      // the driver reported a failure other than "sense follows"
    ShortTransfer,     // data-out that the device did not take whole
};

struct SgResult {
    SgFailure failure = SgFailure::None;
    int error = 0;  // the errno value of an errno failure
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    std::uint32_t residual = 0;

    [[nodiscard]] bool Succeeded() const { return failure == SgFailure::None; }
};

// Sends the request in `input` and writes the answer into `output`; `input` and `output` may
// be the same memory. On success the output holds the request header with ScsiStatus,
// SenseInfoLength (the sense bytes returned) and DataTransferLength (the bytes moved)
// updated, the sense bytes in its sense area and the bytes read in its data area, and
// `bytesReturned` counts the output up to the end of the last area written. A device status
// (CHECK CONDITION, BUSY) is a success with that status, as Windows reports it. On failure
// the output is untouched and `bytesReturned` is 0. EINTR is retried.
[[nodiscard]] SgResult SendPassThrough(const IoctlFunction& ioctl, int fd,
                                       std::span<const std::uint8_t> input,
                                       std::span<std::uint8_t> output,
                                       std::uint32_t& bytesReturned);

}  // namespace kestrix::linux_host
