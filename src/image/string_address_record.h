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

}  // namespace kestrix::image
