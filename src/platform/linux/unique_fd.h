#pragma once

#include <unistd.h>

#include <utility>

namespace kestrix::linux_host {

// A move-only owner of a file descriptor: closes it when reset, when another one is moved
// into it and when it ends.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    // The descriptor, -1 when none is held.
    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool IsHeld() const { return fd_ >= 0; }

    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace kestrix::linux_host
