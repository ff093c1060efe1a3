/*
 * Builds the 18-byte fixed-format sense data that a device returns for REQUEST SENSE, from a sense
 * key, an additional sense code and a qualifier. The offsets name where each field sits in that
 * array, and MakeSense writes them into an otherwise zeroed array. MediumNotPresent is one such
 * array, fixed at compile time.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Fixed-format sense data, as REQUEST SENSE returns it.
namespace kestrix::gadget {

inline constexpr std::size_t SenseSize = 18;
using SenseData = std::array<std::uint8_t, SenseSize>;

namespace sense {
inline constexpr std::size_t ResponseCodeOffset = 0;  // 0x70: current error, fixed format
inline constexpr std::size_t KeyOffset = 2;           // bits 0-3
inline constexpr std::size_t AdditionalLengthOffset = 7;
inline constexpr std::size_t AscOffset = 12;
inline constexpr std::size_t AscqOffset = 13;
inline constexpr std::uint8_t CurrentFixed = 0x70;

inline constexpr std::uint8_t KeyNotReady = 0x02;
inline constexpr std::uint8_t KeyHardwareError = 0x04;
inline constexpr std::uint8_t KeyIllegalRequest = 0x05;

inline constexpr std::uint8_t AscInvalidOpcode = 0x20;
inline constexpr std::uint8_t AscInvalidFieldInCdb = 0x24;
inline constexpr std::uint8_t AscMediumNotPresent = 0x3A;
}  // namespace sense

[[nodiscard]] constexpr SenseData MakeSense(std::uint8_t key, std::uint8_t asc,
                                            std::uint8_t ascq = 0) {
    // Starts from all zeros, so every byte not set below stays zero.
    SenseData data{};
    data[sense::ResponseCodeOffset] = sense::CurrentFixed;
    data[sense::KeyOffset] = key;
    // The additional length counts the bytes after byte 7: 18 - 8 = 10.
    data[sense::AdditionalLengthOffset] = SenseSize - 8;
    data[sense::AscOffset] = asc;
    data[sense::AscqOffset] = ascq;
    return data;
}

// What a card reader reports while no card is inserted.
inline constexpr SenseData MediumNotPresent =
    MakeSense(sense::KeyNotReady, sense::AscMediumNotPresent);

}  // namespace kestrix::gadget
