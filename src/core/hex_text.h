#pragma once

#include <cstdint>
#include <span>
#include <string>

// Numbers as lower-case hexadecimal text.
namespace kestrix::core {

// Lower-case hex digits without leading zeros ("9c", "0"), as "%x" writes them.
[[nodiscard]] std::string LowerHex(std::uint64_t value);

// Each byte as two lower-case hex digits, without separators ("0a1bff").
[[nodiscard]] std::string LowerHexBytes(std::span<const std::uint8_t> bytes);

// The same behind "0x" ("0x9c").
[[nodiscard]] inline std::string PrefixedHex(std::uint64_t value) {
    return "0x" + LowerHex(value);
}

}  // namespace kestrix::core
