#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "image/device_config.h"
#include "image/personalisation_case.h"
#include "image/serial_descriptor.h"
#include "image/string_address_record.h"

// Reading back the identity rows of an image's string area, as the personalisation wrote them
// and as firmware started from that image finds them. Nothing outside the image is read.
namespace kestrix::image {

enum class FieldPresence {
    NotTaken,      // this kind of image carries no such row
    OutsideImage,  // the row would not lie wholly inside the image
    Read,
};

template <std::size_t N>
struct AreaField {
    FieldPresence presence = FieldPresence::NotTaken;
    std::uint64_t offset = 0;  // image offset of the row's first byte, 64 bits so it cannot wrap
    std::array<std::uint8_t, N> bytes{};

    [[nodiscard]] bool IsRead() const { return presence == FieldPresence::Read; }
};

// Which rows to read: those the image's kind and format take, or every row wherever the
// header rule puts the string area.
enum class RowSelection { TakenByKind, Every };

struct StringAreaFields {
    std::uint8_t kind = 0;
    std::uint8_t format = 0;
    PersonalisationCase imageCase = PersonalisationCase::NothingPlaced;
    std::uint32_t headerLength = 0;
    std::uint64_t start = 0;       // image offset of the string area
    std::uint64_t serialSlot = 0;  // image offset of the serial descriptor
    AreaField<2> vendorId;         // little-endian
    AreaField<2> productId;
    AreaField<1> manufacturerLength;  // USB descriptor length bytes
    AreaField<1> productLength;
    AreaField<24> manufacturer;
    AreaField<24> product;
    AreaField<SerialLength> deviceTxtSerial;  // the characters, one every second byte
    AreaField<4> inquiryRevision;
    AreaField<8> inquiryVendor;
    AreaField<16> inquiryProduct;
    AreaField<DeviceSettingSize> deviceSetting;
    AreaField<SerialDescriptorSize> serialDescriptor;
};

// Reads the string area of `image` (its kind and format taken from bytes 0 and 1) at the
// place `record` gives. Returns nothing when the image is too short to hold those two bytes.
[[nodiscard]] std::optional<StringAreaFields> ReadStringArea(std::span<const std::uint8_t> image,
                                                             const StringAddressRecord& record,
                                                             RowSelection selection);

[[nodiscard]] std::uint16_t Le16Of(const AreaField<2>& field);

// The 12 characters of a serial descriptor that begins with 1A 03 (length and string type).
[[nodiscard]] std::optional<SerialText> SerialOfDescriptor(
    const AreaField<SerialDescriptorSize>& field);

}  // namespace kestrix::image
