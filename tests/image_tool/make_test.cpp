#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/byte_order.h"
#include "image/firmware_codec.h"
#include "image/serial_test_support.h"
#include "image_tool/image_maker.h"
#include "image_tool/image_tool_cli.h"
#include "image_tool/image_tool_test_support.h"
#include "image_tool/string_address_file.h"

namespace kestrix::image_tool {
namespace {

using image::testing_support::ScratchDir;
using testing_support::Bytes;
using testing_support::ReadAll;
using testing_support::RunTool;
using testing_support::ToolRun;

[[nodiscard]] std::string Text(const Bytes& bytes, std::size_t at, std::size_t length) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
}

TEST(ImageMake, CodedKindSixWritesImageStringAddressAndBmpMapFiles) {
    const ScratchDir dir;
    const ToolRun run =
        RunTool({"make", "6/fe", (dir.Path() / "FW2044.BIN").string(), "--length", "0x800",
                 "--string-area", "0x40", "--plain", "0xe0", "--bmpmap-offset", "0x200"});
    ASSERT_EQ(run.exitCode, ExitOk) << run.err;
    EXPECT_EQ(run.err, "");

    const Bytes image = ReadAll(dir.Path() / "FW2044.BIN");
    ASSERT_EQ(image.size(), 0x800u);
    EXPECT_EQ(image[0], 6);
    EXPECT_EQ(image[1], 0xFE);

    // Five words: stringAreaOffset, serialFactorA, serialFactorB, plainAreaLength, bmpMapOffset.
    const Bytes adr = ReadAll(dir.Path() / "FW2044.adr");
    ASSERT_EQ(adr.size(), 20u);
    EXPECT_EQ(core::GetLe32(adr, 0), 0x40u);
    EXPECT_EQ(core::GetLe32(adr, 4), 3u);
    EXPECT_EQ(core::GetLe32(adr, 8), 26u);
    EXPECT_EQ(core::GetLe32(adr, 12), 0xE0u);
    EXPECT_EQ(core::GetLe32(adr, 16), 0x200u);

    const Bytes bmpMap = ReadAll(dir.Path() / "FW2044.MAP");
    EXPECT_EQ(bmpMap.size(), 640u);

    // The plain region is stored as it is: the placeholder manufacturer at string area
    // offset 28, after the 6-byte header.
    EXPECT_EQ(Text(image, 6 + 0x40 + 28, 24), "PLACEHOLDER MAKER       ");
    // The rest of the payload is coded; decoding it gives the repeating body text, and the
    // BmpMap region is blank until the programming tool fills it.
    const std::span<const std::uint8_t> payload = std::span(image).subspan(6);
    Bytes plain(payload.size());
    image::DecodePayload(payload, plain, {.start = 0x40, .length = 0xE0});
    EXPECT_EQ(Text(plain, 0, 26), "Kestrix test image 6/fe Ke");
    EXPECT_NE(Text(image, 6, 26), Text(plain, 0, 26));
    EXPECT_TRUE(std::all_of(plain.begin() + 0x200, plain.begin() + 0x200 + 640,
                            [](std::uint8_t b) { return b == 0; }));

    // Re-coding with the BmpMap block, as the programming tool does, places the block.
    image::FirmwareImage firmware;
    std::copy(image.begin(), image.end(), firmware.bytes.begin());
    firmware.length = static_cast<std::uint32_t>(image.size());
    image::BmpMapBlock block{};
    std::copy(bmpMap.begin(), bmpMap.end(), block.begin());
    ASSERT_EQ(image::RecodeWithBmpMap(firmware,
                                      {.stringAreaOffset = 0x40,
                                       .serialFactorA = 3,
                                       .serialFactorB = 26,
                                       .plainAreaLength = 0xE0,
                                       .bmpMapOffset = 0x200},
                                      block),
              image::RecodeResult::Recoded);
    image::DecodePayload(std::span(firmware.bytes).subspan(6, image.size() - 6), plain,
                         {.start = 0x40, .length = 0xE0});
    EXPECT_TRUE(std::equal(bmpMap.begin(), bmpMap.end(), plain.begin() + 0x200));
}

TEST(ImageMake, NameDerivationFollowsDeviceTxt) {
    const ScratchDir dir;
    // Only the first "." counts, as DEVICE.TXT derives the string address file's name.
    ASSERT_EQ(RunTool({"make", "1/fe", (dir.Path() / "A.B.BIN").string()}).exitCode, ExitOk);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "A.adr"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "A.MAP"));
    EXPECT_EQ(ReadAll(dir.Path() / "A.adr").size(), 12u);  // three words

    const ScratchDir other("_bmpmap");
    ASSERT_EQ(RunTool({"make", "6/fe", (other.Path() / "X.BIN").string(), "--bmpmap",
                       (other.Path() / "LOGO.MAP").string()})
                  .exitCode,
              ExitOk);
    EXPECT_EQ(ReadAll(other.Path() / "LOGO.MAP").size(), 640u);
}

// The example images are committed; making them again must give the same bytes.
TEST(ImageMake, IsDeterministic) {
    for (const ImageRecipe& recipe :
         {ImageRecipe{.kind = 1, .format = 0xFE}, ImageRecipe{.kind = 4, .format = 0xFC},
          ImageRecipe{.kind = 6, .format = 0xFE}}) {
        SCOPED_TRACE(recipe.kind);
        const MakeResult first = MakeImage(recipe);
        const MakeResult second = MakeImage(recipe);
        ASSERT_TRUE(first.made && second.made);
        EXPECT_EQ(first.made->image, second.made->image);
        EXPECT_EQ(first.made->stringAddressFile, second.made->stringAddressFile);
        EXPECT_EQ(first.made->bmpMapFile, second.made->bmpMapFile);
    }
}

}  // namespace
}  // namespace kestrix::image_tool

namespace kestrix::image_tool {
namespace {

// A Memory Stick ROM file: the length asked for (1 to 32,768), no companion files; a length
// the programming tool would refuse is refused here.
TEST(ImageMake, MemoryStickRomHasItsLengthAndNoCompanions) {
    struct Case {
        std::vector<std::string> extra;
        int exitCode;
        std::size_t length;
    };
    const Case cases[] = {
        {{}, ExitOk, 8192},
        {{"--length", "32768"}, ExitOk, 32768},
        {{"--length", "1"}, ExitOk, 1},
        {{"--length", "32769"}, ExitUsage, 0},
        {{"--length", "0"}, ExitUsage, 0},
        {{"--plain", "4"}, ExitUsage, 0},
    };
    for (const Case& c : cases) {
        const image::testing_support::ScratchDir dir;
        std::vector<std::string> arguments = {"make", "ms", (dir.Path() / "MS1006.BIN").string()};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const testing_support::ToolRun run = testing_support::RunTool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode != ExitOk) {
            EXPECT_FALSE(std::filesystem::exists(dir.Path() / "MS1006.BIN"));
            continue;
        }
        EXPECT_EQ(testing_support::ReadAll(dir.Path() / "MS1006.BIN").size(), c.length);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

}  // namespace
}  // namespace kestrix::image_tool
