#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// How the device's threads (bulk endpoints, endpoint 0, and the one that waits for the stop
// signals) tell each other to stop or reset, and wake each other from blocking calls.
namespace kestrix::gadget {

inline constexpr auto KickInterval = std::chrono::milliseconds(20);

// Makes SIGUSR1 wake a thread from a blocking call (EINTR) and do nothing else.
void InstallKick();

// The threads' shared state: a stop for everyone and the resets endpoint 0 asks the bulk
// thread for. A thread blocked in a transfer is woken with SIGUSR1, again and again until it
// has seen what it was woken for, so that a signal that comes between a check and the
// blocking call is never lost.
class Coordination {
  public:
    void RequestStop() {
        stop_ = true;
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    [[nodiscard]] bool Stopping() const { return stop_; }

    // Endpoint 0: asks for a reset and waits until the bulk thread has done it.
    void ResetAndWait(pthread_t bulkThread);
    [[nodiscard]] bool ResetPending() const {
        std::lock_guard lock(mutex_);
        return done_ < requested_;
    }
    void ResetDone() {
        std::lock_guard lock(mutex_);
        done_ = requested_;
        changed_.notify_all();
    }
    // The bulk thread, its endpoints halted: waits for a reset or the stop.
    void WaitForReset() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ < requested_ || stop_; });
    }

  private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t requested_ = 0;
    std::uint64_t done_ = 0;
};

// Interrupts a thread's blocking calls until it has ended, then joins it.
void StopThread(std::thread& thread, const std::atomic<bool>& ended);

}  // namespace kestrix::gadget
