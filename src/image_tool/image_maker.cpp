/*
 * Builds synthetic firmware images from a recipe. Each has a repeating text body naming the kind
 * and format, the kind and format bytes, an optional long-header tag, and a string area of
 * placeholder rows with a serial descriptor. It comes with the matching string address file.
 * MakeImage first works out the header length, area start and serial slot, then lets CheckRecipe
 * reject layouts that do not fit before any byte is written. PutStringArea and Put index the image
 * directly and rely on that check. Coded images are then encoded around their plain region and may
 * get a BmpMap file.
 */
#include "image_tool/image_maker.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/byte_order.h"
#include "image/bmp_map_block.h"
#include "image/device_config.h"
#include "image/firmware_codec.h"
#include "image/firmware_image.h"
#include "image/personalisation_case.h"
#include "image/serial_descriptor.h"
#include "image/string_area_layout.h"
#include "image_tool/string_address_file.h"
#include "image_tool/text_format.h"

namespace kestrix::image_tool {
namespace {

namespace layout = image::string_area;

// Rows end with the device settings; the serial descriptor may lie further on.
constexpr std::uint64_t StringAreaRowsLength =
    layout::DeviceSettingOffset + image::DeviceSettingSize;
constexpr std::uint8_t StringDescriptorType = 0x03;
constexpr std::uint8_t SerialDescriptorLength = 0x1A;
// Bytes 2 to 5 of a long header.
constexpr char LongHeaderTag[] = "KX01";
constexpr char BmpMapText[] = "Kestrix BmpMap block ";

// For kind 1 and format 0xFE this gives "Kestrix test image 1/fe ", which is repeated through the
// body.
[[nodiscard]] std::string KindText(const ImageRecipe& recipe) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text = "Kestrix test image ";
    text += std::to_string(recipe.kind) + "/";
    text += Digits[recipe.format >> 4];
    text += Digits[recipe.format & 0xF];
    return text + " ";
}

// Writes exactly `width` bytes: longer text is cut off and shorter text is padded with `pad`.
void Put(std::span<std::uint8_t> bytes, std::uint64_t offset, const std::string& text,
         std::size_t width, char pad) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
}

void PutUsbString(std::span<std::uint8_t> bytes, std::uint64_t start, std::size_t lengthOffset,
                  std::size_t textOffset, const std::string& text) {
    // The descriptor length counts two bytes per character plus the two leading bytes, so
    // "PLACEHOLDER MAKER" (17 characters) gives 36.
    bytes[start + lengthOffset] = static_cast<std::uint8_t>((text.size() + 1) * 2);
    bytes[start + lengthOffset + 1] = StringDescriptorType;
    Put(bytes, start + textOffset, text, layout::UsbStringSize, ' ');
}

// The placeholder identity in every row, then the placeholder serial descriptor, written last
// as the personalisation writes it.
void PutStringArea(std::span<std::uint8_t> bytes, std::uint64_t start, std::uint64_t serialSlot) {
    // Zeroes everything from the area start to the end of the device settings, so the gaps between
    // rows and the settings row hold zeros rather than body text.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), StringAreaRowsLength, 0);
    PutUsbString(bytes, start, layout::ManufacturerLengthOffset, layout::ManufacturerOffset,
                 PlaceholderManufacturer);
    PutUsbString(bytes, start, layout::ProductLengthOffset, layout::ProductOffset,
                 PlaceholderProduct);
    for (std::size_t i = 0; i < image::SerialLength; ++i) {
        bytes[start + layout::DeviceTxtSerialOffset + i * layout::DeviceTxtSerialStride] =
            static_cast<std::uint8_t>(PlaceholderSerial[i]);
    }
    core::PutLe16(bytes, start + layout::VendorIdOffset, 0);
    core::PutLe16(bytes, start + layout::ProductIdOffset, 0);
    Put(bytes, start + layout::InquiryRevisionOffset, PlaceholderInquiryRevision,
        layout::InquiryRevisionSize, ' ');
    Put(bytes, start + layout::InquiryVendorOffset, PlaceholderInquiryVendor,
        layout::InquiryVendorSize, ' ');
    Put(bytes, start + layout::InquiryProductOffset, PlaceholderInquiryProduct,
        layout::InquiryProductSize, ' ');

    // Because the descriptor is written after the rows, its bytes win wherever the serial slot
    // overlaps a row.
    bytes[serialSlot] = SerialDescriptorLength;
    bytes[serialSlot + 1] = StringDescriptorType;
    for (std::size_t i = 0; i < image::SerialLength; ++i) {
        bytes[serialSlot + layout::SerialDescriptorFirstCharacter + 2 * i] =
            static_cast<std::uint8_t>(PlaceholderSerial[i]);
        // Each character takes a UTF-16LE unit with a zero high byte, which matches the length
        // byte: 2 + 12 × 2 = 26.
        bytes[serialSlot + layout::SerialDescriptorFirstCharacter + 2 * i + 1] = 0;
    }
}

// The BmpMap file is BmpMapText repeated to BmpMapBlockSize bytes, without the text's terminating
// zero.
[[nodiscard]] std::vector<std::uint8_t> MakeBmpMapBlock() {
    std::vector<std::uint8_t> block(image::BmpMapBlockSize);
    const std::size_t textLength = sizeof BmpMapText - 1;
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(BmpMapText[i % textLength]);
    return block;
}

// Why the recipe cannot be made, or nothing.
[[nodiscard]] std::optional<std::string> CheckRecipe(const ImageRecipe& recipe, std::uint64_t start,
                                                     std::uint64_t areaEnd) {
    const image::StringAddressRecord& record = recipe.record;
    // Bytes 0 and 1 hold the kind and format, so an image needs at least two bytes.
    if (recipe.length < 2 || recipe.length > image::FirmwareImageCapacity)
        return "the length must be 2 to " + std::to_string(image::FirmwareImageCapacity);
    // areaEnd covers both the rows and the serial descriptor, whichever ends later, so passing
    // this check keeps every write of PutStringArea inside the image.
    if (areaEnd > recipe.length) {
        return "the string area (image bytes " + Hex(start) + " to " + Hex(areaEnd - 1) +
               ", serial descriptor included) does not fit a " + std::to_string(recipe.length) +
               "-byte image";
    }
    if (!IsCodedImage(recipe.kind, recipe.format)) return std::nullopt;

    // Record offsets for the plain region and BmpMap count from the end of the coded header, so
    // they are measured against the payload length.
    const std::uint64_t payloadLength = recipe.length - image::CodedHeaderLength;
    const std::uint64_t areaLength = areaEnd - start;
    const std::uint64_t plainEnd = std::uint64_t{record.stringAreaOffset} + record.plainAreaLength;
    // The plain region starts at the string area's payload offset and must be at least as long as
    // the whole area, serial descriptor included, so that no row is coded.
    if (record.plainAreaLength < areaLength || plainEnd > payloadLength) {
        return "the plain region (payload " + Hex(record.stringAreaOffset) + ", " +
               Hex(record.plainAreaLength) + " bytes) must hold the " + std::to_string(areaLength) +
               "-byte string area and end inside the " + std::to_string(payloadLength) +
               "-byte payload";
    }
    if (record.bmpMapOffset == 0) return std::nullopt;
    const std::uint64_t blockEnd = std::uint64_t{record.bmpMapOffset} + image::BmpMapBlockSize;
    if (KeptBmpMapOffset(record.bmpMapOffset) == 0) {
        return "the BmpMap offset must be 0 (none) or " + Hex(MinBmpMapOffset) + " to " +
               Hex(MaxBmpMapOffset);
    }
    if (blockEnd > payloadLength)
        return "the BmpMap block (payload " + Hex(record.bmpMapOffset) + " to " +
               Hex(blockEnd - 1) + ") must end inside the " + std::to_string(payloadLength) +
               "-byte payload";
    // The half-open ranges of the block and the plain region overlap exactly when each starts
    // before the other ends.
    if (record.bmpMapOffset < plainEnd && blockEnd > record.stringAreaOffset)
        return "the BmpMap block must not overlap the plain region";
    return std::nullopt;
}

}  // namespace

bool IsCodedImage(std::uint8_t kind, std::uint8_t format) {
    return kind == 6 && format == layout::FormatFE;
}

MakeResult MakeImage(const ImageRecipe& recipe) {
    const bool coded = IsCodedImage(recipe.kind, recipe.format);
    image::StringAddressRecord record = recipe.record;
    // Only coded images use the plain region and the BmpMap offset, so both are cleared for other
    // images and never cause a refusal in CheckRecipe.
    if (!coded) {
        record.plainAreaLength = 0;
        record.bmpMapOffset = 0;
    }
    const std::uint32_t header =
        image::HeaderLengthOf(image::ClassifyImage(recipe.kind, recipe.format));
    const std::uint64_t start = std::uint64_t{header} + record.stringAreaOffset;
    const std::uint64_t serialSlot =
        start + std::uint64_t{record.serialFactorA} * std::uint64_t{record.serialFactorB};
    // Factors A × B can place the descriptor past the rows, so the area ends at whichever of the
    // two ends later.
    const std::uint64_t areaEnd =
        std::max(start + StringAreaRowsLength, serialSlot + image::SerialDescriptorSize);
    if (auto error = CheckRecipe({.kind = recipe.kind,
                                  .format = recipe.format,
                                  .length = recipe.length,
                                  .record = record},
                                 start, areaEnd))
        return {.made = std::nullopt, .error = error};

    MadeImage made;
    std::vector<std::uint8_t>& bytes = made.image;
    bytes.resize(recipe.length);
    const std::string body = KindText(recipe);
    for (std::size_t i = header; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(body[(i - header) % body.size()]);
    bytes[layout::KindByteOffset] = recipe.kind;
    bytes[layout::FormatByteOffset] = recipe.format;
    // Only the four tag characters go into bytes 2 to 5; the tag's terminating zero is not copied.
    if (header == layout::LongHeaderLength)
        std::memcpy(bytes.data() + layout::ShortHeaderLength, LongHeaderTag, 4);
    PutStringArea(bytes, start, serialSlot);

    if (coded) {
        // The BmpMap region stays blank: the programming tool fills it from the BmpMap file.
        const std::span<std::uint8_t> payload = std::span(bytes).subspan(image::CodedHeaderLength);
        if (record.bmpMapOffset != 0)
            std::fill_n(payload.begin() + record.bmpMapOffset, image::BmpMapBlockSize, 0);
        // The plain copy keeps the source bytes apart from the output span, which is the payload
        // itself.
        const std::vector<std::uint8_t> plain(payload.begin(), payload.end());
        image::EncodePayload(plain, payload,
                             {.start = record.stringAreaOffset, .length = record.plainAreaLength});
        if (record.bmpMapOffset != 0) made.bmpMapFile = MakeBmpMapBlock();
    }
    // Coded images get a five-word file that also carries plainAreaLength and bmpMapOffset; all
    // other images get three words.
    made.stringAddressFile = EncodeStringAddressFile(
        record, coded ? StringAddressWords::Five : StringAddressWords::Three);
    return {.made = std::move(made), .error = std::nullopt};
}

std::vector<std::uint8_t> MakeMsRom(std::uint32_t length) {
    static constexpr std::string_view Body = "Memory Stick ROM code (synthetic) ";
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(Body[i % Body.size()]);
    return bytes;
}

}  // namespace kestrix::image_tool
