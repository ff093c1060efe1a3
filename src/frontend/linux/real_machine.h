#pragma once

#include "platform/linux/linux_host.h"
#include "platform/linux/system_calls.h"

namespace kestrix::frontend {

// Where --real finds the machine on Linux: its sysfs and /dev roots and the system calls (a
// test's fake tree and readers).
struct RealMachine {
    linux_host::HostPaths paths;
    linux_host::SystemCalls calls = linux_host::RealSystemCalls();
};

// The Linux host reports Windows XP whatever runs it: nothing to allow.
inline void AllowLaterWindows(RealMachine&) {}

}  // namespace kestrix::frontend
