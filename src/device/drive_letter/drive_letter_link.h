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

// What the drive-letter family (pass-through and the self driver) opens and reuses: the drive
// handle, the self driver's handle, the pass-through buffer every request on the drive handle
// travels in (header at 0, sense at 48, data at 80; zeros when made) and the self driver's
// kept requests. Its transport owns it; the other row of the family takes it over.
struct DriveLetterLink {
    platform::UniqueHandle drive;
    platform::UniqueHandle selfDriver;
    std::unique_ptr<PassThroughBuffer> buffer = std::make_unique<PassThroughBuffer>();
    self_driver::RequestBuffer requests;
};

}  // namespace kestrix::device
