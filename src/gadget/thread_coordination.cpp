/*
 * Installs a SIGUSR1 handler that only interrupts blocking calls, and the two waits that use it.
 * Both waits resend the signal every KickInterval until the other thread answers.
 */
#include "gadget/thread_coordination.h"

#include <signal.h>

namespace kestrix::gadget {

namespace {
extern "C" void IgnoreKick(int) {}
}  // namespace

void InstallKick() {
    struct sigaction kick {};
    kick.sa_handler = IgnoreKick;
    sigemptyset(&kick.sa_mask);
    kick.sa_flags = 0;  // no SA_RESTART: a blocked transfer returns EINTR
    sigaction(SIGUSR1, &kick, nullptr);
}

void Coordination::ResetAndWait(pthread_t bulkThread) {
    std::unique_lock lock(mutex_);
    // Each request gets its own number; ResetDone sets done_ to the latest request, so done_
    // reaching wanted covers this request and any earlier one.
    const std::uint64_t wanted = ++requested_;
    while (done_ < wanted && !stop_) {
        pthread_kill(bulkThread, SIGUSR1);
        changed_.notify_all();
        changed_.wait_for(lock, KickInterval);
    }
}

void StopThread(std::thread& thread, const std::atomic<bool>& ended) {
    if (!thread.joinable()) return;
    while (!ended) {
        pthread_kill(thread.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(KickInterval);
    }
    thread.join();
}

}  // namespace kestrix::gadget
