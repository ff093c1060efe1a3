#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The Memory Stick control block: 512 bytes written to InfoBlockAddress through port driver
// A's WriteBlocks. The magic at its start switches the Memory Stick side between its main
// firmware and its ISP code; the rest is zero.
namespace kestrix::protocol::ms_control {

inline constexpr std::size_t BlockSize = 512;
inline constexpr std::size_t MagicOffset = 0;
inline constexpr std::array<std::uint8_t, 4> Magic = {0xAA, 0x55, 0xBB, 0x66};

using Block = std::array<std::uint8_t, BlockSize>;

[[nodiscard]] inline Block MakeBlock() {
    Block block{};
    std::copy(Magic.begin(), Magic.end(), block.begin() + MagicOffset);
    return block;
}

// True when `data` starts with the magic.
[[nodiscard]] inline bool IsControlBlock(std::span<const std::uint8_t> data) {
    return data.size() >= MagicOffset + Magic.size() &&
           std::equal(Magic.begin(), Magic.end(), data.begin() + MagicOffset);
}

}  // namespace kestrix::protocol::ms_control
