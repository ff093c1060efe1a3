// The verify preparation flow end to end on the simulated host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_fixture.h"
#include "image/firmware_codec.h"

namespace kestrix::app {
namespace {

using reader::Command;
using testing::AddressName;
using testing::AddressWords;
using testing::BmpMapName;
using testing::Bytes;
using testing::DeviceTxt;
using testing::FlowFixture;
using testing::HexText;
using testing::Json;
using testing::MakeImage;
using testing::OneReaderWorld;
using testing::RomCodeName;
using testing::Separator;
using testing::VerifyBannerLog;

// Payload offsets are checked against a file of this size; the refusal message below reports a
// 4090-byte payload for it.
constexpr std::size_t ImageSize = 4096;
// This is the only message box a verify run shows when the reader's flash and FW01.BIN differ.
constexpr const char* MismatchMessage = "Error!!! Uncorrect Firmware version, Verify Fail !!!";

// The expected log starts with the banner, then the ROMCODE line naming FW01.BIN with an empty
// driver field, then the separator. The unknown-system test expects exactly this text, and the
// matching tests expect it followed by a newline and the engine's output.
std::string PreparationLog() {
    return VerifyBannerLog() + "\n==  ROMCODE = FW01.BIN || VxD DRIVER =  \n" + Separator();
}

// A reader holding `flash`, DEVICE.TXT with identity lines that verify must not place, and
// no SERIAL.TXT: verify reads none.
FlowFixture ReaderHolding(const std::string& hardwareCode, const Bytes& flash,
                          const std::string& extraLines = "") {
    return FlowFixture(OneReaderWorld(hardwareCode, "winxp", {{"firmware", HexText(flash)}}),
                       DeviceTxt("VID = \"1234\";\n" + extraLines));
}

// Each row gives the reader's hardware code, the kind and format passed to MakeImage, and which
// byte of the reader's copy is changed.
struct MatchCase {
    const char* name;
    const char* hardwareCode;
    std::uint8_t kind;
    std::uint8_t format;
    std::size_t changedByte;  // 0: the reader holds the file unchanged
};

class VerifyFlowMatches : public ::testing::TestWithParam<MatchCase> {};

// The host file always holds the unchanged image and the reader holds `flash`, so the outcome
// depends only on whether one byte was flipped. Because a value of 0 means "unchanged", byte 0 is
// never the one flipped.
TEST_P(VerifyFlowMatches, ComparesTheFileAsReadWithTheReader) {
    const MatchCase& c = GetParam();
    const Bytes image = MakeImage(c.kind, c.format, ImageSize);
    Bytes flash = image;
    // XOR with 0x01 flips the lowest bit, so with changedByte 0x200 the two copies differ only at
    // index 0x200.
    if (c.changedByte != 0) flash[c.changedByte] ^= 0x01;
    FlowFixture f = ReaderHolding(c.hardwareCode, flash);
    f.Write(RomCodeName, image);
    // Verify reads a string address file for F3 only, and personalises nothing.
    if (std::string(c.hardwareCode).starts_with("2044"))
        f.Write(AddressName, AddressWords({0x100, 3, 26, 0x200, 0}));

    (void)RunVerifyFlow(f.Sys());

    // For every row, verify enters ISP exactly once, leaves the flash as it was, counts no success
    // even when it passes, and creates no SERIAL.TXT.
    EXPECT_TRUE(f.Log().starts_with(PreparationLog() + "\n")) << f.Log();
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 1u);
    EXPECT_EQ(f.Flash(), flash);
    EXPECT_EQ(f.Sys().app.counters.successCount, 0u);
    EXPECT_FALSE(f.Exists("SERIAL.TXT"));
    if (c.changedByte == 0) {
        EXPECT_TRUE(f.Boxes().empty());
        EXPECT_TRUE(f.Log().ends_with(" [Verify Data sucessfull]")) << f.Log();
    } else {
        EXPECT_EQ(f.Boxes(), std::vector<std::string>{MismatchMessage});
    }
}

// The lambda names each instance after its row. The last-byte row flips index ImageSize - 1 =
// 4095, the final byte of the image.
INSTANTIATE_TEST_SUITE_P(
    Table, VerifyFlowMatches,
    ::testing::Values(MatchCase{"F1WithoutAddressFileMatches", "100147", 1, 0xFE, 0},
                      MatchCase{"F1WithoutAddressFileDiffers", "100147", 1, 0xFE, 0x200},
                      MatchCase{"NoSerialMatches", "203541", 3, 0xFE, 0},
                      MatchCase{"NoSerialDiffersInTheLastByte", "203541", 3, 0xFE, ImageSize - 1},
                      MatchCase{"F3WithoutBmpMapMatches", "204441", 6, 0xFE, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// When osKind is Unknown, the log stops right after the preparation text, no box is shown, and no
// JumpToIsp is sent.
TEST(VerifyFlow, UnknownSystemCallsNoEngine) {
    const Bytes image = MakeImage(1, 0xFE, ImageSize);
    FlowFixture f = ReaderHolding("100147", image);
    f.Write(RomCodeName, image);
    f.Sys().app.osKind = core::OsKind::Unknown;

    (void)RunVerifyFlow(f.Sys());

    EXPECT_EQ(f.Log(), PreparationLog());
    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
}

// A kind-6 image is compared in the form the ISP run gave it: its payload re-coded with the
// BmpMap block. The format byte plays no part here.
class VerifyFlowBmpMap : public ::testing::TestWithParam<std::uint8_t> {};

// The expected flash is made by running RecodeWithBmpMap on a copy of the file, with offset 0x400
// matching the address words written below. The ASSERT_NE makes sure recoding really changed the
// bytes, so the pass cannot come from comparing the file with itself.
TEST_P(VerifyFlowBmpMap, RecodesKindSixBeforeComparing) {
    constexpr std::uint32_t Offset = 0x400;
    const image::StringAddressRecord record{0x100, 3, 26, 0x200, Offset};
    const Bytes file = MakeImage(6, GetParam(), ImageSize);
    const Bytes map = MakeImage(0x42, 0x4D, image::BmpMapBlockSize, 77);
    image::FirmwareImage recoded;
    // The copy fills only the first ImageSize bytes of the image buffer, and length is set to
    // match before recoding.
    std::copy(file.begin(), file.end(), recoded.bytes.begin());
    recoded.length = ImageSize;
    image::BmpMapBlock block;
    std::copy(map.begin(), map.end(), block.begin());
    ASSERT_EQ(image::RecodeWithBmpMap(recoded, record, block), image::RecodeResult::Recoded);
    const Bytes flash(recoded.bytes.begin(), recoded.bytes.begin() + ImageSize);
    ASSERT_NE(flash, file);

    FlowFixture f = ReaderHolding("200241", flash, "BmpMap_file = \"MAP.BIN\";\n");
    f.Write(RomCodeName, file);
    f.Write(AddressName, AddressWords({0x100, 3, 26, 0x200, Offset}));
    f.Write(BmpMapName, map);

    (void)RunVerifyFlow(f.Sys());

    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_TRUE(f.Log().ends_with(" [Verify Data sucessfull]")) << f.Log();
}

// Running with both 0xFE and 0xFC shows the format byte does not affect recoding.
INSTANTIATE_TEST_SUITE_P(Formats, VerifyFlowBmpMap, ::testing::Values(0xFE, 0xFC));

// Offset 0xfd00 lies past the 4090-byte payload, so verify refuses the run before writing the
// preparation line or jumping to ISP.
TEST(VerifyFlow, BmpMapBlockOutsideThePayloadIsRefused) {
    const Bytes file = MakeImage(6, 0xFE, ImageSize);
    FlowFixture f = ReaderHolding("204441", file, "BmpMap_file = \"MAP.BIN\";\n");
    f.Write(RomCodeName, file);
    f.Write(AddressName, AddressWords({0x100, 3, 26, 0x200, 0xFD00}));
    f.Write(BmpMapName, MakeImage(0x42, 0x4D, image::BmpMapBlockSize));

    (void)RunVerifyFlow(f.Sys());

    const std::string message =
        "Error!!! String address file FW01.adr places the 640-byte BmpMap block of MAP.BIN at "
        "payload offset 0xfd00, outside the 4090-byte payload of FW01.BIN";
    EXPECT_EQ(f.Boxes(), std::vector<std::string>{message});
    // The log holds only the banner and the message; the ROMCODE line is never written.
    EXPECT_EQ(f.Log(), VerifyBannerLog() + "\n" + message);
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    // The first 4096 bytes of the loaded image still equal the file, so nothing was recoded in
    // memory.
    EXPECT_TRUE(std::equal(file.begin(), file.end(), f.Sys().firmwareImage.bytes.begin()));
}

// A kind-5 image with a valid offset and a map present is compared unchanged, and verify succeeds.
// Only kind 6 is recoded.
TEST(VerifyFlow, OtherKindsAreNotRecoded) {
    const Bytes file = MakeImage(5, 0xFE, ImageSize);
    FlowFixture f = ReaderHolding("204441", file, "BmpMap_file = \"MAP.BIN\";\n");
    f.Write(RomCodeName, file);
    f.Write(AddressName, AddressWords({0x100, 3, 26, 0x200, 0x400}));
    f.Write(BmpMapName, MakeImage(0x42, 0x4D, image::BmpMapBlockSize));

    (void)RunVerifyFlow(f.Sys());

    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_TRUE(f.Log().ends_with(" [Verify Data sucessfull]")) << f.Log();
}

}  // namespace
}  // namespace kestrix::app
