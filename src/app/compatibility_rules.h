#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// Whether a firmware image belongs to the hardware of the selected device: fifteen rules, each
// triggered either by the image's kind and format bytes or by the device's hardware, that demand
// the matching other side.
namespace kestrix::app {

inline constexpr const char* HardwareVersionMessage = "nError!!! HardWare version not correct!!!";
inline constexpr const char* FirmwareEncodingMessage = "nError!!! Firmware encoding not correct!!!";
inline constexpr const char* WrongFirmwareMessage = "nError!!! This Firmware not correct!!!";

using HardwareVersion = std::array<std::uint8_t, 3>;

struct CompatibilityInput {
    std::uint8_t kind = 0;    // image byte 0
    std::uint8_t format = 0;  // image byte 1
    HardwareVersion hardwareVersion{};
    std::string_view hardwareCodePrefix;
};

struct CompatibilityFailure {
    int rule = 0;  // 1 to 15, in the order the rules are checked
    const char* message = nullptr;
};

// The first rule the image and hardware break, or nothing when all hold.
[[nodiscard]] std::optional<CompatibilityFailure> CheckCompatibility(
    const CompatibilityInput& input);

}  // namespace kestrix::app
