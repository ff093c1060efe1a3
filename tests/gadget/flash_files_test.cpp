/*
 * Tests how flash images and reader files are stored and read back. SaveFlash writes the main
 * firmware to the given path and the memory-stick firmware beside it under the same name plus
 * ".ms". LoadFlash reads the main file and treats the ".ms" file as optional. It refuses paths
 * that are not regular files and files over the size limit. The reader tests check that a JSON
 * reader file gives one reader entry, and that each error names the file and, where there is one,
 * the key. Each test gets its own scratch directory, which is created before the test and removed
 * after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gadget/flash_files.h"
#include "platform/sim/world/world.h"
#include "reader/reader_json.h"

namespace kestrix::gadget::test {
namespace {

class FlashFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name both go into the directory name, so parallel runs and
        // different tests never share files.
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrix-gadget-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(FlashFiles, SaveThenLoadGivesBothSides) {
    const std::vector<std::uint8_t> main = {1, 2, 3};
    const std::vector<std::uint8_t> ms = {9, 8};
    const auto file = dir_ / "flash.bin";
    // An empty string from SaveFlash means success; the expected ".ms" file must exist next to the
    // main file.
    EXPECT_EQ(SaveFlash(file, main, ms), "");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "flash.bin.ms"));
    const FlashLoadResult loaded = LoadFlash(file);
    ASSERT_TRUE(loaded.contents) << loaded.error;
    EXPECT_EQ(loaded.contents->firmware, main);
    EXPECT_EQ(loaded.contents->msFirmware, ms);
}

TEST_F(FlashFiles, WithoutTheMemoryStickFileOnlyTheMainFlash) {
    const auto file = dir_ / "flash.bin";
    // Only the main file exists, holding the three bytes "abc", so the load succeeds with no
    // memory-stick part rather than failing.
    std::ofstream(file, std::ios::binary) << "abc";
    const FlashLoadResult loaded = LoadFlash(file);
    ASSERT_TRUE(loaded.contents) << loaded.error;
    EXPECT_EQ(loaded.contents->firmware.size(), 3u);
    EXPECT_FALSE(loaded.contents->msFirmware.has_value());
}

TEST_F(FlashFiles, RefusesWhatNoFlashHolds) {
    // A missing path and a directory are both refused, and one byte over MaxFlashSize gives an
    // error that names the 64 KiB limit.
    EXPECT_NE(LoadFlash(dir_ / "missing.bin").error.find("not a regular file"), std::string::npos);
    EXPECT_FALSE(LoadFlash(dir_).contents);
    const auto big = dir_ / "big.bin";
    std::ofstream(big, std::ios::binary) << std::string(MaxFlashSize + 1, 'x');
    EXPECT_NE(LoadFlash(big).error.find("64 KiB"), std::string::npos);
}

TEST_F(FlashFiles, UnwritablePlaceIsReported) {
    // The parent directory does not exist, so the write fails and SaveFlash returns a non-empty
    // message.
    EXPECT_NE(SaveFlash(dir_ / "no-such-dir" / "flash.bin", {1}, {}), "");
}

TEST_F(FlashFiles, ReaderFileHoldsOneReaderEntry) {
    const auto file = dir_ / "reader.json";
    std::ofstream(file) << R"({"pid": "2044", "serial": "ABC", "slots": ["E", "F"]})";
    const reader::ReaderLoadResult loaded = reader::LoadReaderFile(file);
    ASSERT_TRUE(loaded.reader) << loaded.error;
    // The pid string "2044" is read as hexadecimal, so it becomes 0x2044, not 2044.
    EXPECT_EQ(loaded.reader->pid, 0x2044);
    EXPECT_EQ(loaded.reader->serial, "ABC");
    EXPECT_EQ(loaded.reader->slots.size(), 2u);
}

TEST_F(FlashFiles, ReaderFileErrorsNameFileAndKey) {
    const reader::ReaderLoadResult bad = reader::ParseReader(R"({"vid": "12345"})", "reader.json");
    EXPECT_FALSE(bad.reader);
    // rfind at position 0 checks that the message starts with the file name and the key; "12345"
    // has five digits where four are expected.
    EXPECT_EQ(bad.error.rfind("reader.json: \"vid\": expected 4 hex digits", 0), 0u) << bad.error;
    EXPECT_NE(reader::ParseReader("[1]", "r.json").error.find("expected an object"),
              std::string::npos);
    // A truncated "{" fails as JSON, while "[1]" parses but is refused because it is not an
    // object.
    EXPECT_NE(reader::ParseReader("{", "r.json").error.find("invalid JSON"), std::string::npos);
    EXPECT_NE(reader::LoadReaderFile(dir_ / "none.json").error.find("cannot open"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrix::gadget::test
