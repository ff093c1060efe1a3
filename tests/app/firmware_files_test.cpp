/*
 * Runs the three firmware file readers, ReadStringAddressFile, LoadRomCodeFile and LoadBmpMapFile,
 * against files written into a scratch directory that each test creates and removes. The string
 * address cases cover word counts, short reads, trailing bytes and the range kept for
 * bmpMapOffset. The ROM code cases cover an image shorter than the previous one, one exactly
 * FirmwareImageCapacity long and one a byte longer. The BmpMap case covers the exact block size
 * and one byte more. Both refusal cases check that the destination buffer stays as it was.
 */
#include "app/firmware_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "flow_fixture.h"

namespace kestrix::app {
namespace {

using testing::AddressWords;
using testing::Bytes;
using testing::MakeImage;

// A scratch working directory per test.
class FirmwareFiles : public ::testing::Test {
  protected:
    // Parameterized test names contain '/', for example "Edges/BmpMapOffsetBounds" and
    // "KeepsOnlyOffsetsInsideTheRange/0"; replacing it keeps the directory a single path
    // component. The process id keeps concurrent runs apart.
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        dir = std::filesystem::temp_directory_path() /
              ("kestrix-files-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path dir;
};

struct OffsetCase {
    std::uint32_t read;
    std::uint32_t kept;
};

class BmpMapOffsetBounds : public FirmwareFiles,
                           public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(BmpMapOffsetBounds, KeepsOnlyOffsetsInsideTheRange) {
    // The words are stringAreaOffset 0x100, serialFactorA 3, serialFactorB 26, plainAreaLength
    // 0x40, and the case's bmpMapOffset.
    Write("FW.adr", AddressWords({0x100, 3, 26, 0x40, GetParam().read}));
    const StringAddressLoad load = ReadStringAddressFile(dir, "FW.adr", StringAddressWords::Five);
    ASSERT_TRUE(load.record);
    EXPECT_FALSE(load.failure);
    EXPECT_EQ(load.record->bmpMapOffset, GetParam().kept);
    EXPECT_EQ(load.record->plainAreaLength, 0x40u);
}

// An offset is kept only when 511 <= offset <= 65024; 510, 65025 and 0xFFFFFFFF all come back as
// 0, and plainAreaLength is kept either way.
INSTANTIATE_TEST_SUITE_P(Edges, BmpMapOffsetBounds,
                         ::testing::Values(OffsetCase{0, 0}, OffsetCase{510, 0},
                                           OffsetCase{511, 511}, OffsetCase{65024, 65024},
                                           OffsetCase{65025, 0}, OffsetCase{0xFFFFFFFF, 0}));

struct AddressCase {
    const char* name;
    std::optional<Bytes> file;  // nothing: no file
    StringAddressWords words;
    std::optional<image::StringAddressRecord> record;
    const char* failure;
};

// A missing file and a short one give different messages; the 11-byte file lacks one byte of its
// third word. Reading three words ignores any further words, and reading five from a three-word
// file leaves the last two 0. A two-byte fifth word leaves bmpMapOffset 0 but keeps
// plainAreaLength 0x40, and bytes past the fifth word are ignored.
const AddressCase AddressCases[] = {
    {"Missing", std::nullopt, StringAddressWords::Three, std::nullopt,
     "Error!!! Can Not Open FW.adr String address file."},
    {"Empty", Bytes{}, StringAddressWords::Three, std::nullopt,
     "Error!!! Problem reading fileFW.adr"},
    {"ThirdWordShort", Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0}, StringAddressWords::Three,
     std::nullopt, "Error!!! Problem reading fileFW.adr"},
    {"ThreeWords", AddressWords({0x12345678, 3, 26}), StringAddressWords::Three,
     image::StringAddressRecord{0x12345678, 3, 26, 0, 0}, nullptr},
    {"ThreeWordsReadOfFive", AddressWords({0x20, 3, 26, 0x40, 0x300}), StringAddressWords::Three,
     image::StringAddressRecord{0x20, 3, 26, 0, 0}, nullptr},
    {"FiveWordsOfThree", AddressWords({0x20, 3, 26}), StringAddressWords::Five,
     image::StringAddressRecord{0x20, 3, 26, 0, 0}, nullptr},
    {"FifthWordShort",
     [] {
         Bytes bytes = AddressWords({0x20, 3, 26, 0x40});
         bytes.push_back(0x00);
         bytes.push_back(0x03);
         return bytes;
     }(),
     StringAddressWords::Five, image::StringAddressRecord{0x20, 3, 26, 0x40, 0}, nullptr},
    {"TrailingBytesIgnored",
     [] {
         Bytes bytes = AddressWords({0x20, 3, 26, 0x40, 0x300});
         bytes.push_back(0xEE);
         return bytes;
     }(),
     StringAddressWords::Five, image::StringAddressRecord{0x20, 3, 26, 0x40, 0x300}, nullptr},
};

class StringAddressFiles : public FirmwareFiles,
                           public ::testing::WithParamInterface<AddressCase> {};

TEST_P(StringAddressFiles, ReadsTheWordsOrNamesTheFile) {
    const AddressCase& c = GetParam();
    // The Missing row writes nothing, so the open itself fails.
    if (c.file) Write("FW.adr", *c.file);
    const StringAddressLoad load = ReadStringAddressFile(dir, "FW.adr", c.words);
    ASSERT_EQ(load.record.has_value(), c.record.has_value());
    if (c.record) {
        EXPECT_EQ(load.record->stringAreaOffset, c.record->stringAreaOffset);
        EXPECT_EQ(load.record->serialFactorA, c.record->serialFactorA);
        EXPECT_EQ(load.record->serialFactorB, c.record->serialFactorB);
        EXPECT_EQ(load.record->plainAreaLength, c.record->plainAreaLength);
        EXPECT_EQ(load.record->bmpMapOffset, c.record->bmpMapOffset);
    }
    // An absent failure and a nullptr expectation both compare as the empty string.
    EXPECT_EQ(load.failure.value_or(""), c.failure ? c.failure : "");
}

INSTANTIATE_TEST_SUITE_P(Table, StringAddressFiles, ::testing::ValuesIn(AddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The empty name is pasted into the message as it is, leaving two spaces where the name would be.
TEST_F(FirmwareFiles, StringAddressNameThatIsEmptyOrADirectoryCannotBeOpened) {
    std::filesystem::create_directory(dir / "FW.adr");
    EXPECT_EQ(ReadStringAddressFile(dir, "FW.adr", StringAddressWords::Three).failure,
              "Error!!! Can Not Open FW.adr String address file.");
    EXPECT_EQ(ReadStringAddressFile(dir, "", StringAddressWords::Three).failure,
              "Error!!! Can Not Open  String address file.");
}

// Loading 300 bytes and then 100 into one image sets length to 100. Bytes 0-99 come from the
// shorter file and 100-299 are left from the longer one. The test expects bytes 300-399 to be
// zero, which is what the resize to 400 adds to the expected buffer.
TEST_F(FirmwareFiles, ShorterImageLeavesTheBytesPastItsLengthAsTheyWere) {
    image::FirmwareImage image;
    const Bytes longer = MakeImage(1, 0xFE, 300, 11);
    const Bytes shorter = MakeImage(3, 0xFE, 100, 29);
    Write("LONG.BIN", longer);
    Write("SHORT.BIN", shorter);

    ASSERT_FALSE(LoadRomCodeFile(dir, "LONG.BIN", image));
    ASSERT_FALSE(LoadRomCodeFile(dir, "SHORT.BIN", image));

    EXPECT_EQ(image.length, 100u);
    const Bytes held(image.bytes.begin(), image.bytes.begin() + 400);
    Bytes expected = longer;
    std::copy(shorter.begin(), shorter.end(), expected.begin());
    expected.resize(400, 0);
    EXPECT_EQ(held, expected);
}

TEST_F(FirmwareFiles, WholeBufferLoads) {
    image::FirmwareImage image;
    // A file of exactly FirmwareImageCapacity bytes is accepted, so the size check refuses only
    // files larger than that.
    const Bytes whole = MakeImage(3, 0xFE, image::FirmwareImageCapacity);
    Write("WHOLE.BIN", whole);
    ASSERT_FALSE(LoadRomCodeFile(dir, "WHOLE.BIN", image));
    EXPECT_EQ(image.length, image::FirmwareImageCapacity);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), image.bytes.begin()));
}

TEST_F(FirmwareFiles, RefusedImageLeavesTheBufferUntouched) {
    image::FirmwareImage image;
    // Filling with 0x5C and setting length 7 makes any write by the refused load visible.
    image.bytes.fill(0x5C);
    image.length = 7;
    Write("BIG.BIN", MakeImage(3, 0xFE, image::FirmwareImageCapacity + 1));
    const auto failure = LoadRomCodeFile(dir, "BIG.BIN", image);
    ASSERT_TRUE(failure);
    // The message carries the file size, here capacity plus one, which is 65537.
    EXPECT_EQ(failure->boxText, "Error!!! File too large !!!, 65537");
    EXPECT_EQ(image.length, 7u);
    EXPECT_TRUE(std::all_of(image.bytes.begin(), image.bytes.end(),
                            [](std::uint8_t byte) { return byte == 0x5C; }));
}

TEST_F(FirmwareFiles, BmpMapBlockTakesExactlyTheFile) {
    image::BmpMapBlock block{};
    const Bytes map = MakeImage(0x42, 0x4D, image::BmpMapBlockSize);
    Write("MAP.BIN", map);
    ASSERT_FALSE(LoadBmpMapFile(dir, "MAP.BIN", block));
    EXPECT_TRUE(std::equal(map.begin(), map.end(), block.begin()));

    image::BmpMapBlock untouched = block;
    // One byte over the block size is refused with the size in the text, 641, which makes
    // BmpMapBlockSize 640.
    Write("MAP.BIN", MakeImage(0x42, 0x4D, image::BmpMapBlockSize + 1, 90));
    EXPECT_EQ(LoadBmpMapFile(dir, "MAP.BIN", block), "Error!!! File too large !!!, 641");
    EXPECT_EQ(block, untouched);
}

}  // namespace
}  // namespace kestrix::app
