/*
 * Exercises reading, saving and advancing the counter file, each test in its own ScratchDir. Reads
 * are checked against what each file body yields, how far into the file numbers are sought, and
 * which kinds of path cannot be opened. Saves are checked for exact bytes, for the replacement
 * beside SERIAL.TXT being gone afterwards, for links and permissions, and for old contents
 * surviving a failed save. Two tests fork: one saves as an ordinary user so that permissions bind,
 * and one kills a writer partway through to check the file is never left half written.
 */
#include "image/serial_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "image/serial_as_user.h"
#include "image/serial_file_lock.h"
#include "image/serial_test_support.h"

namespace kestrix::image {
namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Every read starts from Held. Unlike the scan alone, a read missing any of the three numbers
// keeps all of Held, CEM 0x3 included, instead of forcing 0x0A.
constexpr SerialCounter Held{0x3, 0x5, 0x6};

struct ReadCase {
    const char* name;
    std::string contents;
    SerialReadResult result;
    SerialCounter after;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Blanks(std::size_t n) {
    return std::string(n, ' ');
}

// The range cases show that a read which finds all three numbers stores them before refusing them.
// Data after the three numbers, whether a megabyte of blanks or of zero bytes, does not disturb
// the read. In NumberEndingAtTheLimitIsRead, the 9 bytes of "0x0 0x12 " and L-15 blanks put
// "0x1234" at L-6, so its last digit is the last byte within limit L and it is read whole.
const ReadCase ReadCases[] = {
    {"WorkedExample", "0x0 0x12 0x34", SerialReadResult::Read, {0x0A, 0x12, 0x34}},
    {"AsWritten", "0xa 0x12 0x35 ", SerialReadResult::Read, {0x0A, 0x12, 0x35}},
    {"CrLfLines", "0x0\r\n0x12\r\n0x34\r\n", SerialReadResult::Read, {0x0A, 0x12, 0x34}},
    // A file that does not carry all three numbers is refused and the counter kept: the held
    // values would restart or repeat the count.
    {"Empty", "", SerialReadResult::NotCorrect, Held},
    {"BinaryGarbage",
     std::string("\x7f"
                 "ELF\x02\x01\x01\x00\x00 0x12",
                 14),
     SerialReadResult::NotCorrect, Held},
    {"TwoNumbers", "0x0 0x12", SerialReadResult::NotCorrect, Held},
    {"PcTooLarge", "0x0 0x100 0x34", SerialReadResult::NotCorrect, {0x0A, 0x100, 0x34}},
    {"CntTooLarge", "0x0 0x12 0x10000", SerialReadResult::NotCorrect, {0x0A, 0x12, 0x10000}},
    {"NegativeCnt", "0x0 0x12 -1", SerialReadResult::NotCorrect, {0x0A, 0x12, 0xFFFFFFFF}},
    {"HugeFileValuesFirst",
     "0x0 0x12 0x34 " + Blanks(1 << 20) + "0x99",
     SerialReadResult::Read,
     {0x0A, 0x12, 0x34}},
    {"NumbersFollowedByZeroBytes",
     "0x0 0x12 0x34" + std::string(1 << 20, '\0'),
     SerialReadResult::Read,
     {0x0A, 0x12, 0x34}},
    {"NumbersPastTheLimitAreMissing", "0x0 " + Blanks(SerialTxtReadLimit) + "0x12 0x34",
     SerialReadResult::NotCorrect, Held},
    // "0x1234" starts three bytes before the limit: read short it would pass as 0x1.
    {"NumberCutAtTheLimitIsMissing",
     "0x0 0x12 " + Blanks(SerialTxtReadLimit - 12) + "0x1234 " + Blanks(100),
     SerialReadResult::NotCorrect, Held},
    {"NumberEndingAtTheLimitIsRead",
     "0x0 0x12 " + Blanks(SerialTxtReadLimit - 15) + "0x1234" + Blanks(100),
     SerialReadResult::Read,
     {0x0A, 0x12, 0x1234}},
};

class ReadSerialFileTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadSerialFileTest, ReadsTheFileText) {
    const ReadCase& c = GetParam();
    ScratchDir dir;
    // Each case writes its body as SERIAL.TXT in a fresh folder and checks both the result and the
    // counter afterwards.
    WriteFile(dir.Serial(), c.contents);
    SerialCounter counter = Held;
    EXPECT_EQ(ReadSerialFile(dir.Serial(), counter), c.result);
    EXPECT_EQ(counter, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadSerialFileTest, testing::ValuesIn(ReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnopenableCase {
    const char* name;
    std::function<void(const fs::path&)> make;
};

void PrintTo(const UnopenableCase& c, std::ostream* os) {
    *os << c.name;
}

// Each maker turns the SERIAL.TXT path into something a read cannot use. The folder case holds a
// valid-looking file inside, so only the path's type matters. The FIFO case must return CannotOpen
// without any writer ever opening the pipe.
const UnopenableCase UnopenableCases[] = {
    {"Missing", [](const fs::path&) {}},
    {"Directory",
     [](const fs::path& serial) {
         fs::create_directory(serial);
         WriteFile(serial / "x", "0x0 0x12 0x34");
     }},
    {"Pipe", [](const fs::path& serial) { ASSERT_EQ(::mkfifo(serial.c_str(), 0600), 0); }},
    {"DanglingLink",
     [](const fs::path& serial) { fs::create_symlink(serial.parent_path() / "gone", serial); }},
    {"DeviceFile", [](const fs::path& serial) { fs::create_symlink("/dev/zero", serial); }},
};

class UnopenableSerialFileTest : public testing::TestWithParam<UnopenableCase> {};

TEST_P(UnopenableSerialFileTest, CannotOpenAndLeavesTheCounter) {
    ScratchDir dir;
    GetParam().make(dir.Serial());
    SerialCounter counter = Held;
    // No kind of unopenable path may touch the counter, CEM included.
    EXPECT_EQ(ReadSerialFile(dir.Serial(), counter), SerialReadResult::CannotOpen);
    EXPECT_EQ(counter, Held);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnopenableSerialFileTest, testing::ValuesIn(UnopenableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSerialFileSizeTest, SparseGigabyteFileIsReadOnlyAtItsStart) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    // resize_file pads the file with zeros to 1 GiB after the numbers. The read must still
    // succeed, so only the file's start may matter to it.
    fs::resize_file(dir.Serial(), std::uintmax_t{1} << 30);
    SerialCounter counter = Held;
    EXPECT_EQ(ReadSerialFile(dir.Serial(), counter), SerialReadResult::Read);
    EXPECT_EQ(counter, (SerialCounter{0x0A, 0x12, 0x34}));
}

struct SaveCase {
    SerialCounter counter;
    std::string contents;
};

TEST(SaveSerialFileTest, WritesTheTextByteForByte) {
    const SaveCase cases[] = {
        {{0x0A, 0x12, 0x35}, "0xa 0x12 0x35 "},
        {{0x0A, 0xFF, 0x0}, "0xa 0xff 0x0 "},
        {{0x0A, 0x0, 0xFFFF}, "0xa 0x0 0xffff "},
    };
    for (const SaveCase& c : cases) {
        ScratchDir dir;
        // The old text is longer than any new one, so bytes left over from it would show in the
        // result.
        WriteFile(dir.Serial(), "0x0 0x12 0x34 and a much longer old text than the new one\n");
        ASSERT_EQ(SaveSerialFile(dir.Serial(), c.counter), SerialSaveResult::Saved);
        EXPECT_EQ(ReadFile(dir.Serial()), c.contents);
        // After the save returns, nothing may remain at the replacement path.
        EXPECT_FALSE(fs::exists(SerialReplacementPath(dir.Serial())));
    }
}

TEST(SaveSerialFileTest, CreatesAMissingFile) {
    ScratchDir dir;
    ASSERT_EQ(SaveSerialFile(dir.Serial(), {0x0A, 0x1, 0x2}), SerialSaveResult::Saved);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x1 0x2 ");
}

TEST(SaveSerialFileTest, ReplacementLiesBesideTheFile) {
    const fs::path serial = fs::path("some") / "dir" / "SERIAL.TXT";
    // Only the place is fixed: the replacement sits in SERIAL.TXT's folder under a different name.
    EXPECT_EQ(SerialReplacementPath(serial).parent_path(), serial.parent_path());
    EXPECT_NE(SerialReplacementPath(serial), serial);
}

TEST(SaveSerialFileTest, LeftOverReplacementIsTakenOver) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    // A replacement left behind by an earlier save is overwritten and used up, not treated as a
    // failure.
    WriteFile(SerialReplacementPath(dir.Serial()), "0x0 0x99 0x99 half");
    ASSERT_EQ(SaveSerialFile(dir.Serial(), {0x0A, 0x12, 0x35}), SerialSaveResult::Saved);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
    EXPECT_FALSE(fs::exists(SerialReplacementPath(dir.Serial())));
}

TEST(SaveSerialFileTest, LinkInTheReplacementsPlaceIsNotFollowed) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    const fs::path target = dir.Path() / "elsewhere";
    // The link at the replacement path must be replaced rather than written through, so the file
    // it names is never created.
    fs::create_symlink(target, SerialReplacementPath(dir.Serial()));
    ASSERT_EQ(SaveSerialFile(dir.Serial(), {0x0A, 0x12, 0x35}), SerialSaveResult::Saved);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
    EXPECT_FALSE(fs::exists(target));
}

TEST(SaveSerialFileTest, KeepsThePermissions) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    // The 0640 mode set on the old file must also hold on the saved one.
    fs::permissions(dir.Serial(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(SaveSerialFile(dir.Serial(), {0x0A, 0x12, 0x35}), SerialSaveResult::Saved);
    EXPECT_EQ(fs::status(dir.Serial()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

const std::string OldContents = "0x0 0x12 0x34";

struct FailedSaveCase {
    const char* name;
    std::function<void(const fs::path&)> make;
};

void PrintTo(const FailedSaveCase& c, std::ostream* os) {
    *os << c.name;
}

// In the first case a folder takes the replacement's path; in the second, SERIAL.TXT is itself a
// folder. Both must fail and leave the old text as it was.
const FailedSaveCase FailedSaveCases[] = {
    {"DirectoryInTheReplacementsPlace",
     [](const fs::path& serial) {
         WriteFile(serial, OldContents);
         fs::create_directory(SerialReplacementPath(serial));
     }},
    {"SerialTxtIsADirectory",
     [](const fs::path& serial) {
         fs::create_directory(serial);
         WriteFile(serial / "inside", OldContents);
     }},
};

class FailedSaveTest : public testing::TestWithParam<FailedSaveCase> {};

TEST_P(FailedSaveTest, LeavesTheOldContents) {
    ScratchDir dir;
    GetParam().make(dir.Serial());
    EXPECT_EQ(SaveSerialFile(dir.Serial(), {0x0A, 0x12, 0x35}), SerialSaveResult::CannotSave);
    // When SERIAL.TXT is a folder, the old text is checked inside it, and no replacement may be
    // left beside it.
    if (fs::is_directory(dir.Serial())) {
        EXPECT_EQ(ReadFile(dir.Serial() / "inside"), OldContents);
        EXPECT_FALSE(fs::exists(SerialReplacementPath(dir.Serial())));
    } else {
        EXPECT_EQ(ReadFile(dir.Serial()), OldContents);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSaveTest, testing::ValuesIn(FailedSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveSerialFileTest, MissingDirectoryCannotSave) {
    ScratchDir dir;
    const fs::path serial = dir.Path() / "missing" / "SERIAL.TXT";
    EXPECT_EQ(SaveSerialFile(serial, {0x0A, 0x12, 0x35}), SerialSaveResult::CannotSave);
    // A save must not create the missing parent folder.
    EXPECT_FALSE(fs::exists(serial.parent_path()));
}

// A folder where the user may create nothing: SERIAL.TXT is written in place. A SERIAL.TXT the
// user may not write is left alone. Run as an ordinary user, since permissions do not stop root.
TEST(SaveSerialFileTest, ReadOnlyFolderWritesInPlaceAndReadOnlyFileIsLeftAlone) {
    // When not run as root, FindOrdinaryUser gives the current user, so the chown below changes
    // nothing and the test still runs.
    const auto user = testing_support::FindOrdinaryUser();
    if (!user) GTEST_SKIP() << "no ordinary user account to run as";
    {
        ScratchDir dir;
        WriteFile(dir.Serial(), OldContents);
        // The user owns the file but not the 0555 folder: they can write SERIAL.TXT but create
        // nothing beside it, so only an in-place write can succeed.
        ASSERT_EQ(::chown(dir.Serial().c_str(), user->uid, user->gid), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
        const fs::path serial = dir.Serial();
        EXPECT_TRUE(testing_support::RunAsUser(*user, [&] {
            return SaveSerialFile(serial, {0x0A, 0x12, 0x35}) == SerialSaveResult::Saved;
        }));
        EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
    }
    {
        ScratchDir dir;
        // Opening the folder to 0777 allows a replacement to be made, so the 0444 file alone must
        // stop the save.
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
        WriteFile(dir.Serial(), OldContents);
        ASSERT_EQ(::chmod(dir.Serial().c_str(), 0444), 0);
        const fs::path serial = dir.Serial();
        EXPECT_TRUE(testing_support::RunAsUser(*user, [&] {
            return SaveSerialFile(serial, {0x0A, 0x12, 0x35}) == SerialSaveResult::CannotSave;
        }));
        EXPECT_EQ(ReadFile(dir.Serial()), OldContents);
    }
}

// An in-place write is padded to the old length before the file is cut, so that a write cut
// short never leaves the digits of two numbers run together.
TEST(SaveSerialFileTest, InPlaceWriteOfAShorterTextLeavesNoOldDigits) {
    ScratchDir dir;
    // The old text is 15 bytes and the new one 13. The file must end up holding exactly the new 13
    // bytes, with nothing left at the journal path.
    WriteFile(dir.Serial(), "0xa 0x12 0x100 ");
    fs::create_directory(SerialLockPath(dir.Serial()));
    ASSERT_EQ(SaveSerialText(dir.Serial(), "0x0 0x12 0x34", SerialWriteRule::InPlaceOnly),
              SerialSaveResult::Saved);
    EXPECT_EQ(ReadFile(dir.Serial()), "0x0 0x12 0x34");
    EXPECT_FALSE(fs::exists(SerialJournalPath(dir.Serial())));
}

TEST(SaveSerialFileTest, LinkIsFollowedAndStaysALink) {
    ScratchDir dir;
    fs::create_directory(dir.Path() / "shared");
    WriteFile(dir.Path() / "shared" / "SERIAL.TXT", OldContents);
    // The relative target resolves from the link's folder. The save must write the target and keep
    // the link, and ResolveSerialPath must name the target's canonical path.
    fs::create_symlink("shared/SERIAL.TXT", dir.Serial());
    ASSERT_EQ(SaveSerialFile(dir.Serial(), {0x0A, 0x12, 0x35}), SerialSaveResult::Saved);
    EXPECT_TRUE(fs::is_symlink(dir.Serial()));
    EXPECT_EQ(ReadFile(dir.Path() / "shared" / "SERIAL.TXT"), "0xa 0x12 0x35 ");
    EXPECT_EQ(ResolveSerialPath(dir.Serial()), fs::canonical(dir.Path() / "shared" / "SERIAL.TXT"));
}

TEST(AdvanceAndSaveSerialFileTest, WrapsAndWrites) {
    ScratchDir dir;
    // From PC 0xff and CNT 0xffff, CNT wraps to 0 while PC stays 0xff. The file then holds CEM as
    // 0xa.
    WriteFile(dir.Serial(), "0x0 0xff 0xffff");
    SerialCounter counter;
    ASSERT_EQ(ReadSerialFile(dir.Serial(), counter), SerialReadResult::Read);
    ASSERT_EQ(AdvanceAndSaveSerialFile(dir.Serial(), counter), SerialSaveResult::Saved);
    EXPECT_EQ(counter, (SerialCounter{0x0A, 0xFF, 0x0}));
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0xff 0x0 ");
}

TEST(AdvanceAndSaveSerialFileTest, CounterStaysAdvancedWhenTheSaveFails) {
    ScratchDir dir;
    WriteFile(dir.Serial(), OldContents);
    SerialCounter counter;
    ASSERT_EQ(ReadSerialFile(dir.Serial(), counter), SerialReadResult::Read);
    fs::create_directory(SerialReplacementPath(dir.Serial()));
    // The counter advances before the save, and a failed save does not undo it: CNT reads 0x35
    // while the file still says 0x34.
    EXPECT_EQ(AdvanceAndSaveSerialFile(dir.Serial(), counter), SerialSaveResult::CannotSave);
    EXPECT_EQ(counter, (SerialCounter{0x0A, 0x12, 0x35}));
    EXPECT_EQ(ReadFile(dir.Serial()), OldContents);
}

TEST(AdvanceAndSaveSerialFileTest, ConsecutiveRunsGetConsecutiveNumbers) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    const char* expected[] = {"0A970F120034", "0A970F120035", "0A970F120036"};
    // Each pass acts as a fresh run: read, build for a fixed date, then advance and save. The
    // three runs use CNT 0x34, 0x35 and 0x36 and leave 0x37 for the next.
    for (const char* serial : expected) {
        SerialCounter counter;
        ASSERT_EQ(ReadSerialFile(dir.Serial(), counter), SerialReadResult::Read);
        const BuiltSerial built = BuildSerial(counter, {2009, 7, 15});
        EXPECT_EQ(std::string(built.text.data(), built.text.size()), serial);
        ASSERT_EQ(AdvanceAndSaveSerialFile(dir.Serial(), counter), SerialSaveResult::Saved);
    }
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x37 ");
}

// A writer killed at an arbitrary moment of its saves leaves a whole file behind.
TEST(AdvanceAndSaveSerialFileTest, KilledWriterLeavesWholeContents) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x0");
    int ready[2];
    // The pipe tells the parent the first save has finished, so the kill comes after at least one
    // full save and can land at any step of a later one.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        SerialCounter counter{0x0A, 0x12, 0x0};
        // The child saves without end. Only a failed save stops it, with status 1, which
        // WIFSIGNALED below rules out. _exit leaves the forked copy without running its exit
        // handlers.
        for (int i = 0;; ++i) {
            if (AdvanceAndSaveSerialFile(dir.Serial(), counter) != SerialSaveResult::Saved) {
                ::_exit(1);
            }
            if (i == 0 && ::write(ready[1], "r", 1) != 1) ::_exit(1);
        }
    }
    ::close(ready[1]);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so the child stops wherever its save had reached.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The file must read as all three numbers and equal exactly the text FormatSerialFile gives
    // for them, so a half-written text fails.
    const std::string contents = ReadFile(dir.Serial());
    SerialCounter counter;
    ASSERT_EQ(ReadSerialFile(dir.Serial(), counter), SerialReadResult::Read);
    EXPECT_EQ(contents, FormatSerialFile(counter));
}

}  // namespace
}  // namespace kestrix::image
