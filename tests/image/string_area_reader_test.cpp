/*
 * Tests ReadStringArea, which places a string area in a firmware image from the kind and format
 * bytes at its start and a StringAddressRecord, then reads rows at fixed offsets inside it. One
 * test checks, for each kind and format, which rows RowSelection::TakenByKind reads and that
 * RowSelection::Every reads them all. Another checks row offsets and serial descriptor decoding.
 * The last checks rows that reach past the image, with offsets large enough to need 64-bit
 * arithmetic.
 */
#include "image/string_area_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kestrix::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills a length-byte image with the pattern i * 7 (mod 256), so rows read varied bytes, then
// stores the kind and format in bytes 0 and 1; length must be at least 2.
[[nodiscard]] Bytes Image(std::uint8_t kind, std::uint8_t format, std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    bytes[0] = kind;
    bytes[1] = format;
    return bytes;
}

// One expected outcome per kind and format. For example, kind 1 with 0xFE has a 6-byte header, so
// start is 6 + 0x20 = 0x26; kinds with a 2-byte header start at 0x22.
struct RowsCase {
    std::uint8_t kind;
    std::uint8_t format;
    std::uint64_t start;  // header length + stringAreaOffset 0x20
    bool fullArea;        // ids, strings, serial characters, inquiry fields
    bool lengthBytes;
    bool settings;
    bool descriptor;
};

// Which rows each kind takes, and where its string area starts.
const RowsCase RowsCases[] = {
    {1, 0xFE, 0x26, true, true, false, true},    {2, 0xFE, 0x26, true, true, false, true},
    {5, 0xFE, 0x26, true, false, false, true},   {6, 0xFE, 0x26, true, false, true, true},
    {4, 0xFC, 0x22, true, false, true, true},    {3, 0xFE, 0x22, false, false, false, false},
    {7, 0xFE, 0x22, false, false, false, false}, {8, 0xFE, 0x22, false, false, false, false},
    {9, 0xFE, 0x22, false, false, false, false}, {0, 0xFE, 0x22, false, false, false, true},
    {4, 0xFE, 0x22, false, false, false, true},  {6, 0xFC, 0x22, false, false, false, true},
};

TEST(StringAreaReader, TakesTheRowsOfTheImageKind) {
    const StringAddressRecord record{
        .stringAreaOffset = 0x20, .serialFactorA = 3, .serialFactorB = 26};
    for (const RowsCase& c : RowsCases) {
        SCOPED_TRACE(testing::Message() << int{c.kind} << "/" << std::hex << int{c.format});
        const Bytes image = Image(c.kind, c.format, 1024);
        const auto area = ReadStringArea(image, record, RowSelection::TakenByKind);
        ASSERT_TRUE(area);
        EXPECT_EQ(area->start, c.start);
        // The serial slot sits serialFactorA x serialFactorB = 3 x 26 = 78 bytes after the start
        // of the string area.
        EXPECT_EQ(area->serialSlot, c.start + 78);
        EXPECT_EQ(area->vendorId.IsRead(), c.fullArea);
        EXPECT_EQ(area->inquiryProduct.IsRead(), c.fullArea);
        EXPECT_EQ(area->deviceTxtSerial.IsRead(), c.fullArea);
        EXPECT_EQ(area->manufacturerLength.IsRead(), c.lengthBytes);
        EXPECT_EQ(area->deviceSetting.IsRead(), c.settings);
        EXPECT_EQ(area->serialDescriptor.IsRead(), c.descriptor);

        // Every row, wherever the header rule puts the string area.
        const auto every = ReadStringArea(image, record, RowSelection::Every);
        ASSERT_TRUE(every);
        // Every changes which rows are read but not the header length, so start still follows the
        // kind and format.
        EXPECT_EQ(every->start, c.start);
        EXPECT_TRUE(every->vendorId.IsRead() && every->manufacturerLength.IsRead() &&
                    every->deviceSetting.IsRead() && every->serialDescriptor.IsRead());
    }
}

TEST(StringAreaReader, ReadsRowsAtTheirOffsets) {
    Bytes image = Image(1, 0xFE, 512);
    // Kind 1 with format 0xFE has a 6-byte header, and the record below puts the string area 0x10
    // bytes after it.
    const std::uint64_t s = 6 + 0x10;
    image[s + 138] = 0x34;  // vendor id, low byte first
    image[s + 139] = 0x12;
    image[s + 26] = 10;  // manufacturer descriptor length
    // Twelve characters go in every second byte from offset 80; the field read back holds them
    // without the gaps.
    for (std::size_t i = 0; i < 12; ++i) image[s + 80 + 2 * i] = static_cast<std::uint8_t>('A' + i);
    const Bytes descriptor = {0x1A, 0x03, 'S', 0,   'E', 0,   'R', 0,   'I', 0,   'A', 0,   'L',
                              0,    '0',  0,   '0', 0,   '0', 0,   '0', 0,   '0', 0,   '1', 0};
    // The descriptor goes at 8 x 25 = 200, the serial slot for the factors below. 0x1A equals its
    // 26-byte length, 0x03 follows, then twelve UTF-16LE characters.
    std::copy(descriptor.begin(), descriptor.end(), image.begin() + s + 200);

    const auto area =
        ReadStringArea(image, {.stringAreaOffset = 0x10, .serialFactorA = 8, .serialFactorB = 25},
                       RowSelection::TakenByKind);
    ASSERT_TRUE(area);
    EXPECT_EQ(Le16Of(area->vendorId), 0x1234);
    EXPECT_EQ(area->manufacturerLength.bytes[0], 10);
    EXPECT_EQ(std::string(area->deviceTxtSerial.bytes.begin(), area->deviceTxtSerial.bytes.end()),
              "ABCDEFGHIJKL");
    const auto serial = SerialOfDescriptor(area->serialDescriptor);
    ASSERT_TRUE(serial);
    EXPECT_EQ(std::string(serial->begin(), serial->end()), "SERIAL000001");
    // The serial characters are no descriptor: they lack the 1A 03 header.
    AreaField<SerialDescriptorSize> plain;
    plain.presence = FieldPresence::Read;
    EXPECT_FALSE(SerialOfDescriptor(plain));
}

TEST(StringAreaReader, RowsPastTheImageAreOutsideAndNeverWrap) {
    const Bytes image = Image(4, 0xFC, 270);
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    // The string area starts at 2 + 0x60 = 98: the manufacturer (at 28) fits the 270-byte
    // image, the inquiry product (at 164 .. 179, image bytes 262 .. 277) and the device
    // settings (at 182) do not.
    auto area = ReadStringArea(image, {.stringAreaOffset = 0x60}, RowSelection::TakenByKind);
    ASSERT_TRUE(area);
    EXPECT_TRUE(area->manufacturer.IsRead());
    EXPECT_EQ(area->inquiryProduct.presence, FieldPresence::OutsideImage);
    // An outside row still reports its offset, as an absolute image offset: 98 + 164 = 262.
    EXPECT_EQ(area->inquiryProduct.offset, 98u + 164u);
    EXPECT_EQ(area->deviceSetting.presence, FieldPresence::OutsideImage);

    area =
        ReadStringArea(image, {.stringAreaOffset = max, .serialFactorA = max, .serialFactorB = max},
                       RowSelection::Every);
    ASSERT_TRUE(area);
    // The slot is start + A x B, computed in 64 bits: 2 + max + max x max. This lies far past the
    // 270-byte image and does not wrap to a small value.
    EXPECT_EQ(area->serialSlot, 2 + std::uint64_t{max} + std::uint64_t{max} * max);
    EXPECT_EQ(area->vendorId.presence, FieldPresence::OutsideImage);
    EXPECT_EQ(area->serialDescriptor.presence, FieldPresence::OutsideImage);

    // Too short to hold the kind and format bytes.
    EXPECT_FALSE(ReadStringArea(Bytes{4}, {}, RowSelection::Every));
    // Two bytes, just the kind and the format, are enough for a result.
    EXPECT_TRUE(ReadStringArea(Bytes{4, 0xFC}, {}, RowSelection::Every));
}

}  // namespace
}  // namespace kestrix::image
