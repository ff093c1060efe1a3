#pragma once

#include <functional>
#include <string>

// The two system calls the Linux host makes on device nodes, as function objects, so that a
// test can stand in for the kernel and its devices.
namespace kestrix::linux_host {

// Opens `path` with the open(2) `flags`: the new descriptor, or the negated errno value. The
// descriptor is closed with close(2), so a stand-in must return a real one.
using OpenFunction = std::function<int(const std::string& path, int flags)>;

// ioctl(2) on `fd`: 0 on success, else the errno value. `argument` is the request's
// argument as the kernel takes it (an sg_io_hdr for SG_IO, an int for the size queries).
using IoctlFunction = std::function<int(int fd, unsigned long request, void* argument)>;

struct SystemCalls {
    OpenFunction open;
    IoctlFunction ioctl;
};

// The real open(2) and ioctl(2).
[[nodiscard]] SystemCalls RealSystemCalls();

}  // namespace kestrix::linux_host
