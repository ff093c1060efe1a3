#pragma once

#include <cstdint>
#include <span>
#include <string>

// Small text helpers for the reports: hex numbers and bytes, quoted device strings.
namespace kestrix::image_tool {

// "0x" and lower-case hex digits.
[[nodiscard]] std::string Hex(std::uint64_t value);
// Two lower-case hex digits per byte, separated by blanks.
[[nodiscard]] std::string HexBytes(std::span<const std::uint8_t> bytes);
// The bytes between double quotes; a byte outside printable ASCII, a quote and a backslash
// are written as \xNN so that padding and zero bytes stay visible.
[[nodiscard]] std::string Quoted(std::span<const std::uint8_t> bytes);

}  // namespace kestrix::image_tool
