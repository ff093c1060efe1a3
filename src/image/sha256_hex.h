#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrix::image {

// The SHA-256 digest of `bytes` as 64 lower-case hex digits.
[[nodiscard]] std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace kestrix::image
