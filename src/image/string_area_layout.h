#pragma once

#include <cstddef>
#include <cstdint>

// Where the device identity sits in a firmware image: the image's kind and format bytes, the
// header length that precedes its payload, and the StringArea rows as offsets from the
// StringArea start.
namespace kestrix::image::string_area {

// Image byte 0 is the kind, byte 1 the format marker.
inline constexpr std::size_t KindByteOffset = 0;
inline constexpr std::size_t FormatByteOffset = 1;
inline constexpr std::uint8_t FormatFE = 0xFE;
inline constexpr std::uint8_t FormatFC = 0xFC;

// Format-0xFE images of kinds 1, 2, 5 and 6 carry a 6-byte header; every other personalised
// image a 2-byte one.
inline constexpr std::uint32_t LongHeaderLength = 6;
inline constexpr std::uint32_t ShortHeaderLength = 2;

inline constexpr std::size_t ManufacturerLengthOffset = 26;
inline constexpr std::size_t ManufacturerOffset = 28;
inline constexpr std::size_t ProductLengthOffset = 52;
inline constexpr std::size_t ProductOffset = 54;
inline constexpr std::size_t UsbStringSize = 24;

// The DEVICE.TXT serial goes one character every second byte, leaving the high bytes of a
// UTF-16LE string as they are.
inline constexpr std::size_t DeviceTxtSerialOffset = 80;
inline constexpr std::size_t DeviceTxtSerialStride = 2;
inline constexpr std::size_t DeviceTxtSerialCharacters = 12;
inline constexpr std::size_t DeviceTxtSerialSpan =
    (DeviceTxtSerialCharacters - 1) * DeviceTxtSerialStride + 1;

inline constexpr std::size_t VendorIdOffset = 138;
inline constexpr std::size_t UsbIdSize = 2;
inline constexpr std::size_t ProductIdOffset = 140;
inline constexpr std::size_t InquiryRevisionOffset = 148;
inline constexpr std::size_t InquiryRevisionSize = 4;
inline constexpr std::size_t InquiryVendorOffset = 156;
inline constexpr std::size_t InquiryVendorSize = 8;
inline constexpr std::size_t InquiryProductOffset = 164;
inline constexpr std::size_t InquiryProductSize = 16;
inline constexpr std::size_t DeviceSettingOffset = 182;

// The characters of a SerialDescriptor start after its length and type bytes.
inline constexpr std::size_t SerialDescriptorFirstCharacter = 2;

}  // namespace kestrix::image::string_area
