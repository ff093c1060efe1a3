#include "image/serial_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image/serial_file_lock.h"
#include "image/serial_test_support.h"

namespace kestrix::image {
namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

enum class Probe { Free, Taken, NoLockFile };

// Asks, without waiting, whether someone holds the lock on serialTxt.
Probe ProbeLock(const fs::path& serialTxt) {
    const int fd = ::open(SerialLockPath(serialTxt).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Probe::NoLockFile;
    Probe probe = Probe::Free;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        probe = errno == EWOULDBLOCK ? Probe::Taken : Probe::NoLockFile;
    }
    ::close(fd);
    return probe;
}

// Makes the lock file impossible to create: its name is a link into a missing directory.
void BreakLockFile(const fs::path& serialTxt) {
    fs::create_symlink(serialTxt.parent_path() / "missing" / "lock", SerialLockPath(serialTxt));
}

TEST(SerialFileLockTest, LockFileLiesBesideSerialTxt) {
    EXPECT_EQ(SerialLockPath(fs::path("work") / "SERIAL.TXT"),
              fs::path("work") / "SERIAL.TXT.lock");
}

TEST(SerialFileLockTest, HeldUntilReleasedAndTheFileStays) {
    ScratchDir dir;
    SerialFileLock lock = SerialFileLock::Acquire(dir.Serial());
    EXPECT_EQ(lock.State(), SerialLockState::Held);
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
    lock.Release();
    EXPECT_EQ(lock.State(), SerialLockState::NotLocked);
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
}

TEST(SerialFileLockTest, SurvivesTheReplaceOfSerialTxt) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    const SerialFileLock lock = SerialFileLock::Acquire(dir.Serial());
    ASSERT_EQ(SaveSerialFile(dir.Serial(), {0x0A, 0x12, 0x35}), SerialSaveResult::Saved);
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
}

TEST(SerialFileLockTest, MovesWithItsObject) {
    ScratchDir dir;
    {
        SerialFileLock first = SerialFileLock::Acquire(dir.Serial());
        SerialFileLock second(std::move(first));
        EXPECT_EQ(first.State(), SerialLockState::NotLocked);
        EXPECT_EQ(second.State(), SerialLockState::Held);
        first.Release();
        EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
        SerialFileLock third;
        third = std::move(second);
        EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
        third = SerialFileLock();
        EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
        third = SerialFileLock::Acquire(dir.Serial());
        EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
    }
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
}

TEST(SerialFileLockTest, UncreatableLockFileDoesNotBlock) {
    ScratchDir dir;
    BreakLockFile(dir.Serial());
    const SerialFileLock lock = SerialFileLock::Acquire(dir.Serial());
    EXPECT_EQ(lock.State(), SerialLockState::NotLocked);
}

// Permissions do not stop the superuser, so this case needs an ordinary user.
TEST(SerialFileLockTest, ReadOnlyDirectoryLocksOnlyAnExistingLockFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to the superuser";
    ScratchDir withLockFile;
    WriteFile(SerialLockPath(withLockFile.Serial()), "");
    fs::permissions(withLockFile.Path(), fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(SerialFileLock::Acquire(withLockFile.Serial()).State(), SerialLockState::Held);

    ScratchDir withoutLockFile("_second");
    fs::permissions(withoutLockFile.Path(), fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(SerialFileLock::Acquire(withoutLockFile.Serial()).State(),
              SerialLockState::NotLocked);
}

TEST(SerialSessionTest, HoldsTheLockFromReadToWriteBack) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    SerialCounter counter;
    SerialSession session = SerialSession::Begin(dir.Serial(), counter);
    EXPECT_EQ(session.ReadResult(), SerialReadResult::Read);
    EXPECT_EQ(session.LockState(), SerialLockState::Held);
    EXPECT_EQ(counter.CNT, 0x34u);
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);

    EXPECT_EQ(session.AdvanceAndSave(counter), SerialSaveResult::Saved);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
    EXPECT_EQ(session.AdvanceAndSave(counter), SerialSaveResult::NotRead);
    EXPECT_EQ(counter.CNT, 0x35u);
}

struct FailedBeginCase {
    const char* name;
    const char* contents;  // nullptr: no SERIAL.TXT
    SerialReadResult result;
};

void PrintTo(const FailedBeginCase& c, std::ostream* os) {
    *os << c.name;
}

const FailedBeginCase FailedBeginCases[] = {
    {"Missing", nullptr, SerialReadResult::CannotOpen},
    {"PcTooLarge", "0x0 0x100 0x34", SerialReadResult::NotCorrect},
};

class FailedBeginTest : public testing::TestWithParam<FailedBeginCase> {};

TEST_P(FailedBeginTest, ReleasesTheLockAndNeverWrites) {
    const FailedBeginCase& c = GetParam();
    ScratchDir dir;
    if (c.contents != nullptr) WriteFile(dir.Serial(), c.contents);
    SerialCounter counter;
    SerialSession session = SerialSession::Begin(dir.Serial(), counter);
    EXPECT_EQ(session.ReadResult(), c.result);
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
    const SerialCounter before = counter;
    EXPECT_EQ(session.AdvanceAndSave(counter), SerialSaveResult::NotRead);
    EXPECT_EQ(counter.CNT, before.CNT);
    if (c.contents == nullptr) {
        EXPECT_FALSE(fs::exists(dir.Serial()));
    } else {
        EXPECT_EQ(ReadFile(dir.Serial()), c.contents);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedBeginTest, testing::ValuesIn(FailedBeginCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerialSessionTest, EndingWithoutSuccessWritesNothing) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    SerialCounter counter;
    {
        SerialSession session = SerialSession::Begin(dir.Serial(), counter);
        ASSERT_EQ(session.ReadResult(), SerialReadResult::Read);
    }
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
    SerialSession session = SerialSession::Begin(dir.Serial(), counter);
    ASSERT_EQ(session.ReadResult(), SerialReadResult::Read);
    session.End();
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
    EXPECT_EQ(session.AdvanceAndSave(counter), SerialSaveResult::NotRead);
    EXPECT_EQ(counter.CNT, 0x34u);
    EXPECT_EQ(ReadFile(dir.Serial()), "0x0 0x12 0x34");
}

TEST(SerialSessionTest, OnlyTheMovedToSessionWritesBack) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    SerialCounter counter;
    SerialSession first = SerialSession::Begin(dir.Serial(), counter);
    SerialSession second(std::move(first));
    EXPECT_EQ(first.AdvanceAndSave(counter), SerialSaveResult::NotRead);
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
    SerialSession third;
    third = std::move(second);
    EXPECT_EQ(second.AdvanceAndSave(counter), SerialSaveResult::NotRead);
    EXPECT_EQ(third.AdvanceAndSave(counter), SerialSaveResult::Saved);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
}

TEST(SerialSessionTest, GoesOnWithoutTheLockWhenItCannotBeHad) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    BreakLockFile(dir.Serial());
    SerialCounter counter;
    SerialSession session = SerialSession::Begin(dir.Serial(), counter);
    EXPECT_EQ(session.ReadResult(), SerialReadResult::Read);
    EXPECT_EQ(session.LockState(), SerialLockState::NotLocked);
    EXPECT_EQ(session.AdvanceAndSave(counter), SerialSaveResult::Saved);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
}

TEST(SerialSessionTest, WaitingCopyReadsTheAdvancedCounter) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    SerialCounter first;
    SerialSession session = SerialSession::Begin(dir.Serial(), first);
    ASSERT_EQ(session.ReadResult(), SerialReadResult::Read);

    SerialCounter second;
    SerialReadResult secondRead = SerialReadResult::CannotOpen;
    std::thread other([&] {
        SerialSession waiting = SerialSession::Begin(dir.Serial(), second);
        secondRead = waiting.ReadResult();
    });
    ASSERT_EQ(session.AdvanceAndSave(first), SerialSaveResult::Saved);
    other.join();
    EXPECT_EQ(secondRead, SerialReadResult::Read);
    EXPECT_EQ(second.CNT, 0x35u);
}

constexpr int Rounds = 20;
constexpr std::uint32_t FirstCnt = 0x10;

// One copy of the tool programming Rounds devices: the CNT values it handed out, or nothing
// when any step failed.
std::vector<std::uint32_t> ProgramDevices(const fs::path& serialTxt) {
    std::vector<std::uint32_t> handedOut;
    SerialCounter counter;
    for (int i = 0; i < Rounds; ++i) {
        SerialSession session = SerialSession::Begin(serialTxt, counter);
        if (session.ReadResult() != SerialReadResult::Read ||
            session.LockState() != SerialLockState::Held) {
            return {};
        }
        handedOut.push_back(counter.CNT);
        if (session.AdvanceAndSave(counter) != SerialSaveResult::Saved) return {};
    }
    return handedOut;
}

void ExpectDistinctAndAllCounted(const fs::path& serialTxt, const std::vector<std::uint32_t>& a,
                                 const std::vector<std::uint32_t>& b) {
    ASSERT_EQ(a.size(), static_cast<std::size_t>(Rounds));
    ASSERT_EQ(b.size(), static_cast<std::size_t>(Rounds));
    std::set<std::uint32_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 2u * Rounds);
    EXPECT_EQ(*all.begin(), FirstCnt);
    EXPECT_EQ(*all.rbegin(), FirstCnt + 2 * Rounds - 1);
    SerialCounter final;
    ASSERT_EQ(ReadSerialFile(serialTxt, final), SerialReadResult::Read);
    EXPECT_EQ(final.CNT, FirstCnt + 2 * Rounds);
}

TEST(SerialSessionTest, TwoThreadsNeverHandOutTheSameNumber) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0xa 0x12 0x10 ");
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    std::thread first([&] { a = ProgramDevices(dir.Serial()); });
    std::thread second([&] { b = ProgramDevices(dir.Serial()); });
    first.join();
    second.join();
    ExpectDistinctAndAllCounted(dir.Serial(), a, b);
}

// Each child writes the numbers it handed out, one per line, to its own file.
pid_t ForkCopy(const fs::path& serialTxt, const fs::path& report) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    const std::vector<std::uint32_t> handedOut = ProgramDevices(serialTxt);
    std::ofstream out(report);
    for (std::uint32_t cnt : handedOut) out << cnt << '\n';
    out.close();
    ::_exit(out.good() && !handedOut.empty() ? 0 : 1);
}

std::vector<std::uint32_t> ReadReport(const fs::path& report) {
    std::vector<std::uint32_t> values;
    std::ifstream in(report);
    std::uint32_t value = 0;
    while (in >> value) values.push_back(value);
    return values;
}

TEST(SerialSessionTest, TwoProcessesNeverHandOutTheSameNumber) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0xa 0x12 0x10 ");
    const fs::path reports[] = {dir.Path() / "first.txt", dir.Path() / "second.txt"};
    std::vector<pid_t> children;
    for (const fs::path& report : reports) {
        const pid_t child = ForkCopy(dir.Serial(), report);
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectDistinctAndAllCounted(dir.Serial(), ReadReport(reports[0]), ReadReport(reports[1]));
}

}  // namespace
}  // namespace kestrix::image
