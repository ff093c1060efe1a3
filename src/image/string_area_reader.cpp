/*
 * Finds an image's string area from its kind and format bytes and a string address record, then
 * copies out each identity row that the image's case takes. Each row is marked as read, outside
 * the image, or not taken. ReadStringArea works out the area start and serial slot in 64 bits and
 * chooses rows through flags derived from the case. It fills each row through ReadRow, which
 * bounds-checks with Inside before copying. Le16Of and SerialOfDescriptor then interpret single
 * fields of the result.
 */
#include "image/string_area_reader.h"

#include "core/byte_order.h"
#include "image/string_area_layout.h"

namespace kestrix::image {
namespace {

namespace layout = string_area;

constexpr std::uint8_t DescriptorLength = 0x1A;
constexpr std::uint8_t StringDescriptorType = 0x03;
constexpr std::size_t DescriptorSerialStride = 2;

[[nodiscard]] bool Inside(std::span<const std::uint8_t> image, std::uint64_t offset,
                          std::uint64_t span) {
    // Compares offset with size first, so that size minus offset cannot underflow; a row ending
    // exactly at the image end passes, e.g. offset 4094 with span 2 in a 4096-byte image.
    return offset <= image.size() && span <= image.size() - offset;
}

// Reads `N` bytes, every `stride`-th one, from image offset `offset`.
template <std::size_t N>
[[nodiscard]] AreaField<N> ReadRow(std::span<const std::uint8_t> image, std::uint64_t offset,
                                   std::size_t stride = 1) {
    AreaField<N> field;
    field.offset = offset;
    // The span runs from the first taken byte to the last, so 12 characters at stride 2 cover 23
    // bytes, not 24.
    if (!Inside(image, offset, (N - 1) * stride + 1)) {
        field.presence = FieldPresence::OutsideImage;
        return field;
    }
    for (std::size_t i = 0; i < N; ++i)
        field.bytes[i] = image[static_cast<std::size_t>(offset) + i * stride];
    field.presence = FieldPresence::Read;
    return field;
}

}  // namespace

std::optional<StringAreaFields> ReadStringArea(std::span<const std::uint8_t> image,
                                               const StringAddressRecord& record,
                                               RowSelection selection) {
    // Both the kind and the format byte are needed, so an empty or one-byte image gives nothing.
    if (image.size() <= layout::FormatByteOffset) return std::nullopt;
    StringAreaFields area;
    area.kind = image[layout::KindByteOffset];
    area.format = image[layout::FormatByteOffset];
    area.imageCase = ClassifyImage(area.kind, area.format);
    area.headerLength = HeaderLengthOf(area.imageCase);
    area.start = std::uint64_t{area.headerLength} + record.stringAreaOffset;
    // With a 2-byte header and the record 0x100, 3, 26, start is 0x102 and the serial slot is
    // 0x102 + 78 = 0x150.
    area.serialSlot =
        area.start + std::uint64_t{record.serialFactorA} * std::uint64_t{record.serialFactorB};

    // Every reads all rows. Otherwise the full row set follows TakesFullStringArea, length bytes
    // need a long header with kind 1 or 2, settings need the compact kind-four case or long-header
    // kind 6, and the descriptor is read in any case but NothingPlaced.
    const bool every = selection == RowSelection::Every;
    const bool fullArea = every || TakesFullStringArea(area.imageCase);
    const bool longHeader = area.imageCase == PersonalisationCase::LongHeader;
    const bool lengthBytes = every || (longHeader && (area.kind == 1 || area.kind == 2));
    const bool settings = every || area.imageCase == PersonalisationCase::CompactKindFour ||
                          (longHeader && area.kind == 6);
    const bool descriptor = every || area.imageCase != PersonalisationCase::NothingPlaced;

    const std::uint64_t s = area.start;
    if (fullArea) {
        area.vendorId = ReadRow<2>(image, s + layout::VendorIdOffset);
        area.productId = ReadRow<2>(image, s + layout::ProductIdOffset);
        area.manufacturer = ReadRow<24>(image, s + layout::ManufacturerOffset);
        area.product = ReadRow<24>(image, s + layout::ProductOffset);
        area.deviceTxtSerial = ReadRow<SerialLength>(image, s + layout::DeviceTxtSerialOffset,
                                                     layout::DeviceTxtSerialStride);
        area.inquiryRevision = ReadRow<4>(image, s + layout::InquiryRevisionOffset);
        area.inquiryVendor = ReadRow<8>(image, s + layout::InquiryVendorOffset);
        area.inquiryProduct = ReadRow<16>(image, s + layout::InquiryProductOffset);
    }
    if (fullArea && lengthBytes) {
        area.manufacturerLength = ReadRow<1>(image, s + layout::ManufacturerLengthOffset);
        area.productLength = ReadRow<1>(image, s + layout::ProductLengthOffset);
    }
    if (fullArea && settings)
        area.deviceSetting = ReadRow<DeviceSettingSize>(image, s + layout::DeviceSettingOffset);
    if (descriptor) area.serialDescriptor = ReadRow<SerialDescriptorSize>(image, area.serialSlot);
    return area;
}

std::uint16_t Le16Of(const AreaField<2>& field) {
    return core::GetLe16(field.bytes, 0);
}

std::optional<SerialText> SerialOfDescriptor(const AreaField<SerialDescriptorSize>& field) {
    // Both the 0x1A length and the 0x03 type must match; characters are then taken from every
    // second byte from byte 2, skipping the UTF-16 high bytes.
    if (!field.IsRead() || field.bytes[0] != DescriptorLength ||
        field.bytes[1] != StringDescriptorType)
        return std::nullopt;
    SerialText serial{};
    for (std::size_t i = 0; i < SerialLength; ++i) {
        serial[i] = static_cast<char>(
            field.bytes[layout::SerialDescriptorFirstCharacter + DescriptorSerialStride * i]);
    }
    return serial;
}

}  // namespace kestrix::image
