#pragma once

#include <filesystem>

// Keeps two copies of the tool working in one directory from handing out the same serial
// number: whoever holds the lock is the only one between reading SERIAL.TXT and writing it back.
namespace kestrix::image {

enum class SerialLockState {
    Held,
    // The lock file could not be created or locked, for example in a read-only directory. The
    // run goes on without the lock rather than being blocked; the caller should tell the user
    // (SerialNotLockedNote) that another copy could hand out the same numbers.
    NotLocked,
};

// A StatusLog line for a run that goes on without the lock.
inline constexpr const char* SerialNotLockedNote =
    "Warning: SERIAL.TXT could not be locked; another copy working in this folder may hand out "
    "the same serial number.";

// The lock is taken on a file of its own beside SERIAL.TXT, because SERIAL.TXT is replaced by
// every save and a lock on it would be left on the old file. The lock file is created when
// missing and never removed: removing it would let a waiting copy lock a file no one else sees.
[[nodiscard]] std::filesystem::path SerialLockPath(const std::filesystem::path& serialTxt);

// An exclusive lock on SerialLockPath, released when the object is destroyed or Release is
// called. Move-only, so it can be handed from the read to the write-back across a whole run.
class SerialFileLock {
  public:
    SerialFileLock() = default;
    SerialFileLock(const SerialFileLock&) = delete;
    SerialFileLock& operator=(const SerialFileLock&) = delete;
    SerialFileLock(SerialFileLock&& other) noexcept;
    SerialFileLock& operator=(SerialFileLock&& other) noexcept;
    ~SerialFileLock();

    // Waits for as long as another holder keeps the lock, then holds it. When the lock file
    // cannot be opened or locked, returns at once with NotLocked.
    [[nodiscard]] static SerialFileLock Acquire(const std::filesystem::path& serialTxt);

    [[nodiscard]] SerialLockState State() const;

    void Release();

  private:
    explicit SerialFileLock(int fd) : fd_(fd) {}

    int fd_ = -1;
};

}  // namespace kestrix::image
