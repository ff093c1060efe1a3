/*
 * Checks how PersonaliseImage writes DEVICE.TXT settings and a generated serial descriptor into a
 * firmware image, and how CheckPersonalisation refuses any write that would land outside the
 * image. Each test builds an image whose bytes all have the high bit set, a DeviceConfig holding a
 * chosen set of fields, and a StringAddressRecord giving the string area offset and the two serial
 * factors. It then computes the expected buffer by applying offset-and-bytes patches to a copy of
 * the file. Placement cases need the check to accept before personalising; refusal cases run the
 * check alone with images one byte too short or just long enough for each row. Out-of-range cases
 * call PersonaliseImage directly and need the buffer left as it was, and the re-code cases show a
 * kind 6 image re-coded with a BmpMap block before its rows are written.
 */
#include "image/personalise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "image/firmware_codec.h"

namespace kestrix::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every byte of the test images has its high bit set, so no written character, id or length
// can be mistaken for the file's own content.
[[nodiscard]] std::uint8_t FileByte(std::size_t offset) {
    // The multiplier 37 is odd, so offsets 0 to 127 give 128 different values; offset 1 gives 0x80
    // | 37 = 0xA5, and the pattern repeats every 128 bytes.
    return static_cast<std::uint8_t>(0x80 | (offset * 37 % 128));
}

// Fills the whole buffer, not just the first length bytes, so bytes past the image's length can be
// checked to stay untouched; the first two bytes then take the kind and the format, which choose
// the layout in the cases below.
[[nodiscard]] FirmwareImage MakeImage(std::uint8_t kind, std::uint8_t format,
                                      std::uint32_t length) {
    FirmwareImage image;
    for (std::size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = FileByte(i);
    image.bytes[0] = kind;
    image.bytes[1] = format;
    image.length = length;
    return image;
}

// Copies the characters without the terminating zero, so Text("1.00") is four bytes.
[[nodiscard]] Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

// Padded("ACME", 24) is the four letters followed by 20 blanks, the form every written USB string
// row takes.
[[nodiscard]] Bytes Padded(const char* text, std::size_t size) {
    Bytes bytes = Text(text);
    bytes.resize(size, ' ');
    return bytes;
}

// The whole field is set to pad first, so every byte after the text holds pad; the text goes in
// without its terminating zero.
template <std::size_t N>
void SetText(std::array<std::uint8_t, N>& field, const char* text, std::uint8_t pad) {
    field.fill(pad);
    std::memcpy(field.data(), text, std::strlen(text));
}

// A generated serial number as its descriptor: 1A 03, then the characters as UTF-16LE.
[[nodiscard]] SerialDescriptor MakeDescriptor(const char* serial) {
    // Zero-initialised, so the high byte of each UTF-16LE character stays 0; 0x1A is 26, the
    // descriptor size the refusal messages below give.
    SerialDescriptor descriptor{};
    descriptor[0] = 0x1A;
    descriptor[1] = 0x03;
    // Only the low byte of each character is set, at 2 + 2i; serial must hold at least
    // SerialLength characters.
    for (std::size_t i = 0; i < SerialLength; ++i) descriptor[2 + 2 * i] = serial[i];
    return descriptor;
}

// The descriptor nearly every case passes; its characters are all below 0x80, so each written byte
// differs from the file byte it replaces.
const SerialDescriptor Generated = MakeDescriptor("K0501A000042");

[[nodiscard]] Bytes DescriptorBytes(const SerialDescriptor& descriptor) {
    return Bytes(descriptor.begin(), descriptor.end());
}

// The DEVICE.TXT serial as the image receives it in the string area: one character every
// second byte, the bytes between keeping the file's values.
[[nodiscard]] std::vector<std::pair<std::size_t, Bytes>> SpreadSerial(std::size_t offset,
                                                                      const char* serial) {
    // One single-byte patch per character, at offset, offset + 2 and so on, so with 12 characters
    // the last lands at offset + 22 and the run spans the 23 bytes the refusal messages name.
    std::vector<std::pair<std::size_t, Bytes>> patches;
    for (std::size_t i = 0; i < SerialLength; ++i) {
        patches.push_back({offset + 2 * i, {static_cast<std::uint8_t>(serial[i])}});
    }
    return patches;
}

// Bit flags naming which DeviceConfig fields MakeConfig fills; a case ORs them together, and a bit
// left out leaves that field unset in the config.
enum Field : unsigned {
    Vid = 1u << 0,
    Pid = 1u << 1,
    Manufacturer = 1u << 2,
    Product = 1u << 3,
    DeviceTxtSerial = 1u << 4,
    InquiryVendor = 1u << 5,
    InquiryProduct = 1u << 6,
    InquiryRevision = 1u << 7,
    DeviceSetting = 1u << 8,
};
// The nine bits 0 to 8, one per enumerator above.
constexpr unsigned AllFields = 0x1FF;

const char* const DeviceTxtSerialText = "SN0123456789";

// A DeviceConfig as the reader leaves it, holding the chosen fields.
[[nodiscard]] DeviceConfig MakeConfig(unsigned fields) {
    // Each chosen field gets a value plus the flag or length that marks it as given; a default
    // DeviceConfig stands for a DEVICE.TXT that set nothing.
    DeviceConfig config;
    if (fields & Vid) {
        config.vid = 0x1234;
        config.vidActive = true;
    }
    if (fields & Pid) {
        config.pid = 0xABCD;
        config.pidActive = true;
    }
    if (fields & Manufacturer) {
        // The lengths 4 and 6 count the letters without padding; the written length byte is
        // (length + 1) x 2, so 10 for ACME and 14 for Reader.
        SetText(config.manufacturer, "ACME", ' ');
        config.manufacturerLength = 4;
    }
    if (fields & Product) {
        SetText(config.product, "Reader", ' ');
        config.productLength = 6;
    }
    if (fields & DeviceTxtSerial) {
        // Padded with zeros rather than blanks; its characters are later spread one every second
        // byte.
        SetText(config.serial, DeviceTxtSerialText, 0);
        config.serialGiven = true;
    }
    if (fields & InquiryVendor) {
        SetText(config.inquiryVendor, "ACME", ' ');
        config.inquiryVendorGiven = true;
    }
    if (fields & InquiryProduct) {
        SetText(config.inquiryProduct, "Multi Reader", ' ');
        config.inquiryProductGiven = true;
    }
    if (fields & InquiryRevision) {
        SetText(config.inquiryRevision, "1.00", ' ');
        config.inquiryRevisionGiven = true;
    }
    if (fields & DeviceSetting) {
        // Values from 0x40 upward stay below 0x80, so each written setting byte differs from the
        // file byte it replaces.
        for (std::size_t i = 0; i < config.deviceSetting.size(); ++i) {
            config.deviceSetting[i] = static_cast<std::uint8_t>(0x40 + i);
        }
        config.deviceSettingGiven = true;
    }
    return config;
}

// The device settings exactly as MakeConfig fills them, the bytes a DeviceSettingBlock row is
// expected to hold.
[[nodiscard]] Bytes SettingBytes() {
    const DeviceConfig config = MakeConfig(DeviceSetting);
    return Bytes(config.deviceSetting.begin(), config.deviceSetting.end());
}

// Other record fields keep their defaults; the cases expect the descriptor at the string area
// start plus serialFactorA x serialFactorB, so factors 1 and 300 put it 300 bytes in.
[[nodiscard]] StringAddressRecord MakeRecord(std::uint32_t stringAreaOffset, std::uint32_t factorA,
                                             std::uint32_t factorB) {
    StringAddressRecord record;
    record.stringAreaOffset = stringAreaOffset;
    record.serialFactorA = factorA;
    record.serialFactorB = factorB;
    return record;
}

// The firmware, string address and BmpMap file names, which show up only in refusal messages.
const PersonalisationFileNames Names{"FW01.BIN", "FW01.adr", "BMP01.BIN"};

using Patches = std::vector<std::pair<std::size_t, Bytes>>;

// The whole buffer as the test expects it: the file's bytes with the patches applied in order,
// so a later patch wins where two overlap.
[[nodiscard]] FirmwareImage Expected(FirmwareImage image, const Patches& patches) {
    // Works on its own copy of the image; bytes no patch touches keep the file's values.
    for (const auto& [offset, bytes] : patches) {
        for (std::size_t i = 0; i < bytes.size(); ++i) image.bytes[offset + i] = bytes[i];
    }
    return image;
}

// Takes first by value and appends second after it, keeping the order in which Expected applies
// them.
[[nodiscard]] Patches Concat(Patches first, const Patches& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One placement row: the two header bytes, the record or none, the fields given in DEVICE.TXT, the
// generated descriptor, and the patches expected, listed in the order they must win overlaps.
struct PlacementCase {
    const char* name;
    std::uint8_t kind;
    std::uint8_t format;
    std::optional<StringAddressRecord> record;
    unsigned fields;
    SerialDescriptor descriptor;
    Patches patches;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

// String area start for a 6-byte header (format 0xFE, kinds 1, 2, 5, 6) and for a 2-byte one,
// both with a string area offset of 0x100.
constexpr std::size_t Long = 6 + 0x100;
// Long is 262 and Short 258; each expected offset in a case is one of these starts plus the row's
// offset.
constexpr std::size_t Short = 2 + 0x100;
// A serial slot of 1 x 300 keeps the descriptor clear of every row.
constexpr std::size_t Clear = 300;

// A generated descriptor whose high bytes are not zero, to show that the DEVICE.TXT serial
// replaces only the character bytes.
[[nodiscard]] SerialDescriptor MarkedDescriptor() {
    // Sets the high byte of every character to 0x01.
    SerialDescriptor descriptor = Generated;
    for (std::size_t i = 0; i < SerialLength; ++i) descriptor[3 + 2 * i] = 0x01;
    return descriptor;
}

// The descriptor expected once the DEVICE.TXT serial is applied to MarkedDescriptor: header and
// 0x01 high bytes kept, each low byte taken from SN0123456789.
[[nodiscard]] Bytes MarkedWithDeviceTxtSerial() {
    SerialDescriptor descriptor = MarkedDescriptor();
    for (std::size_t i = 0; i < SerialLength; ++i) {
        descriptor[2 + 2 * i] = static_cast<std::uint8_t>(DeviceTxtSerialText[i]);
    }
    return DescriptorBytes(descriptor);
}

// Kinds 1, 2, 5 and 6 with format 0xFE write rows after a 6-byte header, and kind 4 with 0xFC
// after a 2-byte one; kind 0, kind 2 with 0xFC and kind 4 with 0xFE write only the descriptor
// after a 2-byte header, and kinds 3 and 9 write nothing. With factors 3 and 26 the slot is 78, so
// the descriptor's characters start at 80, the bytes the DEVICE.TXT serial takes.
const PlacementCase PlacementCases[] = {
    {"Kind1VidAndManufacturer",
     1,
     0xFE,
     MakeRecord(0x100, 1, Clear),
     Vid | Manufacturer,
     Generated,
     {
         {Long + 138, {0x34, 0x12}},                  // vendor id 0x1234, low byte first
         {Long + 26, {10}},                           // manufacturer length (4 + 1) x 2
         {Long + 28, Padded("ACME", 24)},             // manufacturer, 20 blanks
         {Long + Clear, DescriptorBytes(Generated)},  // generated serial descriptor
     }},
    {"Kind4CompactLandsFourBytesLowerWithoutLengthByte",
     4,
     0xFC,
     MakeRecord(0x100, 1, Clear),
     Vid | Manufacturer,
     Generated,
     {
         {Short + 138, {0x34, 0x12}},                  // vendor id
         {Short + 28, Padded("ACME", 24)},             // manufacturer, no length byte at 26
         {Short + Clear, DescriptorBytes(Generated)},  // generated serial descriptor
     }},
    {"Kind5TakesNoDeviceSettingBlock",
     5,
     0xFE,
     MakeRecord(0x100, 1, Clear),
     Manufacturer | Product | DeviceSetting,
     Generated,
     {
         {Long + 28, Padded("ACME", 24)},             // manufacturer, no length byte
         {Long + 54, Padded("Reader", 24)},           // product, no length byte
         {Long + Clear, DescriptorBytes(Generated)},  // generated serial descriptor
     }},
    {"Kind6TakesTheDeviceSettingBlock",
     6,
     0xFE,
     MakeRecord(0x100, 1, Clear),
     Manufacturer | Product | DeviceSetting,
     Generated,
     {
         {Long + 28, Padded("ACME", 24)},             // manufacturer, no length byte
         {Long + 54, Padded("Reader", 24)},           // product, no length byte
         {Long + 182, SettingBytes()},                // DeviceSettingBlock
         {Long + Clear, DescriptorBytes(Generated)},  // generated serial descriptor
     }},
    {"Kind2EveryRowWithDeviceTxtSerial", 2, 0xFE, MakeRecord(0x100, 3, 26), AllFields, Generated,
     Concat(
         {
             {Long + 138, {0x34, 0x12}},                // vendor id
             {Long + 140, {0xCD, 0xAB}},                // product id 0xABCD, low byte first
             {Long + 26, {10}},                         // manufacturer length (4 + 1) x 2
             {Long + 28, Padded("ACME", 24)},           // manufacturer
             {Long + 52, {14}},                         // product length (6 + 1) x 2
             {Long + 54, Padded("Reader", 24)},         // product
             {Long + 156, Padded("ACME", 8)},           // inquiry vendor
             {Long + 164, Padded("Multi Reader", 16)},  // inquiry product
             {Long + 148, Text("1.00")},                // inquiry revision
         },
         // DEVICE.TXT serial characters; no descriptor, no DeviceSettingBlock for kind 2.
         SpreadSerial(Long + 80, DeviceTxtSerialText))},
    {"Kind4EveryRowWithDeviceTxtSerial", 4, 0xFC, MakeRecord(0x100, 3, 26), AllFields, Generated,
     Concat(
         {
             {Short + 138, {0x34, 0x12}},                // vendor id
             {Short + 140, {0xCD, 0xAB}},                // product id
             {Short + 28, Padded("ACME", 24)},           // manufacturer, no length byte
             {Short + 54, Padded("Reader", 24)},         // product, no length byte
             {Short + 156, Padded("ACME", 8)},           // inquiry vendor
             {Short + 164, Padded("Multi Reader", 16)},  // inquiry product
             {Short + 148, Text("1.00")},                // inquiry revision
             {Short + 182, SettingBytes()},              // DeviceSettingBlock
         },
         // Bytes 80, 82, ..., 102 take the characters; the descriptor header at 78 and 79 and
         // the bytes between keep the file's values.
         SpreadSerial(Short + 80, DeviceTxtSerialText))},
    {"FactorsThreeTimesTwentySixPlaceTheDescriptorAt78",
     1,
     0xFE,
     MakeRecord(0x100, 3, 26),
     0,
     Generated,
     {
         {Long + 78, DescriptorBytes(Generated)},  // 1A 03, then the serial as UTF-16LE
     }},
    {"DescriptorWinsAnOverlap",
     1,
     0xFE,
     MakeRecord(0x100, 1, 30),
     Manufacturer,
     Generated,
     {
         {Long + 26, {10}},                        // manufacturer length
         {Long + 28, Padded("ACME", 24)},          // manufacturer ...
         {Long + 30, DescriptorBytes(Generated)},  // ... overwritten from 30 by the descriptor
     }},
    {"Kind3PlacesNothing", 3, 0xFE, MakeRecord(0x100, 3, 26), AllFields, Generated, {}},
    {"Kind9PlacesNothing", 9, 0xFE, MakeRecord(0x100, 3, 26), AllFields, Generated, {}},
    {"Kind0OnlyTheDescriptor",
     0,
     0xFE,
     MakeRecord(0x100, 1, Clear),
     AllFields & ~DeviceTxtSerial,
     Generated,
     {
         {Short + Clear, DescriptorBytes(Generated)},  // at 2 + offset + A x B
     }},
    {"Kind0DeviceTxtSerialReplacesTheCharacters",
     0,
     0xFE,
     MakeRecord(0x100, 1, Clear),
     AllFields,
     MarkedDescriptor(),
     {
         // Header 1A 03 and the high bytes from the generated descriptor, characters from
         // DEVICE.TXT.
         {Short + Clear, MarkedWithDeviceTxtSerial()},
     }},
    {"Kind2WithFormatFCOnlyTheDescriptor",
     2,
     0xFC,
     MakeRecord(0x100, 1, Clear),
     AllFields & ~DeviceTxtSerial,
     Generated,
     {
         {Short + Clear, DescriptorBytes(Generated)},  // serial slot after a 2-byte header
     }},
    {"Kind4WithFormatFEOnlyTheDescriptor",
     4,
     0xFE,
     MakeRecord(0x100, 1, Clear),
     AllFields & ~DeviceTxtSerial,
     Generated,
     {
         {Short + Clear, DescriptorBytes(Generated)},  // serial slot after a 2-byte header
     }},
    {"NoRecordPlacesNothing", 1, 0xFE, std::nullopt, AllFields, Generated, {}},
};

// Each PlacementCase runs once, named by its name field.
class PersonaliseImagePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PersonaliseImagePlacement, WritesExactlyTheRowsOfItsCase) {
    const PlacementCase& c = GetParam();
    // A length of 0x1000 leaves room for every row and for a descriptor at slot 300.
    FirmwareImage image = MakeImage(c.kind, c.format, 0x1000);
    // Taken before personalising, from the same file bytes the call starts from.
    const FirmwareImage expected = Expected(image, c.patches);
    const DeviceConfig config = MakeConfig(c.fields);

    // A placement case is only meaningful for inputs the check accepts, so the check must return
    // no message before personalising.
    EXPECT_EQ(CheckPersonalisation(image, c.record, config, BmpMapFile::NotNamed, Names),
              std::nullopt);
    // The BmpMap block is empty and no BmpMap file is named, so only rows and the descriptor may
    // change bytes.
    PersonaliseImage(image, c.record, config, c.descriptor, BmpMapBlock{}, BmpMapFile::NotNamed);

    // Personalising writes bytes in place and leaves the image's length as it was.
    EXPECT_EQ(image.length, 0x1000u);
    // Compares the whole buffer, past the length too; ASSERT stops at the first differing byte and
    // reports its offset.
    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
        ASSERT_EQ(image.bytes[i], expected.bytes[i]) << "at offset " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PersonaliseImagePlacement, ::testing::ValuesIn(PlacementCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Byte i is i x 3 kept to its low eight bits, so 86 x 3 = 258 becomes 2.
[[nodiscard]] BmpMapBlock MakeBmpMapBlock() {
    BmpMapBlock block;
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 3);
    return block;
}

// Whether kind 6 is re-coded depends here on a named BmpMap file and a non-zero bmpMapOffset;
// recoded says whether this case expects the re-code.
struct RecodeCase {
    const char* name;
    std::uint32_t bmpMapOffset;
    BmpMapFile bmpMapFile;
    bool recoded;
};

void PrintTo(const RecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class PersonaliseImageRecode : public ::testing::TestWithParam<RecodeCase> {};

// The block covers the string area, so only a re-code made before the rows are written leaves
// the rows in place.
TEST_P(PersonaliseImageRecode, RecodesKind6BeforeWritingTheRows) {
    const RecodeCase& c = GetParam();
    // String area at 0x200 with serial slot 300, so the descriptor lands at 6 + 0x200 + 300 = 818.
    StringAddressRecord record = MakeRecord(0x200, 1, Clear);
    record.plainAreaLength = 0x300;
    record.bmpMapOffset = c.bmpMapOffset;
    const BmpMapBlock block = MakeBmpMapBlock();
    const DeviceConfig config = MakeConfig(Vid | Manufacturer | DeviceSetting);

    FirmwareImage image = MakeImage(6, 0xFE, 0x1000);
    // The expected buffer starts as a copy and, when a re-code is expected, is re-coded by
    // RecodeWithBmpMap itself, which must report Recoded.
    FirmwareImage expected = image;
    if (c.recoded) {
        ASSERT_EQ(RecodeWithBmpMap(expected, record, block), RecodeResult::Recoded);
    }
    // Rows are applied over the re-coded bytes, so the comparison passes only if PersonaliseImage
    // re-codes first and writes its rows after.
    const std::size_t start = 6 + 0x200;
    expected = Expected(expected, {
                                      {start + 138, {0x34, 0x12}},       // vendor id
                                      {start + 28, Padded("ACME", 24)},  // manufacturer
                                      {start + 182, SettingBytes()},     // DeviceSettingBlock
                                      {start + Clear, DescriptorBytes(Generated)},  // descriptor
                                  });

    // In the NoBmpMapOffset case the file is named but the offset is 0, and the check must still
    // accept.
    EXPECT_EQ(CheckPersonalisation(image, record, config, c.bmpMapFile, Names), std::nullopt);
    // The same block is passed in every case; only the named file and the offset decide whether it
    // is used.
    PersonaliseImage(image, record, config, Generated, block, c.bmpMapFile);

    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
        ASSERT_EQ(image.bytes[i], expected.bytes[i]) << "at offset " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PersonaliseImageRecode,
    ::testing::Values(RecodeCase{"BlockNamedAndPlaced", 0x200, BmpMapFile::Named, true},
                      RecodeCase{"NoBmpMapFileNamed", 0x200, BmpMapFile::NotNamed, false},
                      RecodeCase{"NoBmpMapOffset", 0, BmpMapFile::Named, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything a re-code needs is present, but the image is kind 5.
TEST(PersonaliseImageRecode, OnlyKind6IsRecoded) {
    StringAddressRecord record = MakeRecord(0x200, 1, Clear);
    record.plainAreaLength = 0x300;
    record.bmpMapOffset = 0x200;
    FirmwareImage image = MakeImage(5, 0xFE, 0x1000);
    const FirmwareImage expected =
        Expected(image, {{6 + 0x200 + Clear, DescriptorBytes(Generated)}});  // descriptor only
    // With no DEVICE.TXT fields only the descriptor is written, so any re-code would show as extra
    // changed bytes.
    PersonaliseImage(image, record, MakeConfig(0), Generated, MakeBmpMapBlock(), BmpMapFile::Named);
    EXPECT_EQ(image.bytes, expected.bytes);
}

// The reader pads the strings with blanks, but the written row is padded from the string's
// length whatever the rest of the field holds.
TEST(PersonaliseImage, UsbStringsArePaddedFromTheirLength) {
    DeviceConfig config;
    // Zeros follow ACME and x follows Reader in the fields, yet the expected rows hold blanks from
    // the fifth and seventh byte on.
    SetText(config.manufacturer, "ACME", 0);
    config.manufacturerLength = 4;
    SetText(config.product, "Reader", 'x');
    config.productLength = 6;
    // Kind 5 writes the strings without length bytes.
    FirmwareImage image = MakeImage(5, 0xFE, 0x1000);
    const FirmwareImage expected =
        Expected(image, {
                            {Long + 28, Padded("ACME", 24)},             // manufacturer
                            {Long + 54, Padded("Reader", 24)},           // product
                            {Long + Clear, DescriptorBytes(Generated)},  // descriptor
                        });
    PersonaliseImage(image, MakeRecord(0x100, 1, Clear), config, Generated, BmpMapBlock{},
                     BmpMapFile::NotNamed);
    EXPECT_EQ(image.bytes, expected.bytes);
}

// One check case: the header, the image length, the record, the given fields, whether a BmpMap
// file is named, and the message expected, or none when the check must accept.
struct RefusalCase {
    const char* name;
    std::uint8_t kind;
    std::uint8_t format;
    std::uint32_t length;
    StringAddressRecord record;
    unsigned fields;
    BmpMapFile bmpMapFile;
    std::optional<std::string> message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// The plain area length is 0x300 whatever offset is given.
[[nodiscard]] StringAddressRecord WithBmpMap(StringAddressRecord record, std::uint32_t offset) {
    record.plainAreaLength = 0x300;
    record.bmpMapOffset = offset;
    return record;
}

// Each row is checked with an image one byte too short for it (refused) and one that just holds
// it; the descriptor sits at the string area start, where it always fits.
constexpr std::uint32_t RowStart = 6 + 0x100;

// VendorIdShort puts the vendor id at 262 + 138 = 400 = 0x190 in a 401-byte image, one short of
// the 402 it needs. Offsets are printed at full width, so 0xFFFFFFFF + 6 gives 0x100000005 and
// 0x10000 x 0x10000 + 262 gives 0x100000106, not a wrapped value. The BmpMap block is measured
// against the payload, 4096 - 6 = 4090 bytes: 0xD7A + 640 = 4090 just fits, 0xD7B does not. Kind 0
// is checked only for the descriptor and kind 3 for nothing.
const RefusalCase RefusalCases[] = {
    {"StringAreaPastTheImage", 1, 0xFE, 4096, MakeRecord(0x1000, 0, 0), Vid, BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the string area at offset 0x1006, outside "
     "the 4096-byte image FW01.BIN"},
    {"StringAreaOffsetDoesNotWrap", 1, 0xFE, 4096, MakeRecord(0xFFFFFFFF, 0, 0), Vid,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the string area at offset 0x100000005, "
     "outside the 4096-byte image FW01.BIN"},
    {"VendorIdShort", 1, 0xFE, RowStart + 138 + 1, MakeRecord(0x100, 0, 0), Vid,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 2-byte vendor id at offset 0x190, outside "
     "the 401-byte image FW01.BIN"},
    {"VendorIdFits", 1, 0xFE, RowStart + 138 + 2, MakeRecord(0x100, 0, 0), Vid,
     BmpMapFile::NotNamed, std::nullopt},
    {"ProductIdShort", 1, 0xFE, RowStart + 140 + 1, MakeRecord(0x100, 0, 0), Pid,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 2-byte product id at offset 0x192, "
     "outside the 403-byte image FW01.BIN"},
    {"ProductIdFits", 1, 0xFE, RowStart + 140 + 2, MakeRecord(0x100, 0, 0), Pid,
     BmpMapFile::NotNamed, std::nullopt},
    {"ManufacturerLengthShort", 1, 0xFE, RowStart + 26, MakeRecord(0x100, 0, 0), Manufacturer,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 1-byte manufacturer descriptor length at "
     "offset 0x120, outside the 288-byte image FW01.BIN"},
    {"ManufacturerShort", 1, 0xFE, RowStart + 28 + 23, MakeRecord(0x100, 0, 0), Manufacturer,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 24-byte manufacturer string at offset "
     "0x122, outside the 313-byte image FW01.BIN"},
    {"ManufacturerFits", 1, 0xFE, RowStart + 28 + 24, MakeRecord(0x100, 0, 0), Manufacturer,
     BmpMapFile::NotNamed, std::nullopt},
    {"ProductLengthShort", 2, 0xFE, RowStart + 52, MakeRecord(0x100, 0, 0), Product,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 1-byte product descriptor length at "
     "offset 0x13a, outside the 314-byte image FW01.BIN"},
    {"ProductShort", 2, 0xFE, RowStart + 54 + 23, MakeRecord(0x100, 0, 0), Product,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 24-byte product string at offset 0x13c, "
     "outside the 339-byte image FW01.BIN"},
    {"ProductFits", 2, 0xFE, RowStart + 54 + 24, MakeRecord(0x100, 0, 0), Product,
     BmpMapFile::NotNamed, std::nullopt},
    {"DeviceTxtSerialShort", 1, 0xFE, RowStart + 80 + 22, MakeRecord(0x100, 0, 0), DeviceTxtSerial,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 23-byte DEVICE.TXT serial at offset "
     "0x156, outside the 364-byte image FW01.BIN"},
    {"DeviceTxtSerialFits", 1, 0xFE, RowStart + 80 + 23, MakeRecord(0x100, 0, 0), DeviceTxtSerial,
     BmpMapFile::NotNamed, std::nullopt},
    {"InquiryRevisionShort", 1, 0xFE, RowStart + 148 + 3, MakeRecord(0x100, 0, 0), InquiryRevision,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 4-byte inquiry revision at offset 0x19a, "
     "outside the 413-byte image FW01.BIN"},
    {"InquiryRevisionFits", 1, 0xFE, RowStart + 148 + 4, MakeRecord(0x100, 0, 0), InquiryRevision,
     BmpMapFile::NotNamed, std::nullopt},
    {"InquiryVendorShort", 1, 0xFE, RowStart + 156 + 7, MakeRecord(0x100, 0, 0), InquiryVendor,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 8-byte inquiry vendor at offset 0x1a2, "
     "outside the 425-byte image FW01.BIN"},
    {"InquiryVendorFits", 1, 0xFE, RowStart + 156 + 8, MakeRecord(0x100, 0, 0), InquiryVendor,
     BmpMapFile::NotNamed, std::nullopt},
    {"InquiryProductShort", 1, 0xFE, RowStart + 164 + 15, MakeRecord(0x100, 0, 0), InquiryProduct,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 16-byte inquiry product at offset 0x1aa, "
     "outside the 441-byte image FW01.BIN"},
    {"InquiryProductFits", 1, 0xFE, RowStart + 164 + 16, MakeRecord(0x100, 0, 0), InquiryProduct,
     BmpMapFile::NotNamed, std::nullopt},
    {"DeviceSettingShort", 6, 0xFE, RowStart + 182 + 25, MakeRecord(0x100, 0, 0), DeviceSetting,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 26-byte device settings at offset 0x1bc, "
     "outside the 469-byte image FW01.BIN"},
    {"DeviceSettingFits", 6, 0xFE, RowStart + 182 + 26, MakeRecord(0x100, 0, 0), DeviceSetting,
     BmpMapFile::NotNamed, std::nullopt},
    {"DeviceSettingNotWrittenForKind5", 5, 0xFE, RowStart + 182, MakeRecord(0x100, 0, 0),
     DeviceSetting, BmpMapFile::NotNamed, std::nullopt},
    {"LengthByteNotWrittenForKind5", 5, 0xFE, RowStart + 26, MakeRecord(0x100, 0, 0), Manufacturer,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 24-byte manufacturer string at offset "
     "0x122, outside the 288-byte image FW01.BIN"},
    {"SerialSlotPastTheImage", 1, 0xFE, 4096, MakeRecord(0x100, 0x200, 0xFA),
     AllFields & ~DeviceTxtSerial, BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 26-byte serial descriptor at offset "
     "0x1f506, outside the 4096-byte image FW01.BIN"},
    {"SerialSlotOneByteShort", 0, 0xFE, 2 + 0x100 + 300 + 25, MakeRecord(0x100, 1, 300), 0,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 26-byte serial descriptor at offset "
     "0x22e, outside the 583-byte image FW01.BIN"},
    {"SerialSlotFits", 0, 0xFE, 2 + 0x100 + 300 + 26, MakeRecord(0x100, 1, 300), 0,
     BmpMapFile::NotNamed, std::nullopt},
    {"FactorsOverflowing32BitsDoNotWrap", 1, 0xFE, 4096, MakeRecord(0x100, 0x10000, 0x10000), 0,
     BmpMapFile::NotNamed,
     "Error!!! String address file FW01.adr places the 26-byte serial descriptor at offset "
     "0x100000106, outside the 4096-byte image FW01.BIN"},
    {"DeviceTxtSerialLeavesTheSlotUnused", 1, 0xFE, 4096, MakeRecord(0x100, 0x10000, 0x10000),
     DeviceTxtSerial, BmpMapFile::NotNamed, std::nullopt},
    {"SerialOnlyCaseIgnoresTheRows", 0, 0xFE, 2 + 0x100 + 26, MakeRecord(0x100, 0, 0), AllFields,
     BmpMapFile::NotNamed, std::nullopt},
    {"NothingPlacedNeverRefuses", 3, 0xFE, 16, MakeRecord(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
     AllFields, BmpMapFile::Named, std::nullopt},
    {"BmpMapBlockPastThePayload", 6, 0xFE, 4096, WithBmpMap(MakeRecord(0x100, 0, 0), 0xD7B), 0,
     BmpMapFile::Named,
     "Error!!! String address file FW01.adr places the 640-byte BmpMap block of BMP01.BIN at "
     "payload offset 0xd7b, outside the 4090-byte payload of FW01.BIN"},
    {"BmpMapBlockEndsWithThePayload", 6, 0xFE, 4096, WithBmpMap(MakeRecord(0x100, 0, 0), 0xD7A), 0,
     BmpMapFile::Named, std::nullopt},
    {"BmpMapBlockIgnoredWithoutAFile", 6, 0xFE, 4096, WithBmpMap(MakeRecord(0x100, 0, 0), 0xD7B), 0,
     BmpMapFile::NotNamed, std::nullopt},
    {"BmpMapBlockIgnoredForKind5", 5, 0xFE, 4096, WithBmpMap(MakeRecord(0x100, 0, 0), 0xD7B), 0,
     BmpMapFile::Named, std::nullopt},
};

// Each RefusalCase runs once, named by its name field.
class CheckPersonalisationRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CheckPersonalisationRefusal, RefusesExactlyTheWritesOutsideTheImage) {
    const RefusalCase& c = GetParam();
    // Only the check runs here; the image is never personalised.
    const FirmwareImage image = MakeImage(c.kind, c.format, c.length);
    EXPECT_EQ(CheckPersonalisation(image, c.record, MakeConfig(c.fields), c.bmpMapFile, Names),
              c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckPersonalisationRefusal, ::testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An 8-byte image, far too short for any row, is still accepted when no record is given.
TEST(CheckPersonalisation, NoRecordNeverRefuses) {
    const FirmwareImage image = MakeImage(1, 0xFE, 8);
    EXPECT_EQ(
        CheckPersonalisation(image, std::nullopt, MakeConfig(AllFields), BmpMapFile::Named, Names),
        std::nullopt);
}

// One out-of-range case: the kind, the image length, the record and the given fields; the format
// is always 0xFE.
struct OutOfRangeCase {
    const char* name;
    std::uint8_t kind;
    std::uint32_t length;
    StringAddressRecord record;
    unsigned fields;
};

void PrintTo(const OutOfRangeCase& c, std::ostream* os) {
    *os << c.name;
}

// Every write of these runs falls wholly or partly past the image's length (but inside the
// buffer), so the whole buffer must stay as it was.
const OutOfRangeCase OutOfRangeCases[] = {
    {"VendorIdOneByteShort", 1, RowStart + 139, MakeRecord(0x100, 1, 400), Vid},
    {"ManufacturerPartlyOutside", 5, RowStart + 40, MakeRecord(0x100, 1, 400), Manufacturer},
    {"DeviceTxtSerialLastCharacterOutside", 1, RowStart + 102, MakeRecord(0x100, 1, 400),
     DeviceTxtSerial},
    {"DeviceSettingPartlyOutside", 6, RowStart + 200, MakeRecord(0x100, 1, 400), DeviceSetting},
    {"DescriptorOneByteShort", 0, 2 + 0x100 + 25, MakeRecord(0x100, 0, 0), AllFields},
    {"FactorsOverflowing32Bits", 1, 4096, MakeRecord(0x100, 0x10000, 0x10000), 0},
    {"StringAreaOffsetWrapping", 1, 4096, MakeRecord(0xFFFFFFFF, 0, 0), AllFields},
    {"ImageShorterThanItsHeader", 0, 1, MakeRecord(0, 0, 0), 0},
};

class PersonaliseImageOutOfRange : public ::testing::TestWithParam<OutOfRangeCase> {};

TEST_P(PersonaliseImageOutOfRange, LeavesTheImageUntouched) {
    const OutOfRangeCase& c = GetParam();
    FirmwareImage image = MakeImage(c.kind, 0xFE, c.length);
    // A full copy, kept to compare every byte and the length after the call.
    const FirmwareImage original = image;
    PersonaliseImage(image, c.record, MakeConfig(c.fields), Generated, BmpMapBlock{},
                     BmpMapFile::NotNamed);
    // PersonaliseImage runs here without CheckPersonalisation, and every byte must still be as it
    // was.
    EXPECT_EQ(image.bytes, original.bytes);
    EXPECT_EQ(image.length, original.length);
}

INSTANTIATE_TEST_SUITE_P(Cases, PersonaliseImageOutOfRange, ::testing::ValuesIn(OutOfRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The serial slot at 262 + 5000 and a BmpMap block ending at payload offset 0xD7B + 640 = 4091
// both fall outside; no byte may change, whether by re-code or by write.
TEST(PersonaliseImageOutOfRange, BmpMapBlockPastThePayloadLeavesTheImageUntouched) {
    StringAddressRecord record = WithBmpMap(MakeRecord(0x100, 1, 5000), 0xD7B);
    FirmwareImage image = MakeImage(6, 0xFE, 4096);
    const FirmwareImage original = image;
    PersonaliseImage(image, record, MakeConfig(0), Generated, MakeBmpMapBlock(), BmpMapFile::Named);
    EXPECT_EQ(image.bytes, original.bytes);
}

}  // namespace
}  // namespace kestrix::image
