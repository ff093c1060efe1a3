#pragma once

#include "platform/win32/win32_host.h"

namespace kestrix::frontend {

// What --real needs on Windows: whether a system after Windows XP may run (with XP's rules).
struct RealMachine {
    win32_host::LaterWindows laterWindows = win32_host::LaterWindows::Refused;
};

inline void AllowLaterWindows(RealMachine& machine) {
    machine.laterWindows = win32_host::LaterWindows::AsWindowsXp;
}

}  // namespace kestrix::frontend
