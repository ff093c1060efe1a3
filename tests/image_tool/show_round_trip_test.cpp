/*
 * Checks, for each image kind and format, that personalising a made image writes what show later
 * reads back. Each case makes an image with default settings and reports it once as made. It then
 * personalises the image with a fixed DeviceConfig and serial descriptor through
 * CheckPersonalisation and PersonaliseImage, and reports it again. ValueOf picks single lines out
 * of a report, and ExpectValue compares them, where nullptr means the line must be absent. Coded
 * 6/0xFE images also have their BmpMap block line checked before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "image/personalise.h"
#include "image_tool/image_maker.h"
#include "image_tool/image_report.h"
#include "image_tool/string_address_file.h"

namespace kestrix::image_tool {
namespace {

// Fills the field with pad, then copies text over its start without a terminator; text must be no
// longer than N.
template <std::size_t N>
void SetText(std::array<std::uint8_t, N>& field, const char* text, char pad) {
    field.fill(static_cast<std::uint8_t>(pad));
    std::memcpy(field.data(), text, std::strlen(text));
}

// What DEVICE.TXT would give: every identity row, no fixed serial string.
[[nodiscard]] image::DeviceConfig Config() {
    // VID and PID are marked active, and each text row is marked given or gets a length, so
    // personalisation has every row to write. The device settings are 01 02 03, then 0xFF.
    image::DeviceConfig config;
    config.vid = 0x1234;
    config.vidActive = true;
    config.pid = 0x5678;
    config.pidActive = true;
    SetText(config.manufacturer, "ACME", ' ');
    config.manufacturerLength = 4;
    SetText(config.product, "Card Reader", ' ');
    config.productLength = 11;
    SetText(config.inquiryVendor, "ACMEVEND", ' ');
    config.inquiryVendorGiven = true;
    SetText(config.inquiryProduct, "CARD READER", ' ');
    config.inquiryProductGiven = true;
    SetText(config.inquiryRevision, "2.00", ' ');
    config.inquiryRevisionGiven = true;
    config.deviceSetting.fill(0xFF);
    config.deviceSetting[0] = 0x01;
    config.deviceSetting[1] = 0x02;
    config.deviceSetting[2] = 0x03;
    config.deviceSettingGiven = true;
    return config;
}

// The generated serial 0A970F120034 as its descriptor: 1A 03, then UTF-16LE characters.
[[nodiscard]] image::SerialDescriptor Descriptor() {
    // The {} initialiser zeroes the array, which supplies the high byte of each UTF-16LE
    // character; 0x1A equals 2 + 12 x 2 bytes.
    image::SerialDescriptor descriptor{};
    descriptor[0] = 0x1A;
    descriptor[1] = 0x03;
    const char* serial = "0A970F120034";
    for (std::size_t i = 0; i < image::SerialLength; ++i) descriptor[2 + 2 * i] = serial[i];
    return descriptor;
}

// The value of the report line "  LABEL: value", or nothing when the report has no such line.
[[nodiscard]] std::optional<std::string> ValueOf(const std::string& report,
                                                 const std::string& label) {
    // The colon after the label keeps "manufacturer" from matching "manufacturer length". The
    // first matching line wins, and the spaces after the colon are skipped.
    std::istringstream lines(report);
    std::string line;
    const std::string prefix = "  " + label + ":";
    while (std::getline(lines, line)) {
        if (!line.starts_with(prefix)) continue;
        const std::size_t value = line.find_first_not_of(' ', prefix.size());
        // A line with nothing after its label gives an empty string, not nullopt.
        return value == std::string::npos ? "" : line.substr(value);
    }
    return std::nullopt;
}

// Expected values include the quotes and the row's full 24 characters, with the text padded by
// spaces.
const char* const Acme = "\"ACME                    \"";
const char* const CardReader = "\"Card Reader             \"";
const char* const PlaceholderMaker = "\"PLACEHOLDER MAKER       \"";
// The device settings row as Config writes it: 01 02 03, then ff up to the 26th byte.
const char* const Settings =
    "01 02 03 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff";

// The heading is the whole line that opens the string area block, naming how this kind and format
// place the rows.
struct RoundTripCase {
    const char* name;
    std::uint8_t kind;
    std::uint8_t format;
    const char* heading;
    // Expected report values after personalisation; nullptr: the report has no such line.
    // Images that take every row also show PID, product and the inquiry fields.
    const char* vid;
    // When set, the product length line must also be present and read 0x18 (24).
    const char* manufacturerLength;
    const char* manufacturer;
    const char* settings;
    const char* serialCharacters;
    const char* descriptor;
};

const char* const EveryRowLong = "string area (every row, 6-byte header)";
const char* const EveryRowCompact =
    "string area (every row, 2-byte header, no descriptor length bytes)";
const char* const NothingPlaced = "string area (nothing is placed in this kind of image)";
const char* const SerialOnly = "string area (serial descriptor only, 2-byte header)";
const char* const Serial = "\"0A970F120034\"";
// The made image's string area starts at 0x100 after the header and its serial slot is 78
// bytes in (3 x 26), so the descriptor's characters coincide with the serial characters at 80.
const char* const DescriptorLong = "at 0x154: \"0A970F120034\"";
// For a 2-byte header this is 2 + 0x100 + 78 = 0x150; the long form is 6 + 0x100 + 78 = 0x154.
const char* const DescriptorShort = "at 0x150: \"0A970F120034\"";

// Kinds 3, 7, 8 and 9 take no rows. Kind 0, kind 4 with 0xFE and kind 1 with 0xFC keep only the
// serial descriptor, placed after a 2-byte header.
const RoundTripCase Cases[] = {
    {"Kind1", 1, 0xFE, EveryRowLong, "0x1234", "0xa (10)", Acme, nullptr, Serial, DescriptorLong},
    {"Kind2", 2, 0xFE, EveryRowLong, "0x1234", "0xa (10)", Acme, nullptr, Serial, DescriptorLong},
    {"Kind5", 5, 0xFE, EveryRowLong, "0x1234", nullptr, Acme, nullptr, Serial, DescriptorLong},
    {"Kind6Coded", 6, 0xFE, EveryRowLong, "0x1234", nullptr, Acme, Settings, Serial,
     DescriptorLong},
    {"Kind4Compact", 4, 0xFC, EveryRowCompact, "0x1234", nullptr, Acme, Settings, Serial,
     DescriptorShort},
    {"Kind3", 3, 0xFE, NothingPlaced, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Kind7", 7, 0xFE, NothingPlaced, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Kind8", 8, 0xFE, NothingPlaced, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Kind9", 9, 0xFE, NothingPlaced, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Kind0Unlisted", 0, 0xFE, SerialOnly, nullptr, nullptr, nullptr, nullptr, nullptr,
     DescriptorShort},
    {"Kind4FormatFe", 4, 0xFE, SerialOnly, nullptr, nullptr, nullptr, nullptr, nullptr,
     DescriptorShort},
    {"Kind1FormatFc", 1, 0xFC, SerialOnly, nullptr, nullptr, nullptr, nullptr, nullptr,
     DescriptorShort},
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class ShowRoundTrip : public testing::TestWithParam<RoundTripCase> {};

void ExpectValue(const std::string& report, const std::string& label, const char* expected) {
    // SCOPED_TRACE adds the label to any failure reported inside this call.
    SCOPED_TRACE(label);
    const std::optional<std::string> value = ValueOf(report, label);
    // The streamed *value is only evaluated when EXPECT_FALSE fails, which is when the line is
    // present.
    if (expected == nullptr) {
        EXPECT_FALSE(value) << *value;
    } else {
        EXPECT_EQ(value, std::optional<std::string>(expected));
    }
}

// A made image carries the placeholder identity; after personalisation, show reads back what
// was written, in the rows the image's kind takes.
TEST_P(ShowRoundTrip, ReadsBackWhatPersonalisationWrote) {
    const RoundTripCase& c = GetParam();
    const MakeResult result = MakeImage({.kind = c.kind, .format = c.format});
    ASSERT_TRUE(result.made) << *result.error;
    const MadeImage& made = *result.made;
    const StringAddressParse adr = ParseStringAddressFile(made.stringAddressFile, "FW.adr");
    ASSERT_TRUE(adr.file);
    const NamedStringAddressFile named{.name = "FW.adr", .file = *adr.file};

    // The placeholder rows are checked only for kinds whose report shows them.
    const std::string before = FormatImageReport("FW.BIN", made.image, named).text;
    if (c.manufacturer != nullptr) ExpectValue(before, "manufacturer", PlaceholderMaker);
    if (c.vid != nullptr) ExpectValue(before, "VID", "0x0000");

    image::FirmwareImage firmware;
    std::copy(made.image.begin(), made.image.end(), firmware.bytes.begin());
    firmware.length = static_cast<std::uint32_t>(made.image.size());
    image::BmpMapBlock block{};
    // Only images made with a BmpMap file pass its block; the others keep a zero block and
    // BmpMapFile::NotNamed.
    if (made.bmpMapFile) std::copy(made.bmpMapFile->begin(), made.bmpMapFile->end(), block.begin());
    const image::BmpMapFile bmpMapFile =
        made.bmpMapFile ? image::BmpMapFile::Named : image::BmpMapFile::NotNamed;
    const image::DeviceConfig config = Config();
    // Personalising goes ahead only after the check returns nullopt, meaning it found nothing to
    // refuse.
    ASSERT_EQ(image::CheckPersonalisation(firmware, adr.file->record, config, bmpMapFile, {}),
              std::nullopt);
    image::PersonaliseImage(firmware, adr.file->record, config, Descriptor(), block, bmpMapFile);
    // Only the first firmware.length bytes of firmware.bytes form the personalised image that the
    // report reads.
    const std::vector<std::uint8_t> personalised(firmware.bytes.begin(),
                                                 firmware.bytes.begin() + firmware.length);

    const ImageReport report = FormatImageReport("FW.BIN", personalised, named);
    EXPECT_EQ(report.rowsOutside, 0u);
    // Newlines on both sides make the heading match a whole line, not the start of a longer one.
    std::string headingLine = "\n";
    headingLine += c.heading;
    headingLine += "\n";
    EXPECT_NE(report.text.find(headingLine), std::string::npos) << report.text;
    ExpectValue(report.text, "VID", c.vid);
    // PID and the inquiry rows appear in exactly the kinds that show VID, so c.vid alone decides
    // whether they are expected.
    ExpectValue(report.text, "PID", c.vid == nullptr ? nullptr : "0x5678");
    ExpectValue(report.text, "manufacturer length", c.manufacturerLength);
    ExpectValue(report.text, "manufacturer", c.manufacturer);
    ExpectValue(report.text, "product length",
                c.manufacturerLength == nullptr ? nullptr : "0x18 (24)");
    ExpectValue(report.text, "product", c.manufacturer == nullptr ? nullptr : CardReader);
    ExpectValue(report.text, "serial characters", c.serialCharacters);
    ExpectValue(report.text, "inquiry vendor", c.vid == nullptr ? nullptr : "\"ACMEVEND\"");
    ExpectValue(report.text, "inquiry product",
                c.vid == nullptr ? nullptr : "\"CARD READER     \"");
    ExpectValue(report.text, "inquiry revision", c.vid == nullptr ? nullptr : "\"2.00\"");
    ExpectValue(report.text, "device settings", c.settings);

    ExpectValue(report.text, "serial descriptor", c.descriptor);

    // Personalising a coded image first re-codes it with the BmpMap block ("Kestrix ...").
    const bool coded = c.kind == 6 && c.format == 0xFE;
    // Only coded 6/0xFE images have a BmpMap block line. It reads blank before personalisation and
    // starts with the block's bytes after it.
    ExpectValue(
        before, "BmpMap block",
        coded ? "payload 0x200 to 0x47f, inside the payload; decoded: blank (all zero)" : nullptr);
    ExpectValue(report.text, "BmpMap block",
                coded ? "payload 0x200 to 0x47f, inside the payload; decoded: starts 4b 65 73 74 "
                        "72 69 78 20"
                      : nullptr);
}

// Names each instance after its case, for example
// EveryKind/ShowRoundTrip.ReadsBackWhatPersonalisationWrote/Kind4Compact.
INSTANTIATE_TEST_SUITE_P(EveryKind, ShowRoundTrip, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::image_tool
