#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrix::image {

inline constexpr std::size_t FirmwareImageCapacity = 65536;
// The longest Memory Stick ROM file: it goes to the Memory Stick side in one block.
inline constexpr std::size_t MsRomCapacity = 32768;

// The one firmware image buffer: the image occupies its first `length` bytes; bytes past it
// keep what an earlier load left.
struct FirmwareImage {
    std::array<std::uint8_t, FirmwareImageCapacity> bytes{};
    std::uint32_t length = 0;
};

}  // namespace kestrix::image
