#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// What the device writes to its FunctionFS endpoint 0 before the function can be bound: the
// descriptors of one mass-storage interface (SCSI transparent command set, Bulk-Only
// Transport) with a bulk-in and a bulk-out endpoint, at full and high speed, and the
// interface's string. Endpoint file ep1 is the bulk-in endpoint, ep2 the bulk-out one.
namespace kestrix::gadget {

namespace ffs {
inline constexpr std::uint32_t DescriptorsMagicV2 = 3;
inline constexpr std::uint32_t StringsMagic = 2;
inline constexpr std::uint32_t HasFullSpeed = 0x1;
inline constexpr std::uint32_t HasHighSpeed = 0x2;

// The header of the descriptor blob.
inline constexpr std::size_t MagicOffset = 0;
inline constexpr std::size_t LengthOffset = 4;
inline constexpr std::size_t FlagsOffset = 8;
inline constexpr std::size_t FullSpeedCountOffset = 12;
inline constexpr std::size_t HighSpeedCountOffset = 16;
inline constexpr std::size_t HeaderSize = 20;

inline constexpr std::size_t InterfaceDescriptorSize = 9;
inline constexpr std::size_t EndpointDescriptorSize = 7;
inline constexpr std::size_t SpeedBlockSize = InterfaceDescriptorSize + 2 * EndpointDescriptorSize;
inline constexpr std::size_t DescriptorsSize = HeaderSize + 2 * SpeedBlockSize;

// The header of the strings blob, then per language its code and the strings.
inline constexpr std::size_t StringCountOffset = 8;
inline constexpr std::size_t LanguageCountOffset = 12;
inline constexpr std::size_t StringsHeaderSize = 16;
inline constexpr std::uint16_t LanguageUsEnglish = 0x0409;
}  // namespace ffs

namespace usb {
inline constexpr std::uint8_t DescriptorInterface = 4;
inline constexpr std::uint8_t DescriptorEndpoint = 5;
inline constexpr std::uint8_t ClassMassStorage = 0x08;
inline constexpr std::uint8_t SubclassScsiTransparent = 0x06;
inline constexpr std::uint8_t ProtocolBulkOnly = 0x50;
inline constexpr std::uint8_t TransferBulk = 0x02;
inline constexpr std::uint8_t BulkInAddress = 0x81;
inline constexpr std::uint8_t BulkOutAddress = 0x02;
inline constexpr std::uint16_t FullSpeedBulkPacket = 64;
inline constexpr std::uint16_t HighSpeedBulkPacket = 512;
}  // namespace usb

[[nodiscard]] std::array<std::uint8_t, ffs::DescriptorsSize> MassStorageDescriptors();

// `interfaceName` must not hold a zero byte; it ends at the first one otherwise.
[[nodiscard]] std::vector<std::uint8_t> MassStorageStrings(std::string_view interfaceName);

}  // namespace kestrix::gadget
