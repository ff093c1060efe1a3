#pragma once

// RealMachine: what --real needs to reach the machine, which differs by system.
#ifdef _WIN32
#include "frontend/win32/real_machine.h"
#else
#include "frontend/linux/real_machine.h"
#endif
