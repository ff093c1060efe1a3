#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The control requests the mass-storage interface answers on endpoint 0: Bulk-Only Mass
// Storage Reset and Get Max LUN. Everything else sent to the interface is stalled.
namespace kestrix::gadget {

namespace setup {
inline constexpr std::size_t Size = 8;
inline constexpr std::size_t RequestTypeOffset = 0;
inline constexpr std::size_t RequestOffset = 1;
inline constexpr std::size_t ValueOffset = 2;   // 2 bytes, little-endian
inline constexpr std::size_t IndexOffset = 4;   // 2 bytes, little-endian
inline constexpr std::size_t LengthOffset = 6;  // 2 bytes, little-endian

inline constexpr std::uint8_t DirectionIn = 0x80;
// Class request to an interface, host to device and device to host.
inline constexpr std::uint8_t ClassInterfaceOut = 0x21;
inline constexpr std::uint8_t ClassInterfaceIn = 0xA1;
inline constexpr std::uint8_t BulkOnlyReset = 0xFF;
inline constexpr std::uint8_t GetMaxLun = 0xFE;
}  // namespace setup

struct SetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    [[nodiscard]] bool IsDeviceToHost() const { return (requestType & setup::DirectionIn) != 0; }
};

[[nodiscard]] SetupPacket ParseSetup(std::span<const std::uint8_t, setup::Size> bytes);

enum class ControlReply : std::uint8_t {
    SendData,     // the data stage carries `data`
    Acknowledge,  // a status stage without data
    Stall,
};

enum class ControlAction : std::uint8_t { None, ResetDevice };

struct ControlAnswer {
    ControlReply reply = ControlReply::Stall;
    std::vector<std::uint8_t> data;
    ControlAction action = ControlAction::None;
};

// `interfaceNumber` is the interface's number as the function sees it.
[[nodiscard]] ControlAnswer AnswerControlRequest(const SetupPacket& packet, std::uint8_t maxLun,
                                                 std::uint16_t interfaceNumber = 0);

}  // namespace kestrix::gadget
