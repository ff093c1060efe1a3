#pragma once

#include <array>
#include <cstdint>

#include "device/transport_selection.h"

namespace kestrix::engine {

// Which lengths a row's WriteIspBlock request carries: the true length L only, or L and the
// padded length P.
enum class BlockLengths { LengthOnly, LengthAndPadded };

// Where the block a row sends comes from.
enum class BlockData {
    PassThroughBuffer,  // the L image bytes, staged by the transport into its buffer's data
                        // area with zeros up to P, each time
    ImageBytes,         // the L image bytes
    PaddedImage,        // the first P bytes of the image buffer
};

// What the status dialog's text area shows when a programming run starts.
enum class TextAreaStart { Empty, StatusLog };

inline constexpr int NoStep = 0;
inline constexpr std::size_t ProgressPoints = 7;

// How the programming and verify sequences differ from one transport to the next.
struct EngineVariant {
    device::TransportKind transport;
    // The line a failed opening appends; null where the command opened the driver already.
    const char* openFailureLine;
    BlockLengths lengths;
    BlockData data;
    // Progress steps of a programming run: at the start, after the 0x9C answer, after the
    // program transfer, after its status, after the 0xA5 check, after the verify transfer,
    // on success. NoStep where the bar does not move.
    std::array<int, ProgressPoints> steps;
    std::uint32_t waitBeforeVerifyMs;  // programming runs only
    TextAreaStart textArea;
    // The longest image the row's request can describe: the command block's length field has
    // 16 bits, the drivers' own requests 32.
    std::uint32_t maxImageLength;
};

[[nodiscard]] const EngineVariant& VariantFor(device::TransportKind transport);

}  // namespace kestrix::engine
