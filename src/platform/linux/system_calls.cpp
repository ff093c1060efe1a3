/*
 * Binds the open and ioctl function objects to the real ::open and ::ioctl, turning their
 * -1-and-errno convention into a descriptor or negated errno, and into 0 or errno.
 */
#include "platform/linux/system_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace kestrix::linux_host {

SystemCalls RealSystemCalls() {
    return SystemCalls{
        .open =
            [](const std::string& path, int flags) {
                const int fd = ::open(path.c_str(), flags);
                return fd >= 0 ? fd : -errno;
            },
        .ioctl = [](int fd, unsigned long request,
                    void* argument) { return ::ioctl(fd, request, argument) == 0 ? 0 : errno; },
    };
}

}  // namespace kestrix::linux_host
