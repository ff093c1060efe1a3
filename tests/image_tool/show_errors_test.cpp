/*
 * Checks that each bad invocation of the image tool fails with the expected exit code and with a
 * message on standard error. A fixture fills a scratch directory with a good image and a set of
 * broken inputs. Each ErrorCase lists its arguments, and the parameterised test resolves "@" names
 * into that directory before running them through RunTool. Two further tests check that a report
 * is still printed when rows fall outside the image, and that --help writes to standard output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "image/serial_test_support.h"
#include "image_tool/image_tool_cli.h"
#include "image_tool/image_tool_test_support.h"

namespace kestrix::image_tool {
namespace {

using image::testing_support::ScratchDir;
using testing_support::Bytes;
using testing_support::RunTool;
using testing_support::ToolRun;
using testing_support::WriteAll;

// A scratch directory holding a 512-byte kind-1 image GOOD.BIN with its GOOD.adr, an empty
// file, a directory, a truncated string address file and ones pointing past the image.
class ImageToolInputs : public testing::Test {
  protected:
    // Makes GOOD.BIN and GOOD.adr with the tool's own make command; if that fails, ASSERT_EQ in
    // SetUp ends the test before its body runs.
    void SetUp() override {
        ASSERT_EQ(
            RunTool({"make", "1/fe", Path("GOOD.BIN"), "--length", "512", "--string-area", "0x10"})
                .exitCode,
            ExitOk);
        WriteAll(dir_.Path() / "EMPTY.BIN", {});
        std::filesystem::create_directory(dir_.Path() / "DIR.BIN");
        // A pipe without a writer would block an ordinary open.
        ASSERT_EQ(::mkfifo((dir_.Path() / "PIPE.BIN").c_str(), 0600), 0);
        // Holds only two words (8 bytes) where at least three (12 bytes) are needed.
        WriteAll(dir_.Path() / "SHORT.adr", {0x10, 0, 0, 0, 3, 0, 0, 0});
        // stringAreaOffset 0x160: the string area starts 6 + 0x160 = 0x166 bytes in, so the
        // inquiry vendor (at 156) and product (at 164) reach past the 512-byte image.
        WriteAll(dir_.Path() / "PAST.adr", {0x60, 1, 0, 0, 3, 0, 0, 0, 26, 0, 0, 0});
        // The largest offset and factors: 64-bit arithmetic keeps them outside.
        WriteAll(dir_.Path() / "HUGE.adr",
                 Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    }
    // Gives the path string of name inside the scratch directory; the file need not exist.
    [[nodiscard]] std::string Path(const std::string& name) const {
        return (dir_.Path() / name).string();
    }

    // gtest builds a new fixture for each test, so each test gets its own ScratchDir.
    ScratchDir dir_;
};

// One refused invocation. Because the message is matched as a substring of standard error, the
// scratch directory part of a path need not be known.
struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;  // "@X" stands for the scratch path of file X
    int exitCode;
    const char* message;  // part of standard error
};

// ExitUsage marks refused arguments; ExitFailure marks files that could not be read, written or
// used. The 2 rows outside for PAST.adr are the inquiry vendor and product. A 1024-byte kind-6
// image leaves a 1018-byte payload after its 6-byte header.
const ErrorCase Cases[] = {
    {"NoCommand", {}, ExitUsage, "no command given"},
    {"UnknownCommand", {"list"}, ExitUsage, "unknown command list"},
    {"ShowWithoutImage", {"show"}, ExitUsage, "show needs an image file"},
    {"ShowTwoImages", {"show", "@GOOD.BIN", "@GOOD.adr"}, ExitUsage, "show takes one image"},
    {"AdrWithoutFile", {"show", "@GOOD.BIN", "--adr"}, ExitUsage, "--adr needs a file"},
    {"UnknownShowOption", {"show", "@GOOD.BIN", "--raw"}, ExitUsage, "unknown option --raw"},
    {"MissingImage", {"show", "@NONE.BIN"}, ExitFailure, "NONE.BIN: no such file"},
    {"ImageIsDirectory", {"show", "@DIR.BIN"}, ExitFailure, "DIR.BIN: is a directory"},
    {"EmptyImage", {"show", "@EMPTY.BIN"}, ExitFailure, "EMPTY.BIN: empty file, not an image"},
    {"MissingAdr",
     {"show", "@GOOD.BIN", "--adr", "@NONE.adr"},
     ExitFailure,
     "NONE.adr: no such file"},
    {"TruncatedAdr",
     {"show", "@GOOD.BIN", "--adr", "@SHORT.adr"},
     ExitFailure,
     "SHORT.adr: string address file of 8 bytes, needs at least 12"},
    {"AdrPastImage",
     {"show", "@GOOD.BIN", "--adr", "@PAST.adr"},
     ExitFailure,
     "PAST.adr places 2 string area row(s) outside the 512-byte image"},
    {"AdrHugeOffsets",
     {"show", "@GOOD.BIN", "--adr", "@HUGE.adr"},
     ExitFailure,
     "HUGE.adr places 11 string area row(s) outside the 512-byte image"},
    {"MakeWithoutOut", {"make", "1/fe"}, ExitUsage, "make needs KIND/FORMAT and OUT"},
    {"MakeBadKind", {"make", "six/fe", "@X.BIN"}, ExitUsage, "expected KIND/FORMAT such as 6/fe"},
    {"MakeKindTooLarge", {"make", "256/fe", "@X.BIN"}, ExitUsage, "expected KIND/FORMAT"},
    {"MakeNameWithoutDot",
     {"make", "1/fe", "@FIRMWARE"},
     ExitUsage,
     "needs 1 to 8 characters before its first \".\""},
    {"MakeNameTooLong",
     {"make", "1/fe", "@FIRMWARE1.BIN"},
     ExitUsage,
     "needs 1 to 8 characters before its first \".\""},
    {"MakeBadNumber",
     {"make", "1/fe", "@X.BIN", "--length", "4k"},
     ExitUsage,
     "--length: not a number in range: 4k"},
    {"MakeTooLong",
     {"make", "1/fe", "@X.BIN", "--length", "65537"},
     ExitUsage,
     "--length: not a number in range"},
    {"MakeAreaPastImage",
     {"make", "1/fe", "@X.BIN", "--length", "300"},
     ExitUsage,
     "does not fit a 300-byte image"},
    {"MakePlainTooShort",
     {"make", "6/fe", "@X.BIN", "--plain", "0x40"},
     ExitUsage,
     "must hold the 208-byte string area"},
    {"MakeBmpMapOffsetOutOfRange",
     {"make", "6/fe", "@X.BIN", "--bmpmap-offset", "0x100"},
     ExitUsage,
     "the BmpMap offset must be 0 (none) or 0x1ff to 0xfe00"},
    {"MakeBmpMapOverPlain",
     {"make", "6/fe", "@X.BIN", "--string-area", "0x200"},
     ExitUsage,
     "must not overlap the plain region"},
    {"MakeBmpMapPastPayload",
     {"make", "6/fe", "@X.BIN", "--length", "1024"},
     ExitUsage,
     "must end inside the 1018-byte payload"},
    {"MakeUnknownOption",
     {"make", "1/fe", "@X.BIN", "--size", "4"},
     ExitUsage,
     "unknown option --size"},
    {"MakeUnwritable", {"make", "1/fe", "@NODIR/X.BIN"}, ExitFailure, "cannot be written"},
    {"ImageIsAPipe", {"show", "@PIPE.BIN"}, ExitFailure, "PIPE.BIN: is not a regular file"},
    {"ImageIsADevice", {"show", "/dev/zero"}, ExitFailure, "/dev/zero: is not a regular file"},
    {"AdrIsAPipe",
     {"show", "@GOOD.BIN", "--adr", "@PIPE.BIN"},
     ExitFailure,
     "PIPE.BIN: is not a regular file"},
    // The image is not written when a companion file could not be.
    {"MakeBmpMapUnwritable",
     {"make", "6/fe", "@X.BIN", "--bmpmap", "@NODIR/X.MAP"},
     ExitFailure,
     "X.MAP: cannot be written, cannot be created: its folder does not exist"},
};

// Lets gtest print a case by its name rather than as raw bytes in failure output.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the scratch-directory fixture with the case parameter, so every case sees the same
// prepared files.
class ImageToolErrors : public ImageToolInputs, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ImageToolErrors, AreReportedWithTheirExitCode) {
    const ErrorCase& c = GetParam();
    std::vector<std::string> arguments;
    // Replaces "@X" with the scratch path of X; other arguments, such as /dev/zero, pass
    // unchanged.
    for (const std::string& argument : c.arguments)
        arguments.push_back(argument.starts_with("@") ? Path(argument.substr(1)) : argument);
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.starts_with("kestrix-image: ")) << run.err;
    // Usage errors must also point to --help.
    if (c.exitCode == ExitUsage) {
        EXPECT_NE(run.err.find("--help"), std::string::npos);
    }
    // Nothing is made by a refused make.
    EXPECT_FALSE(std::filesystem::exists(Path("X.BIN")));
}

// Names each instance after its case, for example
// BadInputs/ImageToolErrors.AreReportedWithTheirExitCode/AdrPastImage.
INSTANTIATE_TEST_SUITE_P(BadInputs, ImageToolErrors, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A string address file pointing past the image still gets its report: the rows that fit are
// shown, the others are named as outside, and nothing is read beyond the image.
TEST_F(ImageToolInputs, RowsOutsideTheImageAreNamedInTheReport) {
    // PAST.adr puts the string area at 6 + 0x160 = 0x166. The inquiry vendor at 156 then spans
    // 0x202 to 0x209, past the 512 bytes, while VID still fits. The report is printed, yet the
    // exit code is ExitFailure.
    const ToolRun run = RunTool({"show", Path("GOOD.BIN"), "--adr", Path("PAST.adr")});
    EXPECT_EQ(run.exitCode, ExitFailure);
    EXPECT_NE(run.out.find("  start:                0x166\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  VID:                  0x7473\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  inquiry vendor:       outside the image (bytes 0x202 to 0x209, the "
                           "image has 512)\n"),
              std::string::npos)
        << run.out;
}

// Unlike usage errors, the usage text goes to standard output, and the exit code is ExitOk.
TEST(ImageToolHelp, PrintsTheUsageOnStandardOutput) {
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.exitCode, ExitOk);
    EXPECT_TRUE(run.out.starts_with("usage: kestrix-image show IMAGE [--adr FILE]\n"));
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace kestrix::image_tool
