#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrix::image {

inline constexpr std::size_t BmpMapBlockSize = 640;

// The BmpMap file's 640 bytes, placed into the decoded payload of a coded image.
using BmpMapBlock = std::array<std::uint8_t, BmpMapBlockSize>;

}  // namespace kestrix::image
