#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The reader's 528-byte device information answer and the block address through which it is
// read (and the Memory Stick control block written). Bytes not named here are not
// interpreted.
namespace kestrix::protocol {

// Reading 512 bytes here returns the start of the device information answer; writing 512
// bytes here hands the device a control block.
inline constexpr std::uint32_t InfoBlockAddress = 0x04A55A30u;

inline constexpr std::size_t DeviceInfoBlockSize = 528;
using DeviceInfoBlock = std::array<std::uint8_t, DeviceInfoBlockSize>;

namespace info_layout {

inline constexpr std::size_t VidOffset = 0x008;              // u16, little-endian
inline constexpr std::size_t PidOffset = 0x00A;              // u16, little-endian
inline constexpr std::size_t UsbManufacturerOffset = 0x02E;  // 24 bytes
inline constexpr std::size_t UsbManufacturerSize = 24;
inline constexpr std::size_t UsbProductOffset = 0x048;  // 16 bytes
inline constexpr std::size_t UsbProductSize = 16;
inline constexpr std::size_t SerialOffset = 0x062;  // 12 UTF-16LE code units
inline constexpr std::size_t SerialUnits = 12;
inline constexpr std::size_t FirmwareRevisionOffset = 0x094;  // 8-byte revision record
inline constexpr std::size_t OemCodeOffset = 0x09A;           // preset to 0xFF before reads
inline constexpr std::size_t CemCodeOffset = 0x09B;           // preset to 0xFF before reads
inline constexpr std::size_t InquiryProductOffset = 0x09C;    // 16 bytes
inline constexpr std::size_t InquiryProductSize = 16;
inline constexpr std::size_t InquiryVendorOffset = 0x0B0;  // 8 bytes
inline constexpr std::size_t InquiryVendorSize = 8;
inline constexpr std::size_t InquiryRevisionOffset = 0x0B8;  // 4 bytes
inline constexpr std::size_t InquiryRevisionSize = 4;
inline constexpr std::size_t MsRevisionOffset = 0x0BC;  // 8 bytes, byte pairs swapped
inline constexpr std::size_t MsRevisionSize = 8;
inline constexpr std::size_t InfoExtraOffset = 0x0CC;              // 8 bytes
inline constexpr std::size_t OrgFirmwareRevisionOffset = 0x17A;    // 4 bytes
inline constexpr std::size_t HardwareCodeOffset = 0x17E;           // 3 bytes
inline constexpr std::size_t Usb20FirmwareRevisionOffset = 0x208;  // 8-byte revision record

inline constexpr std::size_t RevisionRecordSize = 8;
inline constexpr std::size_t RevisionOemCodeIndex = 6;  // byte of a revision record

// Block reads deliver the first 512 bytes of the answer.
inline constexpr std::size_t BlockSize = 512;

}  // namespace info_layout

}  // namespace kestrix::protocol
