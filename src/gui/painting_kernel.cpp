/*
 * Forwards each kernel call to the wrapped kernel, except that a sleep of at least PaintingSleepMs
 * runs on a helper thread while the caller paints about every PaintInterval.
 */
#include "gui/painting_kernel.h"

#include <future>

namespace kestrix::gui {

PaintingKernel::PaintingKernel(platform::Kernel& inner, std::function<void()> keepPainting)
    : inner_(inner), keepPainting_(std::move(keepPainting)) {}

void PaintingKernel::Sleep(std::uint32_t milliseconds) {
    if (milliseconds < PaintingSleepMs || !keepPainting_) {
        inner_.Sleep(milliseconds);
        return;
    }
    std::future<void> slept =
        std::async(std::launch::async, [this, milliseconds] { inner_.Sleep(milliseconds); });
    while (slept.wait_for(PaintInterval) != std::future_status::ready) keepPainting_();
    // get rethrows anything the inner sleep threw, and a final paint shows the state after the
    // wait.
    slept.get();
    keepPainting_();
}

}  // namespace kestrix::gui
