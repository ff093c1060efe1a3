// Input files are read without blocking and without reading past their limit; output paths
// are looked at without leaving anything behind.
#include "core/input_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrix::core {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under the temp directory, named from the process id and the test
// name, so runs happening together do not collide; SetUp removes any folder left over first.
class InputFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("kestrix-input-" + std::to_string(::getpid()) + "-" + test->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // The error_code form keeps a failed cleanup from throwing out of TearDown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path Write(const std::string& name, std::size_t size) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(dir_ / name, std::ios::binary) << std::string(size, 'a');
        return dir_ / name;
    }
    fs::path dir_;
};

// The limit is inclusive: 100 bytes against a limit of 100 reads, and 101 fails as TooLarge with
// the limit in the text. An empty file gives present but empty bytes, not a missing value.
TEST_F(InputFiles, ReadsUpToTheLimitAndRefusesOneByteMore) {
    const InputFileRead fits = ReadInputFile(Write("fits", 100), 100);
    ASSERT_TRUE(fits.bytes) << fits.problem;
    EXPECT_EQ(fits.bytes->size(), 100u);
    EXPECT_EQ(InputFileProblem(dir_ / "fits", 100), std::nullopt);

    const InputFileRead over = ReadInputFile(Write("over", 101), 100);
    EXPECT_FALSE(over.bytes);
    EXPECT_EQ(over.fault, InputFileFault::TooLarge);
    EXPECT_EQ(over.problem, "larger than 100 bytes");
    EXPECT_EQ(InputFileProblem(dir_ / "over", 100), "larger than 100 bytes");

    const InputFileRead empty = ReadInputFile(Write("empty", 0), 100);
    ASSERT_TRUE(empty.bytes);
    EXPECT_TRUE(empty.bytes->empty());
}

// A pipe without a writer would block an ordinary open; a device would never end.
TEST_F(InputFiles, PipesAndDevicesAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // The folder itself is refused like the pipe and the character device, since none of them is a
    // regular file.
    for (const fs::path& path : {dir_ / "pipe", fs::path("/dev/zero"), dir_}) {
        SCOPED_TRACE(path.string());
        const InputFileRead read = ReadInputFile(path);
        EXPECT_FALSE(read.bytes);
        EXPECT_EQ(read.fault, InputFileFault::NotRegular);
        EXPECT_TRUE(InputFileProblem(path));
    }
    // A missing file is a CannotOpen fault, yet the text given to people says that it does not
    // exist.
    EXPECT_EQ(ReadInputFile(dir_ / "missing").fault, InputFileFault::CannotOpen);
    EXPECT_EQ(InputFileProblem(dir_ / "missing"), "does not exist");
}

TEST_F(InputFiles, OutputPathsAreLookedAtWithoutCreatingAnything) {
    // A new name in an existing folder passes and is not created; an existing file and /dev/null
    // pass as well, although /dev/null is not a regular file.
    EXPECT_EQ(OutputFileProblem(dir_ / "new.json"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_ / "new.json"));
    EXPECT_EQ(OutputFileProblem(Write("old.json", 3)), std::nullopt);
    EXPECT_EQ(OutputFileProblem("/dev/null"), std::nullopt);
    EXPECT_EQ(OutputFileProblem(dir_), "is a directory, not a file");
    EXPECT_EQ(OutputFileProblem(dir_ / "no" / "x"), "cannot be created: its folder does not exist");
    // A relative name lives in the current folder.
    EXPECT_EQ(OutputFileProblem("kestrix-never-created.json"), std::nullopt);
    EXPECT_FALSE(fs::exists("kestrix-never-created.json"));
}

TEST_F(InputFiles, FirstPathProblemNamesTheOptionAndThePath) {
    // Options are checked in order and only the first problem is reported: --world's missing file
    // hides --state's missing folder. With only the first option there is no problem at all.
    const PathOption options[] = {
        {"--workdir", dir_, PathRole::Folder},
        {"--world", dir_ / "w.json", PathRole::InputFile},
        {"--state", dir_ / "no" / "s.json", PathRole::OutputFile},
    };
    EXPECT_EQ(FirstPathProblem(options),
              "--world " + (dir_ / "w.json").string() + ": does not exist");
    EXPECT_EQ(FirstPathProblem(std::span(options, 1)), std::nullopt);
}

}  // namespace
}  // namespace kestrix::core
