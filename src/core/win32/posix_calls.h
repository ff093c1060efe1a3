#pragma once

// The POSIX file calls of the shared code on Windows (included by core/posix_calls.h only).
// Files open in binary mode and are not inherited; what Windows has no notion of (owners,
// links, terminals, non-blocking opens) is a flag of no effect or a call that succeeds.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#undef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#define O_NOCTTY 0
#define O_NONBLOCK 0
#define O_NOFOLLOW 0
#define O_DIRECTORY 0

#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8

#define AT_FDCWD (-100)

// Owners as struct stat gives them (always 0 here).
using uid_t = decltype(static_cast<struct stat*>(nullptr)->st_uid);
using gid_t = decltype(static_cast<struct stat*>(nullptr)->st_gid);
#define AT_EACCESS 0x200

// Open, look at, test, remove and rename by a wide path (path::c_str() on Windows).
int open(const wchar_t* path, int flags, int mode = 0);
int stat(const wchar_t* path, struct stat* info);
int access(const wchar_t* path, int mode);
int faccessat(int folder, const wchar_t* path, int mode, int flags);
int unlink(const wchar_t* path);
// Replaces an existing `to`, as POSIX rename does.
int rename(const wchar_t* from, const wchar_t* to);

int fsync(int fd);
int fchown(int fd, uid_t owner, gid_t group);
int fchmod(int fd, unsigned mode);
uid_t geteuid();
gid_t getegid();
ssize_t pread(int fd, void* data, std::size_t size, long long at);
ssize_t pwrite(int fd, const void* data, std::size_t size, long long at);
// A whole-file lock; LOCK_NB fails with EWOULDBLOCK while another process holds it.
int flock(int fd, int operation);
int gethostname(char* name, std::size_t size);
// Only signal 0 (does the process exist?): ESRCH when it does not.
int kill(int pid, int signal);
