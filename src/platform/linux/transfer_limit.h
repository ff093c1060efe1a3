#pragma once

#include <cstdint>
#include <optional>

#include "platform/linux/system_calls.h"

namespace kestrix::linux_host {

// The reserved buffer the host asks the SCSI generic driver for: one whole firmware block.
inline constexpr std::uint32_t WantedReservedSize = 65536;

// The most data bytes one SG_IO on the open node `fd` carries, as far as the machine tells:
// the smallest of the block queue's limit (`queueLimit`, from sysfs), the driver's
// scatter-gather table size in pages (SG_GET_SG_TABLESIZE) and its reserved buffer after
// asking for WantedReservedSize (the driver caps it at what the queue takes). A limit the
// machine does not answer is left out; nothing when none is known.
[[nodiscard]] std::optional<std::uint32_t> SgTransferLimit(const IoctlFunction& ioctl, int fd,
                                                           std::optional<std::uint32_t> queueLimit);

}  // namespace kestrix::linux_host
