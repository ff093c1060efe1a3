#pragma once

// The POSIX file calls the shared code makes (open, read, write, stat, access, rename,
// flock, fsync and their flags). On Windows the C runtime has most of them under the same
// names; src/core/win32/posix_calls.h adds the rest over Win32, taking a path as the native
// wide string std::filesystem::path::c_str() gives there.
#ifdef _WIN32
#include "core/win32/posix_calls.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
