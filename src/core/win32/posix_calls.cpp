/*
 * Gives the shared POSIX-style file code Win32 and C-runtime versions of the calls that Windows
 * lacks under those names, each taking the wide path that std::filesystem::path gives there. Most
 * calls forward to a runtime call. rename, flock and kill go to Win32 and turn its last error into
 * an errno, while owner and mode changes succeed without effect.
 */
#include "core/posix_calls.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// The C runtime's errno for the last Win32 error of a file call.
int ErrnoOf(DWORD error) {
    // Every error outside these cases becomes EIO, and a lock or sharing refusal reads as a
    // permission refusal.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}

[[nodiscard]] HANDLE FileOf(int fd) {
    // _get_osfhandle gives INVALID_HANDLE_VALUE for a descriptor that is not open, which flock
    // checks before locking.
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

int open(const wchar_t* path, int flags, int mode) {
    // Any write bit asks for a writable file: 0644 has 0200 set and gives read and write, while
    // 0444 gives read-only. Binary mode is always added.
    const int permissions = (mode & 0222) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    return ::_wopen(path, flags | _O_BINARY, permissions);
}

int stat(const wchar_t* path, struct stat* info) {
    struct _stat64 wide {};
    if (::_wstat64(path, &wide) != 0) return -1;
    *info = {};
    info->st_mode = wide.st_mode;
    info->st_size = static_cast<decltype(info->st_size)>(wide.st_size);
    info->st_mtime = static_cast<decltype(info->st_mtime)>(wide.st_mtime);
    return 0;
}

int access(const wchar_t* path, int mode) {
    // The runtime knows no execute bit: a folder that exists can be entered.
    return ::_waccess(path, mode & ~X_OK);
}

int faccessat(int, const wchar_t* path, int mode, int) {
    return access(path, mode);
}

int unlink(const wchar_t* path) {
    return ::_wunlink(path);
}

int rename(const wchar_t* from, const wchar_t* to) {
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
    if (::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    errno = ErrnoOf(::GetLastError());
    return -1;
}

int fsync(int fd) {
    return ::_commit(fd);
}

int fchown(int, uid_t, gid_t) {
    return 0;
}

int fchmod(int, unsigned) {
    return 0;
}

uid_t geteuid() {
    return 0;
}

gid_t getegid() {
    return 0;
}

ssize_t pread(int fd, void* data, std::size_t size, long long at) {
    if (::_lseeki64(fd, at, SEEK_SET) < 0) return -1;
    return ::_read(fd, data, static_cast<unsigned>(size));
}

ssize_t pwrite(int fd, const void* data, std::size_t size, long long at) {
    if (::_lseeki64(fd, at, SEEK_SET) < 0) return -1;
    return ::_write(fd, data, static_cast<unsigned>(size));
}

int flock(int fd, int operation) {
    const HANDLE file = FileOf(fd);
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // The whole file, as far as a file can reach; LockFile (not LockFileEx) is the call every
    // Windows has, and it never waits.
    if ((operation & LOCK_UN) != 0) return ::UnlockFile(file, 0, 0, MAXDWORD, MAXDWORD) ? 0 : -1;
    // LOCK_SH and LOCK_EX take the same lock here. A lock held elsewhere is retried every 20 ms
    // until it frees, unless LOCK_NB asks to fail at once.
    for (;;) {
        if (::LockFile(file, 0, 0, MAXDWORD, MAXDWORD)) return 0;
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION) {
            errno = ErrnoOf(error);
            return -1;
        }
        if ((operation & LOCK_NB) != 0) {
            errno = EWOULDBLOCK;
            return -1;
        }
        ::Sleep(20);
    }
}

int gethostname(char* name, std::size_t size) {
    DWORD length = static_cast<DWORD>(size);
    return ::GetComputerNameA(name, &length) ? 0 : -1;
}

int kill(int pid, int) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // An id that no process has makes OpenProcess fail with ERROR_INVALID_PARAMETER; any other
        // failure is taken as a process that exists but cannot be opened.
        errno = ::GetLastError() == ERROR_INVALID_PARAMETER ? ESRCH : EPERM;
        return -1;
    }
    // A zero timeout only asks: a process that has exited is signalled, so only WAIT_TIMEOUT means
    // it is still running.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    if (running) return 0;
    errno = ESRCH;
    return -1;
}
