/*
 * Produces the text report of a firmware image: its kind, format, length and SHA-256. When a
 * string address file is given, the report adds that file's values and the string area read back
 * from the image. For a coded kind-6 image, the payload is first decoded into a copy so that rows
 * and the BmpMap region are read from decoded bytes. ReportText builds aligned label lines.
 * AreaPrinter prints each row according to its presence and counts the rows lying outside the
 * image, and that count is returned with the text.
 */
#include "image_tool/image_report.h"

#include <algorithm>
#include <vector>

#include "image/bmp_map_block.h"
#include "image/firmware_codec.h"
#include "image/sha256_hex.h"
#include "image/string_area_layout.h"
#include "image/string_area_reader.h"
#include "image_tool/text_format.h"

namespace kestrix::image_tool {
namespace {

namespace layout = image::string_area;
using image::AreaField;
using image::FieldPresence;
using image::PersonalisationCase;

constexpr std::size_t LabelWidth = 24;
// Only the first 8 bytes of a non-blank BmpMap block are shown.
constexpr std::size_t BmpMapPreviewBytes = 8;

class ReportText {
  public:
    void Heading(const std::string& text) { text_ += text + "\n"; }
    void Line(const std::string& label, const std::string& value) {
        std::string line = "  " + label + ":";
        // Pads the indent, label and colon to 24 columns; a longer label is followed by a single
        // space.
        line.resize(std::max(line.size() + 1, LabelWidth), ' ');
        text_ += line + value + "\n";
    }
    [[nodiscard]] const std::string& Text() const { return text_; }

  private:
    std::string text_;
};

[[nodiscard]] bool IsCodedKindSix(std::uint8_t kind, std::uint8_t format) {
    return kind == 6 && format == layout::FormatFE;
}

[[nodiscard]] std::string CaseText(PersonalisationCase imageCase) {
    switch (imageCase) {
        case PersonalisationCase::CompactKindFour:
            return "every row, 2-byte header, no descriptor length bytes";
        case PersonalisationCase::LongHeader:
            return "every row, 6-byte header";
        case PersonalisationCase::NothingPlaced:
            return "nothing is placed in this kind of image";
        case PersonalisationCase::SerialOnly:
            return "serial descriptor only, 2-byte header";
    }
    // Reached only when imageCase holds a value outside the four enumerators.
    return "";
}

// Where a row would lie when it does not fit the image.
template <std::size_t N>
[[nodiscard]] std::string OutsideText(const AreaField<N>& field, std::size_t stride,
                                      std::size_t imageLength) {
    // The row's last byte: 12 serial characters at stride 2 starting at 0x150 end at 0x150 + 22 =
    // 0x166.
    const std::uint64_t last = field.offset + (N - 1) * stride;
    return "outside the image (bytes " + Hex(field.offset) + " to " + Hex(last) +
           ", the image has " + std::to_string(imageLength) + ")";
}

class AreaPrinter {
  public:
    AreaPrinter(ReportText& report, std::size_t imageLength)
        : report_(report), imageLength_(imageLength) {}

    template <std::size_t N, typename Format>
    void Row(const std::string& label, const AreaField<N>& field, Format format,
             std::size_t stride = 1) {
        // NotTaken rows print nothing, so the report lists only the rows the image's case takes.
        switch (field.presence) {
            case FieldPresence::NotTaken:
                return;
            case FieldPresence::OutsideImage:
                // This count is what ReportStringArea returns.
                ++outside_;
                report_.Line(label, OutsideText(field, stride, imageLength_));
                return;
            case FieldPresence::Read:
                report_.Line(label, format(field));
                return;
        }
    }
    [[nodiscard]] std::size_t Outside() const { return outside_; }

  private:
    ReportText& report_;
    std::size_t imageLength_;
    std::size_t outside_ = 0;
};

template <std::size_t N>
[[nodiscard]] std::string QuotedField(const AreaField<N>& field) {
    return Quoted(field.bytes);
}

template <std::size_t N>
[[nodiscard]] std::string HexField(const AreaField<N>& field) {
    return HexBytes(field.bytes);
}

[[nodiscard]] std::string UsbId(const AreaField<2>& field) {
    static constexpr char Digits[] = "0123456789abcdef";
    const std::uint16_t value = image::Le16Of(field);
    std::string text = "0x";
    // Prints four hex digits, high nibble first: the bytes 34 12 read little-endian give 0x1234.
    for (int shift = 12; shift >= 0; shift -= 4) text += Digits[(value >> shift) & 0xF];
    return text;
}

[[nodiscard]] std::string LengthByte(const AreaField<1>& field) {
    // Shows the byte both in hex and in decimal.
    return Hex(field.bytes[0]) + " (" + std::to_string(field.bytes[0]) + ")";
}

[[nodiscard]] std::string Descriptor(const AreaField<image::SerialDescriptorSize>& field) {
    const std::string at = "at " + Hex(field.offset) + ": ";
    if (const auto serial = image::SerialOfDescriptor(field)) {
        const std::vector<std::uint8_t> characters(serial->begin(), serial->end());
        return at + Quoted(characters);
    }
    // A row that was read but fails the 1A 03 check shows its first two bytes instead of
    // characters.
    return at + "no serial descriptor (starts " + HexBytes(std::span(field.bytes).first(2)) +
           ", not 1a 03)";
}

// The bytes whose string area is read: the file itself, or for a coded kind-6 image its header
// followed by the decoded payload.
[[nodiscard]] std::vector<std::uint8_t> ReadableImage(std::span<const std::uint8_t> image,
                                                      const image::StringAddressRecord& record) {
    std::vector<std::uint8_t> bytes(image.begin(), image.end());
    // An image no longer than the coded header has no payload to decode and is returned unchanged.
    if (bytes.size() <= image::CodedHeaderLength) return bytes;
    // Reads the file's payload and writes the decoded bytes into the copy, using the record's
    // plain region.
    image::DecodePayload(image.subspan(image::CodedHeaderLength),
                         std::span(bytes).subspan(image::CodedHeaderLength),
                         {.start = record.stringAreaOffset, .length = record.plainAreaLength});
    return bytes;
}

void ReportBmpMap(ReportText& report, std::span<const std::uint8_t> decoded,
                  const StringAddressFile& adr) {
    const std::string label = "BmpMap block";
    // A file with fewer than all words carries no bmpMapOffset, so the record's value for it is
    // not used.
    if (adr.wordsRead < StringAddressAllWords) {
        report.Line(label, "none (the string address file has no bmpMapOffset)");
        return;
    }
    const std::uint32_t offset = adr.record.bmpMapOffset;
    if (offset == 0) {
        report.Line(label, "none (bmpMapOffset 0)");
        return;
    }
    if (KeptBmpMapOffset(offset) == 0) {
        report.Line(label, "none (bmpMapOffset " + Hex(offset) + " lies outside " +
                               Hex(MinBmpMapOffset) + " to " + Hex(MaxBmpMapOffset) + ")");
        return;
    }
    // Keeps an image shorter than the coded header from wrapping the subtraction; its payload
    // length counts as 0.
    const std::uint64_t payloadLength =
        decoded.size() > image::CodedHeaderLength ? decoded.size() - image::CodedHeaderLength : 0;
    const std::uint64_t end = std::uint64_t{offset} + image::BmpMapBlockSize;
    const std::string region = "payload " + Hex(offset) + " to " + Hex(end - 1);
    if (end > payloadLength) {
        report.Line(label, region + ", past the end of the " + std::to_string(payloadLength) +
                               "-byte payload: no room");
        return;
    }
    // The check above keeps this slice inside the decoded bytes.
    const auto block = decoded.subspan(image::CodedHeaderLength + offset, image::BmpMapBlockSize);
    // Blank means every decoded byte of the block is zero.
    const bool blank = std::all_of(block.begin(), block.end(), [](auto b) { return b == 0; });
    report.Line(label, region + ", inside the payload; decoded: " +
                           (blank ? std::string("blank (all zero)")
                                  : "starts " + HexBytes(block.first(BmpMapPreviewBytes))));
}

std::size_t ReportStringArea(ReportText& report, std::span<const std::uint8_t> image,
                             const NamedStringAddressFile& adr) {
    const image::StringAddressRecord& record = adr.file.record;
    // The only caller reaches here only for images of at least two bytes, so both reads are in
    // range.
    const std::uint8_t kind = image[layout::KindByteOffset];
    const std::uint8_t format = image[layout::FormatByteOffset];
    const bool coded = IsCodedKindSix(kind, format);
    // Only coded images are decoded; all others are read from an unchanged copy of the file.
    const std::vector<std::uint8_t> readable =
        coded ? ReadableImage(image, record)
              : std::vector<std::uint8_t>(image.begin(), image.end());
    const auto area = image::ReadStringArea(readable, record, image::RowSelection::TakenByKind);
    // ReadStringArea returns nothing only for images under two bytes; no rows are counted then.
    if (!area) return 0;

    report.Heading("string area (" + CaseText(area->imageCase) + ")");
    if (coded) {
        const std::uint64_t plainEnd =
            std::uint64_t{record.stringAreaOffset} + record.plainAreaLength;
        report.Line("payload", record.plainAreaLength == 0
                                   ? "coded, no plain region; decoded for reading"
                                   : "coded, plain region " + Hex(record.stringAreaOffset) +
                                         " to " + Hex(plainEnd - 1) + "; decoded for reading");
    }
    // NothingPlaced images stop after the heading, with no rows and an outside count of 0.
    if (area->imageCase == PersonalisationCase::NothingPlaced) return 0;
    report.Line("start", Hex(area->start));

    // The readable copy has the file's length, so outside messages give the file's size.
    AreaPrinter rows(report, readable.size());
    rows.Row("VID", area->vendorId, UsbId);
    rows.Row("PID", area->productId, UsbId);
    rows.Row("manufacturer length", area->manufacturerLength, LengthByte);
    rows.Row("manufacturer", area->manufacturer, QuotedField<24>);
    rows.Row("product length", area->productLength, LengthByte);
    rows.Row("product", area->product, QuotedField<24>);
    rows.Row("serial characters", area->deviceTxtSerial, QuotedField<image::SerialLength>,
             layout::DeviceTxtSerialStride);
    rows.Row("serial descriptor", area->serialDescriptor, Descriptor);
    rows.Row("inquiry vendor", area->inquiryVendor, QuotedField<8>);
    rows.Row("inquiry product", area->inquiryProduct, QuotedField<16>);
    rows.Row("inquiry revision", area->inquiryRevision, QuotedField<4>);
    rows.Row("device settings", area->deviceSetting, HexField<image::DeviceSettingSize>);
    // Only coded images have a BmpMap region to report.
    if (coded) ReportBmpMap(report, readable, adr.file);
    return rows.Outside();
}

}  // namespace

ImageReport FormatImageReport(const std::string& imageName, std::span<const std::uint8_t> image,
                              const std::optional<NamedStringAddressFile>& adr) {
    ReportText report;
    report.Heading("image " + imageName);
    // Byte 0 is read without a check, so the image must hold at least one byte; the format line
    // handles a one-byte image.
    report.Line("kind", std::to_string(image[layout::KindByteOffset]));
    report.Line("format", image.size() > layout::FormatByteOffset
                              ? Hex(image[layout::FormatByteOffset])
                              : "missing (the image has 1 byte)");
    report.Line("length", std::to_string(image.size()) + " bytes");
    // The digest covers the file as given, not the decoded payload.
    report.Line("sha256", image::Sha256Hex(image));

    std::size_t outside = 0;
    if (adr) {
        const image::StringAddressRecord& record = adr->file.record;
        const std::size_t words = adr->file.wordsRead;
        report.Heading("string address file " + adr->name);
        report.Line("stringAreaOffset", Hex(record.stringAreaOffset));
        report.Line("serialFactorA", std::to_string(record.serialFactorA));
        report.Line("serialFactorB", std::to_string(record.serialFactorB));
        // plainAreaLength and bmpMapOffset are printed only when the file holds their words, the
        // fourth and the fifth.
        if (words > 3) report.Line("plainAreaLength", Hex(record.plainAreaLength));
        if (words > 4) report.Line("bmpMapOffset", Hex(record.bmpMapOffset));
        // The string area needs both the kind and the format byte, so a one-byte image gets no
        // area section.
        if (image.size() > layout::FormatByteOffset)
            outside = ReportStringArea(report, image, *adr);
    }
    // rowsOutside stays 0 when there is no string address file.
    return {.text = report.Text(), .rowsOutside = outside};
}

}  // namespace kestrix::image_tool
