#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

// Keeps two copies of the tool, in one folder or in folders that share SERIAL.TXT through a
// symbolic link, from handing out the same serial number: whoever holds the lock is the only one
// between reading SERIAL.TXT and writing it back.
namespace kestrix::image {

inline constexpr std::chrono::seconds DefaultSerialLockTimeout{120};
inline constexpr std::chrono::milliseconds SerialLockNoticeAfter{1000};

// How long to wait for another holder, and whom to tell who that is.
struct SerialLockWait {
    std::chrono::milliseconds limit = DefaultSerialLockTimeout;
    // Called once, after SerialLockNoticeAfter of waiting, with SerialLockWaitingText.
    std::function<void(const std::string&)> onWaiting;
};

enum class SerialLockState {
    Held,
    // Neither a lock file nor SERIAL.TXT itself could be opened to lock.
    NotLocked,
    // The lock file's name is a symbolic link: following it could lock a file nobody else uses.
    LinkRefused,
    // Another holder kept the lock past the limit.
    TimedOut,
};

enum class SerialLockPlace {
    LockFile,   // SerialLockPath, which holds the holder's process id and host name
    SerialTxt,  // SERIAL.TXT itself, where no lock file can be created: write it in place only
};

// The lock file lies beside the file SERIAL.TXT really is (a link followed), because SERIAL.TXT
// is replaced by a save and a lock on it would be left on the old file. It is created when
// missing and never removed: removing it would let a waiting copy lock a file no one else sees.
[[nodiscard]] std::filesystem::path SerialLockPath(const std::filesystem::path& serialTxt);

// "process 1234 on host" from the lock file's text "1234 host", or "another process" when the
// text says nothing.
[[nodiscard]] std::string SerialLockHolderText(const std::string& lockFileText);

// The waiting notice and the message of a wait given up.
[[nodiscard]] std::string SerialLockWaitingText(const std::string& holder,
                                                std::chrono::milliseconds limit);
[[nodiscard]] std::string SerialLockTimedOutText(const std::string& holder,
                                                 std::chrono::milliseconds limit);

// An exclusive lock, released when the object is destroyed or Release is called. Move-only.
class SerialFileLock {
  public:
    SerialFileLock() = default;
    SerialFileLock(const SerialFileLock&) = delete;
    SerialFileLock& operator=(const SerialFileLock&) = delete;
    SerialFileLock(SerialFileLock&& other) noexcept;
    SerialFileLock& operator=(SerialFileLock&& other) noexcept;
    ~SerialFileLock();

    // serialTxt must be the resolved path (ResolveSerialPath). Waits while another holder keeps
    // the lock, at most wait.limit, then holds it and writes this process's id and host name
    // into the lock file.
    [[nodiscard]] static SerialFileLock Acquire(const std::filesystem::path& serialTxt,
                                                const SerialLockWait& wait = {});

    [[nodiscard]] SerialLockState State() const { return state_; }
    [[nodiscard]] SerialLockPlace Place() const { return place_; }
    // Who held the lock when the wait was given up (TimedOut).
    [[nodiscard]] const std::string& Holder() const { return holder_; }

    void Release();

  private:
    int fd_ = -1;
    SerialLockState state_ = SerialLockState::NotLocked;
    SerialLockPlace place_ = SerialLockPlace::LockFile;
    std::string holder_;
};

}  // namespace kestrix::image
