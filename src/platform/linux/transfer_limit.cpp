/*
 * Starts from the sysfs queue limit and lowers it with each limit the driver answers; Lower keeps
 * the minimum, and an absent limit takes the first value given.
 */
#include "platform/linux/transfer_limit.h"

#include <scsi/sg.h>
#include <unistd.h>

#include <algorithm>

namespace kestrix::linux_host {

namespace {

std::uint32_t PageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    // Falls back to 4096 when sysconf gives no size.
    return size > 0 ? static_cast<std::uint32_t>(size) : 4096u;
}

void Lower(std::optional<std::uint32_t>& limit, std::uint64_t value) {
    // Clamped to 32 bits. Example: a page size of 4096 and 256 table entries give 1048576.
    const auto bounded = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
    limit = std::min(limit.value_or(bounded), bounded);
}

}  // namespace

std::optional<std::uint32_t> SgTransferLimit(const IoctlFunction& ioctl, int fd,
                                             std::optional<std::uint32_t> queueLimit) {
    std::optional<std::uint32_t> limit = queueLimit;
    // Each table entry holds at least one page.
    int tableSize = 0;
    if (ioctl(fd, SG_GET_SG_TABLESIZE, &tableSize) == 0 && tableSize > 0)
        Lower(limit, std::uint64_t{PageSize()} * static_cast<std::uint32_t>(tableSize));
    int wanted = static_cast<int>(WantedReservedSize);
    int reserved = 0;
    // The reserved size is read only after the request to set it succeeds.
    if (ioctl(fd, SG_SET_RESERVED_SIZE, &wanted) == 0 &&
        ioctl(fd, SG_GET_RESERVED_SIZE, &reserved) == 0 && reserved > 0)
        Lower(limit, static_cast<std::uint32_t>(reserved));
    return limit;
}

}  // namespace kestrix::linux_host
