#pragma once

#include <cstdint>

namespace kestrix::image {

// The values of a firmware's string address file: where the string area begins in the image
// payload, the two factors whose product places the serial descriptor in it, and for some
// hardware families the plain (uncoded) region and where the BmpMap block goes.
struct StringAddressRecord {
    std::uint32_t stringAreaOffset = 0;
    std::uint32_t serialFactorA = 0;
    std::uint32_t serialFactorB = 0;
    std::uint32_t plainAreaLength = 0;
    std::uint32_t bmpMapOffset = 0;  // 0: no BmpMap insertion
};

// The BmpMap block is inserted only at offsets from 0x1FF to 0xFE00; a string address file that
// gives another offset gives none.
inline constexpr std::uint32_t MinBmpMapOffset = 0x1FF;
inline constexpr std::uint32_t MaxBmpMapOffset = 0xFE00;

}  // namespace kestrix::image
