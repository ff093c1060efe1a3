#pragma once

#include <atomic>
#include <cstdint>

#include "platform/owners.h"
#include "platform/win32_types.h"

namespace kestrix::device {

// What the ASPI transport keeps between its calls; its transport owns it. The completion
// routine may run on another thread: it writes its results, then publishes the done flag with
// release ordering; the waiting thread reads the flag with acquire ordering before the
// results.
struct AspiState {
    platform::UniqueModule library;
    platform::ProcAddress getSupportInfoEntry = 0;
    platform::ProcAddress sendCommandEntry = 0;
    std::uint32_t supportInfo = 0;
    std::atomic<std::uint8_t> done{0};
    std::atomic<std::uint8_t> error{0};
    std::atomic<std::uint8_t> match{0};
    std::uint8_t matchAdapter = 0;
    std::uint8_t matchTarget = 0;
    std::uint8_t ispStatus = 0;
};

}  // namespace kestrix::device
