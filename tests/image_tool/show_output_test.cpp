/*
 * Compares FormatImageReport text for images built by MakeImage. One test pins the whole report
 * for a kind-4, format-0xFC image, and checks that without a string address file only the image
 * block remains. The other checks how string rows escape bytes that would not show.
 */
#include <gtest/gtest.h>

#include <string>

#include "image_tool/image_maker.h"
#include "image_tool/image_report.h"
#include "image_tool/string_address_file.h"

namespace kestrix::image_tool {
namespace {

// The whole report on a small made image: kind 4, format 0xFC, 512 bytes, string area 0x10
// bytes after its 2-byte header, serial descriptor 3 x 26 bytes in.
TEST(ShowOutput, SmallCompactImage) {
    const MakeResult result =
        MakeImage({.kind = 4,
                   .format = 0xFC,
                   .length = 512,
                   .record = {.stringAreaOffset = 0x10, .serialFactorA = 3, .serialFactorB = 26}});
    ASSERT_TRUE(result.made);
    const StringAddressParse adr = ParseStringAddressFile(result.made->stringAddressFile, "");
    ASSERT_TRUE(adr.file);

    const ImageReport report = FormatImageReport("FW01.BIN", result.made->image,
                                                 NamedStringAddressFile{"FW01.adr", *adr.file});
    // No row reaches past the 512-byte image, so rowsOutside is zero.
    EXPECT_EQ(report.rowsOutside, 0u);
    // The start, 0x12, is the 2-byte header plus stringAreaOffset 0x10; the descriptor at 0x60 is
    // 0x12 + 3 x 26 = 18 + 78 = 96.
    EXPECT_EQ(report.text,
              "image FW01.BIN\n"
              "  kind:                 4\n"
              "  format:               0xfc\n"
              "  length:               512 bytes\n"
              "  sha256:               "
              "0c53b4d0ce20090e66b66bc7e17ac7d7c0e3590bfe10e752fefeeeacfe7c771e\n"
              "string address file FW01.adr\n"
              "  stringAreaOffset:     0x10\n"
              "  serialFactorA:        3\n"
              "  serialFactorB:        26\n"
              "string area (every row, 2-byte header, no descriptor length bytes)\n"
              "  start:                0x12\n"
              "  VID:                  0x0000\n"
              "  PID:                  0x0000\n"
              "  manufacturer:         \"PLACEHOLDER MAKER       \"\n"
              "  product:              \"PLACEHOLDER PRODUCT     \"\n"
              "  serial characters:    \"000000000000\"\n"
              "  serial descriptor:    at 0x60: \"000000000000\"\n"
              "  inquiry vendor:       \"VENDOR  \"\n"
              "  inquiry product:      \"PRODUCT         \"\n"
              "  inquiry revision:     \"0.00\"\n"
              "  device settings:      00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00\n");

    // Without the string address file only the first block is shown.
    const ImageReport bare = FormatImageReport("FW01.BIN", result.made->image, std::nullopt);
    EXPECT_EQ(bare.text, report.text.substr(0, report.text.find("string address file")));
}

// Bytes that are no printable characters, quotes and backslashes are escaped, so that padding
// and zero bytes show.
TEST(ShowOutput, StringsShowEveryByte) {
    MakeResult result = MakeImage({.kind = 1, .format = 0xFE, .length = 512});
    ASSERT_TRUE(result.made);
    std::vector<std::uint8_t>& image = result.made->image;
    // The made image's string area starts 0x100 bytes after the 6-byte header, and the
    // manufacturer row is 28 bytes into it.
    const std::size_t manufacturer = 6 + 0x100 + 28;
    image[manufacturer] = 0;
    image[manufacturer + 1] = '"';
    image[manufacturer + 2] = '\\';
    // These are a zero byte, a quote, a backslash and a byte above 0x7E. The rest of the
    // placeholder stays, so the row reads the four escapes and then "EHOLDER MAKER".
    image[manufacturer + 3] = 0xE9;
    // The record comes from the made image's own string address file, as in the report test above.
    const StringAddressParse adr = ParseStringAddressFile(result.made->stringAddressFile, "");
    ASSERT_TRUE(adr.file);
    const std::string text =
        FormatImageReport("FW.BIN", image, NamedStringAddressFile{"FW.adr", *adr.file}).text;
    EXPECT_NE(text.find("  manufacturer:         \"\\x00\\x22\\x5c\\xe9EHOLDER MAKER       \"\n"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace kestrix::image_tool
