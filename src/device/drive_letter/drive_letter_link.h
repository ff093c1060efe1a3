#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "device/drive_letter/self_driver_requests.h"
#include "platform/owners.h"

namespace kestrix::device {

inline constexpr std::size_t PassThroughBufferSize = 65616;
using PassThroughBuffer = std::array<std::uint8_t, PassThroughBufferSize>;

// What the pass-through buffer's data area holds of the block staged last: where it was copied
// from, its length L and padded length P, and how many bytes from the data area's start the
// requests sent since have cleared or read an answer into.
struct StagedPassThroughBlock {
    const std::uint8_t* source = nullptr;
    std::size_t length = 0;
    std::size_t padded = 0;
    std::size_t overwritten = 0;
};

// What the drive-letter family (pass-through and the self driver) opens and reuses: the drive
// handle, the self driver's handle, the pass-through buffer every request on the drive handle
// travels in (header at 0, sense at 48, data at 80; zeros when made) and the self driver's
// kept requests. Its transport owns it; the other row of the family takes it over.
struct DriveLetterLink {
    platform::UniqueHandle drive;
    platform::UniqueHandle selfDriver;
    std::unique_ptr<PassThroughBuffer> buffer = std::make_unique<PassThroughBuffer>();
    StagedPassThroughBlock staged;
    self_driver::RequestBuffer requests;
};

}  // namespace kestrix::device
