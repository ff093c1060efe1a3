#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace kestrix::device_test {

// Bytes as lower-case hex with single blanks ("06 b2 01"), for readable comparisons.
[[nodiscard]] inline std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        if (!text.empty()) text.push_back(' ');
        text.append(digits);
    }
    return text;
}

// `text` padded with blanks to `Width` bytes, as inquiry fields hold it.
template <std::size_t Width>
[[nodiscard]] std::array<std::uint8_t, Width> Padded(std::string_view text) {
    std::array<std::uint8_t, Width> bytes;
    bytes.fill(' ');
    for (std::size_t i = 0; i < text.size() && i < Width; ++i)
        bytes[i] = static_cast<std::uint8_t>(text[i]);
    return bytes;
}

}  // namespace kestrix::device_test
