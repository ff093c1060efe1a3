#include "image/serial_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kestrix::image {

std::filesystem::path SerialLockPath(const std::filesystem::path& serialTxt) {
    std::filesystem::path lock = serialTxt;
    lock += ".lock";
    return lock;
}

SerialFileLock::SerialFileLock(SerialFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

SerialFileLock& SerialFileLock::operator=(SerialFileLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SerialFileLock::~SerialFileLock() {
    Release();
}

SerialFileLock SerialFileLock::Acquire(const std::filesystem::path& serialTxt) {
    const std::filesystem::path path = SerialLockPath(serialTxt);
    // A lock file that already exists can still be locked through a read-only descriptor, so a
    // directory where nothing can be created does not lose the lock when the file is there.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return SerialFileLock();
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return SerialFileLock();
    }
    return SerialFileLock(fd);
}

SerialLockState SerialFileLock::State() const {
    return fd_ >= 0 ? SerialLockState::Held : SerialLockState::NotLocked;
}

void SerialFileLock::Release() {
    // Unlocking explicitly also releases a lock whose descriptor a child process inherited.
    if (fd_ < 0) return;
    static_cast<void>(::flock(fd_, LOCK_UN));
    ::close(std::exchange(fd_, -1));
}

}  // namespace kestrix::image
