#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrix::image {

inline constexpr std::size_t SerialLength = 12;
inline constexpr std::size_t SerialDescriptorSize = 26;

// The 12 characters of a serial number.
using SerialText = std::array<char, SerialLength>;
// A USB string descriptor of the serial number: length 0x1A, type 0x03, then the 12
// characters as UTF-16LE.
using SerialDescriptor = std::array<std::uint8_t, SerialDescriptorSize>;

// A calendar date as the serial number packs it.
struct CalendarDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
};

}  // namespace kestrix::image
