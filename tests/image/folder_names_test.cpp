// A name DEVICE.TXT gives, or DEVICE.TXT and SERIAL.TXT themselves, found in the working folder
// as Windows finds it: the exact spelling first, else the one entry equal without regard to
// letter case; several such entries are refused and named.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/folder_names.h"
#include "image/serial_test_support.h"

namespace kestrix::image {
namespace {

using testing_support::ScratchDir;
using testing_support::WriteFile;

struct NameCase {
    const char* name;
    std::vector<std::string> entries;  // files in the folder
    const char* asked;
    NameMatch match;
    const char* found;  // the file name the path ends in
    std::vector<std::string> candidates;
};

const NameCase NameCases[] = {
    {"Exact", {"FW2044.adr"}, "FW2044.adr", NameMatch::Exact, "FW2044.adr", {}},
    {"OneOtherCase", {"FW2044.ADR"}, "FW2044.adr", NameMatch::OtherCase, "FW2044.ADR", {}},
    {"SerialTxtLowerCase", {"serial.txt"}, "SERIAL.TXT", NameMatch::OtherCase, "serial.txt", {}},
    {"TwoOtherCases",
     {"fw2044.adr", "FW2044.ADR", "README"},
     "FW2044.adr",
     NameMatch::Ambiguous,
     "FW2044.adr",
     {"FW2044.ADR", "fw2044.adr"}},
    {"ExactWinsOverOtherCases",
     {"FW2044.adr", "FW2044.ADR", "fw2044.adr"},
     "FW2044.adr",
     NameMatch::Exact,
     "FW2044.adr",
     {}},
    {"NoneMatches",
     {"FW2045.adr", "FW2044.adr.bak"},
     "FW2044.adr",
     NameMatch::None,
     "FW2044.adr",
     {}},
    // Only ASCII letters fold: a byte outside them must be equal.
    {"NonAsciiBytesMustBeEqual", {"\xC4.BIN"}, "\xE4.BIN", NameMatch::None, "\xE4.BIN", {}},
    // A name with a folder part is taken as written.
    {"FolderPartIsExactOnly", {"fw.bin"}, "./FW.BIN", NameMatch::None, "FW.BIN", {}},
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FolderNames, FindTheEntryWindowsWouldOpen) {
    const NameCase& c = GetParam();
    ScratchDir dir;
    for (const std::string& entry : c.entries) WriteFile(dir.Path() / entry, entry);

    const FolderEntry entry = FindFolderEntry(dir.Path(), c.asked);

    EXPECT_EQ(entry.match, c.match);
    EXPECT_EQ(entry.path.filename().string(), c.found);
    EXPECT_EQ(entry.candidates, c.candidates);
}

INSTANTIATE_TEST_SUITE_P(Table, FolderNames, ::testing::ValuesIn(NameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FolderNames, AmbiguityIsNamedOnALineOfItsOwn) {
    ScratchDir dir;
    WriteFile(dir.Path() / "fw01.bin", "a");
    WriteFile(dir.Path() / "Fw01.Bin", "b");
    const FolderEntry entry = FindFolderEntry(dir.Path(), "FW01.BIN");

    EXPECT_EQ(
        WithAmbiguityNote("Error!!! Can Not Open FW01.BIN ISP Binary ROM Code", "FW01.BIN", entry),
        "Error!!! Can Not Open FW01.BIN ISP Binary ROM Code\n"
        "Several files match FW01.BIN without regard to case: Fw01.Bin, fw01.bin");
    // The texts stay as they are when the name was found or simply missing.
    const FolderEntry missing = FindFolderEntry(dir.Path(), "FW02.BIN");
    EXPECT_EQ(WithAmbiguityNote("text", "FW02.BIN", missing), "text");
    EXPECT_EQ(AmbiguityNote("FW02.BIN", missing), std::nullopt);
}

TEST(FolderNames, AFolderThatCannotBeListedLeavesTheNameAsGiven) {
    const FolderEntry entry = FindFolderEntry("/nonexistent-folder", "SERIAL.TXT");
    EXPECT_EQ(entry.match, NameMatch::None);
    EXPECT_EQ(entry.path, std::filesystem::path("/nonexistent-folder/SERIAL.TXT"));
}

}  // namespace
}  // namespace kestrix::image
