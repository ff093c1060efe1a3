#pragma once

#include <array>
#include <cstdint>

#include "device/transport_selection.h"

namespace kestrix::engine {

// What the status dialog's text area shows when a programming run starts.
enum class TextAreaStart { Empty, StatusLog };

inline constexpr int NoStep = 0;
inline constexpr std::size_t ProgressPoints = 7;

// How the programming and verify sequences differ from one transport to the next.
struct EngineVariant {
    device::TransportKind transport;
    // The line a failed opening appends; null where the command opened the driver already.
    const char* openFailureLine;
    // Progress steps of a programming run: at the start, after the 0x9C answer, after the
    // program transfer, after its status, after the 0xA5 check, after the verify transfer,
    // on success. NoStep where the bar does not move.
    std::array<int, ProgressPoints> steps;
    std::uint32_t waitBeforeVerifyMs;  // programming runs only
    TextAreaStart textArea;
};

[[nodiscard]] const EngineVariant& VariantFor(device::TransportKind transport);

}  // namespace kestrix::engine
