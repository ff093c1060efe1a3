/*
 * Takes an exclusive flock on a lock file beside the resolved SERIAL.TXT, or on SERIAL.TXT itself
 * when no lock file can be opened, and builds the texts that name the current holder. OpenLockFile
 * chooses between creating the lock file, reopening it read-write or read-only, and refusing a
 * symbolic link. Acquire then retries a non-blocking flock every PollInterval until it succeeds,
 * fails for another reason, or wait.limit passes, and tells the caller once after
 * SerialLockNoticeAfter. On success it writes "pid host" into a writable lock file, which
 * ReadHolder and SerialLockHolderText turn into text for waiting copies.
 */
#include "image/serial_file_lock.h"

#include <array>
#include <cerrno>
#include <sstream>
#include <thread>
#include <utility>

#include "core/posix_calls.h"

namespace kestrix::image {
namespace {

constexpr std::chrono::milliseconds PollInterval{20};

[[nodiscard]] std::string HostName() {
    std::array<char, 256> name{};
    // Passing size() - 1 keeps the last byte of the zero-filled array as a terminator, even when
    // gethostname truncates the name without ending it.
    if (::gethostname(name.data(), name.size() - 1) != 0) return "unknown-host";
    return name.data();
}

[[nodiscard]] std::string ReadHolder(int fd) {
    std::array<char, 300> text{};
    // pread at offset 0 leaves the descriptor's offset alone and reads at most 299 bytes; a
    // failure or an empty file gives an empty text, which SerialLockHolderText reports as "another
    // process".
    const ssize_t got = ::pread(fd, text.data(), text.size() - 1, 0);
    return SerialLockHolderText(got > 0 ? std::string(text.data(), static_cast<std::size_t>(got))
                                        : std::string());
}

[[nodiscard]] bool IsRegularFile(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

enum class OpenedLock { Opened, Link, Missing };

// Opens the lock file without following a link in its place. A lock file that already exists
// can still be locked through a read-only descriptor, so a folder where nothing can be created
// keeps the lock when the file is there.
[[nodiscard]] OpenedLock OpenLockFile(const std::filesystem::path& serialTxt, int& fd,
                                      bool& writable) {
    const std::filesystem::path path = SerialLockPath(serialTxt);
    // O_NONBLOCK keeps open from hanging on a FIFO at the lock's name, and O_NOFOLLOW makes a
    // symbolic link fail with ELOOP.
    constexpr int Flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    // O_EXCL separates a file this call created from one that was already there, so only a new
    // lock file has its group and mode changed.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | Flags, 0666);
    if (fd >= 0) {
        // A new lock file gets SERIAL.TXT's group and read and write bits, so that whoever may
        // write the counter may also say in the lock file that they hold it.
        struct stat counter {};
        if (::stat(serialTxt.c_str(), &counter) == 0) {
            static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), counter.st_gid));
            // Only the read and write bits are copied: a SERIAL.TXT of mode 0640 gives a lock file
            // of 0640. Failures of fchown and fchmod are ignored, because the lock still works for
            // this process.
            static_cast<void>(::fchmod(fd, counter.st_mode & 0666));
        }
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), O_RDWR | Flags);
    }
    // writable is settled before the read-only retry, so a lock file opened only for reading is
    // never written with the holder's text.
    writable = fd >= 0;
    if (fd < 0 && errno == ELOOP) return OpenedLock::Link;
    // A read-only descriptor still takes the flock, so a lock file this user may not write still
    // serves as the lock.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | Flags);
    if (fd < 0) return errno == ELOOP ? OpenedLock::Link : OpenedLock::Missing;
    // A directory or FIFO by that name counts as Missing, and Acquire then locks SERIAL.TXT
    // itself.
    if (!IsRegularFile(fd)) {
        ::close(fd);
        fd = -1;
        return OpenedLock::Missing;
    }
    return OpenedLock::Opened;
}

}  // namespace

std::filesystem::path SerialLockPath(const std::filesystem::path& serialTxt) {
    std::filesystem::path lock = serialTxt;
    lock += ".lock";
    return lock;
}

std::string SerialLockHolderText(const std::string& lockFileText) {
    std::istringstream in(lockFileText);
    long pid = 0;
    std::string host;
    // Text that does not begin with a positive number, such as "" or "x 12", gives "another
    // process". "1234 host\n" gives "process 1234 on host", and "1234" gives "process 1234".
    if (!(in >> pid) || pid <= 0) return "another process";
    in >> host;
    return "process " + std::to_string(pid) + (host.empty() ? "" : " on " + host);
}

std::string SerialLockWaitingText(const std::string& holder, std::chrono::milliseconds limit) {
    return "Waiting for SERIAL.TXT: it is locked by " + holder + " (giving up after " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s)";
}

std::string SerialLockTimedOutText(const std::string& holder, std::chrono::milliseconds limit) {
    return "Error!!! SERIAL.TXT is locked by " + holder + "; gave up waiting after " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
           " s, nothing was programmed";
}

// The moved-from object keeps no descriptor and reads NotLocked, so its destructor unlocks
// nothing.
SerialFileLock::SerialFileLock(SerialFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, SerialLockState::NotLocked)),
      place_(other.place_),
      holder_(std::move(other.holder_)) {}

SerialFileLock& SerialFileLock::operator=(SerialFileLock&& other) noexcept {
    if (this != &other) {
        // The descriptor this object already holds is unlocked and closed before it is
        // overwritten.
        Release();
        fd_ = std::exchange(other.fd_, -1);
        state_ = std::exchange(other.state_, SerialLockState::NotLocked);
        place_ = other.place_;
        holder_ = std::move(other.holder_);
    }
    return *this;
}

SerialFileLock::~SerialFileLock() {
    Release();
}

SerialFileLock SerialFileLock::Acquire(const std::filesystem::path& serialTxt,
                                       const SerialLockWait& wait) {
    // The lock starts as NotLocked, and each early return keeps that state unless it sets another
    // one.
    SerialFileLock lock;
    bool writable = false;
    int fd = -1;
    switch (OpenLockFile(serialTxt, fd, writable)) {
        case OpenedLock::Link:
            lock.state_ = SerialLockState::LinkRefused;
            return lock;
        case OpenedLock::Missing:
            // No lock file can be had: the lock is taken on SERIAL.TXT itself, which is then
            // written only in place so that the locked file stays the counter.
            fd = ::open(serialTxt.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
            if (fd < 0 || !IsRegularFile(fd)) {
                if (fd >= 0) ::close(fd);
                return lock;
            }
            lock.place_ = SerialLockPlace::SerialTxt;
            break;
        case OpenedLock::Opened:
            break;
    }

    const auto start = std::chrono::steady_clock::now();
    bool told = false;
    // EINTR retries at once and EWOULDBLOCK means another holder, so the loop waits. Any other
    // error gives up and returns NotLocked.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            ::close(fd);
            return lock;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        // The limit is checked before the notice, so a limit of zero times out on the first
        // refused attempt and never calls onWaiting.
        if (waited >= wait.limit) {
            // Only a lock file holds a holder's text. The contents of SERIAL.TXT are the counter
            // and are never read as a holder.
            lock.holder_ =
                lock.place_ == SerialLockPlace::LockFile ? ReadHolder(fd) : "another process";
            ::close(fd);
            lock.state_ = SerialLockState::TimedOut;
            return lock;
        }
        // told limits onWaiting to one call per Acquire. The holder is read when the notice is
        // given, not when the wait began.
        if (!told && waited >= SerialLockNoticeAfter) {
            told = true;
            if (wait.onWaiting) {
                const std::string holder = lock.place_ == SerialLockPlace::LockFile
                                               ? ReadHolder(fd)
                                               : std::string("another process");
                wait.onWaiting(SerialLockWaitingText(holder, wait.limit));
            }
        }
        std::this_thread::sleep_for(PollInterval);
    }
    if (writable) {
        const std::string holder = std::to_string(::getpid()) + " " + HostName() + "\n";
        // The file is truncated before the write so that a shorter id leaves no tail of the
        // previous holder's text. The result of the write is ignored.
        if (::ftruncate(fd, 0) == 0) {
            static_cast<void>(::pwrite(fd, holder.data(), holder.size(), 0));
        }
    }
    lock.fd_ = fd;
    lock.state_ = SerialLockState::Held;
    return lock;
}

// Calling Release on an object without a descriptor does nothing, and its state stays as it is: a
// TimedOut lock still reads TimedOut.
void SerialFileLock::Release() {
    // Unlocking explicitly also releases a lock whose descriptor a child process inherited.
    if (fd_ < 0) return;
    static_cast<void>(::flock(fd_, LOCK_UN));
    ::close(std::exchange(fd_, -1));
    state_ = SerialLockState::NotLocked;
}

}  // namespace kestrix::image
