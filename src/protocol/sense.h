#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Fixed-format SCSI sense data (as REQUEST SENSE returns it and a check condition carries
// it): built by the readers that answer commands, read by the hosts that send them.
namespace kestrix::protocol {

inline constexpr std::size_t SenseSize = 18;
using SenseData = std::array<std::uint8_t, SenseSize>;

inline constexpr std::uint8_t ScsiStatusGood = 0x00;
inline constexpr std::uint8_t ScsiStatusCheckCondition = 0x02;

namespace sense {
inline constexpr std::size_t ResponseCodeOffset = 0;  // 0x70: current error, fixed format
inline constexpr std::size_t KeyOffset = 2;           // bits 0-3
inline constexpr std::size_t AdditionalLengthOffset = 7;
inline constexpr std::size_t AscOffset = 12;
inline constexpr std::size_t AscqOffset = 13;
inline constexpr std::uint8_t CurrentFixed = 0x70;
inline constexpr std::uint8_t ResponseCodeMask = 0x7F;
inline constexpr std::uint8_t KeyMask = 0x0F;

inline constexpr std::uint8_t KeyNoSense = 0x00;
inline constexpr std::uint8_t KeyNotReady = 0x02;
inline constexpr std::uint8_t KeyHardwareError = 0x04;
inline constexpr std::uint8_t KeyIllegalRequest = 0x05;

inline constexpr std::uint8_t AscInvalidOpcode = 0x20;
inline constexpr std::uint8_t AscInvalidFieldInCdb = 0x24;
inline constexpr std::uint8_t AscLunNotSupported = 0x25;
inline constexpr std::uint8_t AscMediumNotPresent = 0x3A;
}  // namespace sense

[[nodiscard]] constexpr SenseData MakeSense(std::uint8_t key, std::uint8_t asc,
                                            std::uint8_t ascq = 0) {
    SenseData data{};
    data[sense::ResponseCodeOffset] = sense::CurrentFixed;
    data[sense::KeyOffset] = key;
    data[sense::AdditionalLengthOffset] = SenseSize - 8;
    data[sense::AscOffset] = asc;
    data[sense::AscqOffset] = ascq;
    return data;
}

// What a card reader reports while no card is inserted.
inline constexpr SenseData MediumNotPresent =
    MakeSense(sense::KeyNotReady, sense::AscMediumNotPresent);

// The key and additional sense code of fixed-format sense data; nothing for data too short to
// hold them or of another format.
struct SenseFields {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

// Current (0x70) and deferred (0x71) errors are read alike.
[[nodiscard]] inline std::optional<SenseFields> ParseSense(std::span<const std::uint8_t> data) {
    if (data.size() <= sense::AscqOffset) return std::nullopt;
    const std::uint8_t code = data[sense::ResponseCodeOffset] & sense::ResponseCodeMask;
    if (code != sense::CurrentFixed && code != sense::CurrentFixed + 1) return std::nullopt;
    return SenseFields{.key = static_cast<std::uint8_t>(data[sense::KeyOffset] & sense::KeyMask),
                       .asc = data[sense::AscOffset],
                       .ascq = data[sense::AscqOffset]};
}

}  // namespace kestrix::protocol
