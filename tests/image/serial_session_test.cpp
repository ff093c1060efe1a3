/*
 * Tests serial-number locking and reservation against SERIAL.TXT. SerialFileLock takes an
 * exclusive flock, normally on a lock file beside the counter and on SERIAL.TXT itself when that
 * file cannot be had. It can wait with a notice and a time limit. SerialReservation locks,
 * completes any journal, reads the counter, writes the next number and unlocks; the caller then
 * keeps the number or gives it back. The tests check the lock from outside with their own
 * non-blocking flock and compare file contents byte for byte. They also fork, use threads or run
 * as another user to check ownership, folder rights and concurrency.
 */
#include "image/serial_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image/serial_as_user.h"
#include "image/serial_file_lock.h"
#include "image/serial_test_support.h"

namespace kestrix::image {
namespace {

using testing_support::FindOrdinaryUser;
using testing_support::ReadFile;
using testing_support::RunAsUser;
using testing_support::ScratchDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Free means a non-blocking exclusive flock succeeded. Taken means it failed with EWOULDBLOCK.
// NoLockFile covers a failed open and any other flock error.
enum class Probe { Free, Taken, NoLockFile };

// Asks, without waiting, whether someone holds the lock on serialTxt.
Probe ProbeLock(const fs::path& serialTxt) {
    // The file is only opened, never created, so probing never leaves a lock file behind. A fresh
    // open gets its own open file description, and flock locks belong to descriptions, so a lock
    // held elsewhere in this same process still shows as Taken.
    const int fd = ::open(SerialLockPath(serialTxt).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Probe::NoLockFile;
    Probe probe = Probe::Free;
    // LOCK_NB keeps the probe from waiting. On success the probe briefly holds the lock, and the
    // close below drops it again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        probe = errno == EWOULDBLOCK ? Probe::Taken : Probe::NoLockFile;
    }
    ::close(fd);
    return probe;
}

// The buffer is zeroed and one byte is withheld from gethostname, so the name stays
// null-terminated even if it is cut short.
std::string HostName() {
    char name[256] = {};
    EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
    return name;
}

// ---- the lock ----

TEST(SerialFileLockTest, LockFileLiesBesideSerialTxt) {
    // The lock path is the counter's full path with ".lock" appended, so it lies in the same
    // folder.
    EXPECT_EQ(SerialLockPath(fs::path("work") / "SERIAL.TXT"),
              fs::path("work") / "SERIAL.TXT.lock");
}

// The lock file records "<pid> <hostname>\n". Release only unlocks, and the file stays in place
// for later acquirers.
TEST(SerialFileLockTest, HeldUntilReleasedAndNamesItsHolder) {
    ScratchDir dir;
    SerialFileLock lock = SerialFileLock::Acquire(dir.Serial());
    EXPECT_EQ(lock.State(), SerialLockState::Held);
    EXPECT_EQ(lock.Place(), SerialLockPlace::LockFile);
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
    EXPECT_EQ(ReadFile(SerialLockPath(dir.Serial())),
              std::to_string(::getpid()) + " " + HostName() + "\n");
    lock.Release();
    EXPECT_EQ(lock.State(), SerialLockState::NotLocked);
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
    EXPECT_TRUE(fs::exists(SerialLockPath(dir.Serial())));
}

// Whoever may write the counter may write the lock file, to say that they hold it.
TEST(SerialFileLockTest, NewLockFileTakesTheCountersModeBits) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    // 0666 differs from what a usual umask would give a new file, so a matching mode shows the
    // lock file's bits were copied from SERIAL.TXT.
    ASSERT_EQ(::chmod(dir.Serial().c_str(), 0666), 0);
    const SerialFileLock lock = SerialFileLock::Acquire(dir.Serial());
    ASSERT_EQ(lock.State(), SerialLockState::Held);
    struct stat status {};
    ASSERT_EQ(::stat(SerialLockPath(dir.Serial()).c_str(), &status), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
    EXPECT_EQ(status.st_mode & 07777, 0666u);
}

// Saving replaces SERIAL.TXT. The lock sits on the separate .lock file, so it is still held after
// the replace.
TEST(SerialFileLockTest, SurvivesTheReplaceOfSerialTxt) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    const SerialFileLock lock = SerialFileLock::Acquire(dir.Serial());
    ASSERT_EQ(SaveSerialFile(dir.Serial(), {0x0A, 0x12, 0x35}), SerialSaveResult::Saved);
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
}

// Covers move construction, move assignment into an empty lock, dropping by assigning an empty
// lock, re-acquiring into the same object, and release at the end of the scope.
TEST(SerialFileLockTest, MovesWithItsObject) {
    ScratchDir dir;
    {
        SerialFileLock first = SerialFileLock::Acquire(dir.Serial());
        SerialFileLock second(std::move(first));
        EXPECT_EQ(first.State(), SerialLockState::NotLocked);
        EXPECT_EQ(second.State(), SerialLockState::Held);
        // Releasing the moved-from object must leave the lock that second now owns untouched.
        first.Release();
        EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
        SerialFileLock third;
        third = std::move(second);
        EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
        // Assigning a default-constructed lock releases the one third held.
        third = SerialFileLock();
        EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
        third = SerialFileLock::Acquire(dir.Serial());
        EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Taken);
    }
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
}

// A symlink at the lock path gives LinkRefused. Its target stays empty, so no pid or host was
// written through the link.
TEST(SerialFileLockTest, LinkInTheLockFilesPlaceIsRefusedNotFollowed) {
    ScratchDir dir;
    const fs::path elsewhere = dir.Path() / "elsewhere.lock";
    WriteFile(elsewhere, "");
    fs::create_symlink(elsewhere, SerialLockPath(dir.Serial()));
    const SerialFileLock lock = SerialFileLock::Acquire(dir.Serial());
    EXPECT_EQ(lock.State(), SerialLockState::LinkRefused);
    EXPECT_EQ(ReadFile(elsewhere), "");
}

// Where no lock file can be had (here a folder stands in its place), SERIAL.TXT itself is
// locked, and saves under that lock go in place so that the locked file stays the counter.
TEST(SerialFileLockTest, LocksSerialTxtItselfWhenNoLockFileCanBeHad) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    // A directory at the lock path cannot be opened as a lock file, which forces the fallback to
    // SERIAL.TXT.
    fs::create_directory(SerialLockPath(dir.Serial()));
    SerialFileLock lock = SerialFileLock::Acquire(dir.Serial());
    ASSERT_EQ(lock.State(), SerialLockState::Held);
    EXPECT_EQ(lock.Place(), SerialLockPlace::SerialTxt);
    // A separate descriptor on SERIAL.TXT failing to flock shows that the counter file itself
    // carries the lock.
    const int other = ::open(dir.Serial().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

// The wait says who holds the lock after a second, once, and gives up at the limit.
TEST(SerialFileLockTest, WaitNamesTheHolderAndGivesUpAtTheLimit) {
    ScratchDir dir;
    const SerialFileLock holder = SerialFileLock::Acquire(dir.Serial());
    std::vector<std::string> notices;
    const auto start = std::chrono::steady_clock::now();
    // With a 1500 ms limit, the one notice comes after a second and reports the limit in whole
    // seconds. 1500 ms shows as "1 s".
    const SerialFileLock waiting = SerialFileLock::Acquire(
        dir.Serial(),
        {.limit = 1500ms, .onWaiting = [&](const std::string& text) { notices.push_back(text); }});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(waiting.State(), SerialLockState::TimedOut);
    // Giving up must not happen before the full limit has passed.
    EXPECT_GE(waited, 1500ms);
    const std::string who = "process " + std::to_string(::getpid()) + " on " + HostName();
    EXPECT_EQ(notices, std::vector<std::string>{"Waiting for SERIAL.TXT: it is locked by " + who +
                                                " (giving up after 1 s)"});
    EXPECT_EQ(waiting.Holder(), who);
    // The timeout text uses the seconds passed in (120 s gives "120 s"), not the time actually
    // waited.
    EXPECT_EQ(SerialLockTimedOutText(waiting.Holder(), 120s),
              "Error!!! SERIAL.TXT is locked by " + who +
                  "; gave up waiting after 120 s, nothing was programmed");
}

// The holder lets go after 1200 ms. That is past the one-second notice and far before the 10 s
// limit, so the wait ends Held with exactly one notice.
TEST(SerialFileLockTest, WaitEndsWhenTheHolderLetsGo) {
    ScratchDir dir;
    SerialFileLock holder = SerialFileLock::Acquire(dir.Serial());
    std::thread release([&] {
        std::this_thread::sleep_for(1200ms);
        holder.Release();
    });
    int notices = 0;
    const SerialFileLock waiting = SerialFileLock::Acquire(
        dir.Serial(), {.limit = 10s, .onWaiting = [&](const std::string&) { ++notices; }});
    release.join();
    EXPECT_EQ(waiting.State(), SerialLockState::Held);
    EXPECT_EQ(notices, 1);
}

// "pid host" gives both parts and a bare pid gives only the process. Empty or non-numeric text
// falls back to "another process".
TEST(SerialFileLockTest, HolderTextFromTheLockFile) {
    EXPECT_EQ(SerialLockHolderText("4711 bench-3\n"), "process 4711 on bench-3");
    EXPECT_EQ(SerialLockHolderText("4711"), "process 4711");
    EXPECT_EQ(SerialLockHolderText(""), "another process");
    EXPECT_EQ(SerialLockHolderText("garbage"), "another process");
}

// ---- the reservation ----

TEST(SerialReservationTest, ReservesDurablyAndUnlocks) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    SerialCounter counter;
    SerialReservation reservation =
        SerialReservation::Reserve(dir.Serial(), counter, SerialUse::Reserve);
    EXPECT_EQ(reservation.Result(), SerialReserveResult::Reserved);
    EXPECT_TRUE(reservation.Holds());
    EXPECT_EQ(counter, (SerialCounter{0x0A, 0x12, 0x34}));
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
    // Keep ends the reservation, so a later GiveBack reports NotReserved and changes nothing.
    reservation.Keep();
    EXPECT_EQ(reservation.GiveBack(), SerialGiveBack::NotReserved);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
}

// Whatever the file looked like, giving the number back leaves it byte for byte as it was.
class GiveBackTest : public testing::TestWithParam<std::string> {};

// Covers CRLF line ends, large PC and CNT values, trailing words and padding. Each time the exact
// old text must come back, not just the old number.
TEST_P(GiveBackTest, RestoresTheOldTextByteForByte) {
    ScratchDir dir;
    WriteFile(dir.Serial(), GetParam());
    SerialCounter counter;
    {
        SerialReservation reservation =
            SerialReservation::Reserve(dir.Serial(), counter, SerialUse::Reserve);
        ASSERT_EQ(reservation.Result(), SerialReserveResult::Reserved);
        // Checks that the reserve really changed the file, so restoring it is a real test.
        EXPECT_NE(ReadFile(dir.Serial()), GetParam());
        EXPECT_EQ(reservation.GiveBack(), SerialGiveBack::Restored);
    }
    EXPECT_EQ(ReadFile(dir.Serial()), GetParam());
    {
        // Dropping a reservation gives it back as well.
        const SerialReservation reservation =
            SerialReservation::Reserve(dir.Serial(), counter, SerialUse::Reserve);
    }
    // The second block dropped its reservation without Keep, and that must also restore the text.
    EXPECT_EQ(ReadFile(dir.Serial()), GetParam());
    EXPECT_EQ(ProbeLock(dir.Serial()), Probe::Free);
}

INSTANTIATE_TEST_SUITE_P(Texts, GiveBackTest,
                         testing::Values(std::string("0x0 0x12 0x34"), "0xa 0x12 0x35 ",
                                         "0x0\r\n0x12\r\n0x34\r\n", "0x0 0xff 0xffff",
                                         "0x55 0x1 0x2 trailing words\n",
                                         // longer than the part that is read
                                         "0x0 0x12 0x34 " + std::string(20000, ' ') + "end"));

// early gets 0x34 and later gets 0x35. Because later was kept, the file is at 0x36 and early
// cannot be returned. GiveBack reports Gap and leaves 0x36 in place.
TEST(SerialReservationTest, NumberReservedSinceMakesAGap) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    SerialCounter first;
    SerialReservation early = SerialReservation::Reserve(dir.Serial(), first, SerialUse::Reserve);
    SerialCounter second;
    SerialReservation later = SerialReservation::Reserve(dir.Serial(), second, SerialUse::Reserve);
    EXPECT_EQ(first.CNT, 0x34u);
    EXPECT_EQ(second.CNT, 0x35u);
    later.Keep();
    EXPECT_EQ(early.GiveBack(), SerialGiveBack::Gap);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x36 ");
}

// ReadOnly fills the counter but writes nothing, not even the reformatted text. It holds no
// reservation to give back.
TEST(SerialReservationTest, ReadOnlyUseNeverWrites) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    SerialCounter counter;
    SerialReservation reservation =
        SerialReservation::Reserve(dir.Serial(), counter, SerialUse::ReadOnly);
    EXPECT_EQ(reservation.Result(), SerialReserveResult::Reserved);
    EXPECT_FALSE(reservation.Holds());
    EXPECT_EQ(counter.CNT, 0x34u);
    EXPECT_EQ(reservation.GiveBack(), SerialGiveBack::NotReserved);
    EXPECT_EQ(ReadFile(dir.Serial()), "0x0 0x12 0x34");
}

// The name is used only to label the test instance, through PrintTo and the name generator below.
struct RefusedCase {
    const char* name;
    const char* contents;  // nullptr: no SERIAL.TXT
    SerialReserveResult result;
};

// Lets gtest print a case by its name instead of by its raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// A PC of 0x100 is refused as NotCorrect, while 0xff in the give-back texts is accepted.
const RefusedCase RefusedCases[] = {
    {"Missing", nullptr, SerialReserveResult::CannotOpen},
    {"PcTooLarge", "0x0 0x100 0x34", SerialReserveResult::NotCorrect},
};

class RefusedReserveTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedReserveTest, UnlocksAndNeverWrites) {
    const RefusedCase& c = GetParam();
    ScratchDir dir;
    if (c.contents != nullptr) WriteFile(dir.Serial(), c.contents);
    SerialCounter counter;
    SerialReservation reservation =
        SerialReservation::Reserve(dir.Serial(), counter, SerialUse::Reserve);
    EXPECT_EQ(reservation.Result(), c.result);
    EXPECT_FALSE(reservation.Holds());
    // No lock is left held, and for a missing SERIAL.TXT no lock file is left beside it.
    EXPECT_EQ(ProbeLock(dir.Serial()), c.contents == nullptr ? Probe::NoLockFile : Probe::Free);
    if (c.contents == nullptr) {
        EXPECT_FALSE(fs::exists(dir.Serial()));
    } else {
        EXPECT_EQ(ReadFile(dir.Serial()), c.contents);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedReserveTest, testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The symlink points into a folder that does not exist, so no lock can be had. The reservation
// refuses with CannotOpen and the counter stays untouched.
TEST(SerialReservationTest, LockThatCannotBeHadRefuses) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    fs::create_symlink(dir.Path() / "missing" / "lock", SerialLockPath(dir.Serial()));
    SerialCounter counter;
    const SerialReservation reservation =
        SerialReservation::Reserve(dir.Serial(), counter, SerialUse::Reserve);
    EXPECT_EQ(reservation.Result(), SerialReserveResult::CannotOpen);
    EXPECT_EQ(ReadFile(dir.Serial()), "0x0 0x12 0x34");
}

// A 0 ms limit means no waiting at all. The reserve times out at once and reports who holds the
// lock.
TEST(SerialReservationTest, HeldLockPastTheLimitRefuses) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    const SerialFileLock holder = SerialFileLock::Acquire(dir.Serial());
    SerialCounter counter;
    const SerialReservation reservation =
        SerialReservation::Reserve(dir.Serial(), counter, SerialUse::Reserve, {.limit = 0ms});
    EXPECT_EQ(reservation.Result(), SerialReserveResult::TimedOut);
    EXPECT_EQ(reservation.LockHolder(),
              "process " + std::to_string(::getpid()) + " on " + HostName());
    EXPECT_EQ(ReadFile(dir.Serial()), "0x0 0x12 0x34");
}

// Two working folders whose SERIAL.TXT is a link to one shared counter take turns on it: the
// link stays a link, the lock lies beside the shared file, and the numbers are all distinct.
TEST(SerialReservationTest, LinkedSerialTxtSharedByTwoFoldersHandsOutDistinctNumbers) {
    ScratchDir dir;
    const fs::path shared = dir.Path() / "shared";
    const fs::path folders[] = {dir.Path() / "a", dir.Path() / "b"};
    fs::create_directory(shared);
    WriteFile(shared / "SERIAL.TXT", "0x0 0x12 0x10");
    for (const fs::path& folder : folders) {
        fs::create_directory(folder);
        // The link target is relative, so it resolves against each folder and both folders reach
        // the one shared file.
        fs::create_symlink("../shared/SERIAL.TXT", folder / "SERIAL.TXT");
    }
    std::set<std::uint32_t> handedOut;
    // Reservations alternate between folders a and b (i % 2), so each one goes through a different
    // link from the previous one.
    for (int i = 0; i < 6; ++i) {
        SerialCounter counter;
        SerialReservation reservation =
            SerialReservation::Reserve(folders[i % 2] / "SERIAL.TXT", counter, SerialUse::Reserve);
        ASSERT_EQ(reservation.Result(), SerialReserveResult::Reserved);
        reservation.Keep();
        handedOut.insert(counter.CNT);
    }
    // Six kept reservations from 0x10 give 0x10 to 0x15, and the shared file ends at 0x16.
    EXPECT_EQ(handedOut, (std::set<std::uint32_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15}));
    EXPECT_EQ(ReadFile(shared / "SERIAL.TXT"), "0xa 0x12 0x16 ");
    for (const fs::path& folder : folders) {
        EXPECT_TRUE(fs::is_symlink(folder / "SERIAL.TXT"));
        // The lock path follows the resolved target, so no lock file appears beside either link.
        EXPECT_FALSE(fs::exists(SerialLockPath(folder / "SERIAL.TXT")));
    }
    EXPECT_TRUE(fs::exists(SerialLockPath(shared / "SERIAL.TXT")));
}

// The journal holds the new text followed by SerialJournalEnd. Reserve applies it first, so it
// hands out 0x99 rather than 0x98 and deletes the journal. Giving back restores the
// journal-completed text.
TEST(SerialReservationTest, CompletesAJournalBeforeReading) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0xa 0x12 0x98 ");
    WriteFile(SerialJournalPath(dir.Serial()),
              std::string("0xa 0x12 0x99 ") + std::string(SerialJournalEnd));
    SerialCounter counter;
    SerialReservation reservation =
        SerialReservation::Reserve(dir.Serial(), counter, SerialUse::Reserve);
    ASSERT_EQ(reservation.Result(), SerialReserveResult::Reserved);
    EXPECT_EQ(counter.CNT, 0x99u);
    EXPECT_FALSE(fs::exists(SerialJournalPath(dir.Serial())));
    EXPECT_EQ(reservation.GiveBack(), SerialGiveBack::Restored);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x99 ");
}

// Without the end marker the journal counts as incomplete. It is deleted even under ReadOnly use,
// and the file's own 0x98 stands.
TEST(SerialReservationTest, JournalCutShortIsDiscarded) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0xa 0x12 0x98 ");
    WriteFile(SerialJournalPath(dir.Serial()), "0xa 0x12 0x9");
    SerialCounter counter;
    const SerialReservation reservation =
        SerialReservation::Reserve(dir.Serial(), counter, SerialUse::ReadOnly);
    ASSERT_EQ(reservation.Result(), SerialReserveResult::Reserved);
    EXPECT_EQ(counter.CNT, 0x98u);
    EXPECT_FALSE(fs::exists(SerialJournalPath(dir.Serial())));
}

// A child that has ended: its process id names nobody any more.
pid_t GonePid() {
    // The parent reaps the child with waitpid, so no zombie keeps the id in use.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Replacement files are named "SERIAL.TXT.<pid>.new". Only those whose pid has ended are removed.
// A live pid, or a name with no number, is left alone.
TEST(SerialReservationTest, RemovesReplacementsOfProcessesThatAreGone) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    const fs::path stale = dir.Path() / ("SERIAL.TXT." + std::to_string(GonePid()) + ".new");
    // The test process's parent is alive while the test runs, so its pid stands for a copy still
    // at work.
    const fs::path living = dir.Path() / ("SERIAL.TXT." + std::to_string(::getppid()) + ".new");
    const fs::path unrelated = dir.Path() / "SERIAL.TXT.backup.new";
    for (const fs::path& file : {stale, living, unrelated}) WriteFile(file, "0xa 0x12 0x20 ");
    SerialCounter counter;
    const SerialReservation reservation =
        SerialReservation::Reserve(dir.Serial(), counter, SerialUse::ReadOnly);
    ASSERT_EQ(reservation.Result(), SerialReserveResult::Reserved);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(living));
    EXPECT_TRUE(fs::exists(unrelated));
}

// ---- owner, mode and folders that allow no new file ----

struct stat StatOf(const fs::path& path) {
    // A failed stat is reported with the path, and a zeroed struct is still returned.
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// Root replaces another user's file by rename and hands the new file to that user.
TEST(SerialOwnershipTest, ReplaceKeepsOwnerGroupAndMode) {
    const auto user = FindOrdinaryUser();
    // Giving a file to another user needs root and an ordinary account, so the test is skipped
    // without them.
    if (::geteuid() != 0 || !user) GTEST_SKIP() << "needs root to hand a file to another user";
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    ASSERT_EQ(::chown(dir.Serial().c_str(), user->uid, user->gid), 0);
    ASSERT_EQ(::chmod(dir.Serial().c_str(), 0660), 0);
    SerialCounter counter;
    SerialReservation reservation =
        SerialReservation::Reserve(dir.Serial(), counter, SerialUse::Reserve);
    ASSERT_EQ(reservation.Result(), SerialReserveResult::Reserved);
    reservation.Keep();
    // After Keep the counter still belongs to that user with mode 0660, although root wrote it.
    const struct stat after = StatOf(dir.Serial());
    EXPECT_EQ(after.st_uid, user->uid);
    EXPECT_EQ(after.st_gid, user->gid);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
}

// An ordinary user may write another user's group-writable SERIAL.TXT but cannot give a new file
// that owner: the file is written in place, through the journal, and stays whose it was.
TEST(SerialOwnershipTest, AnotherUsersFileIsWrittenInPlace) {
    const auto user = FindOrdinaryUser();
    if (::geteuid() != 0 || !user) GTEST_SKIP() << "needs root to run a child as another user";
    ScratchDir dir;
    // The folder is open to all, so the in-place write follows from the file's owner, not from a
    // folder that forbids new files.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    ASSERT_EQ(::chmod(dir.Serial().c_str(), 0666), 0);
    const fs::path serial = dir.Serial();
    EXPECT_TRUE(RunAsUser(*user, [&] {
        SerialCounter counter;
        SerialReservation reservation =
            SerialReservation::Reserve(serial, counter, SerialUse::Reserve);
        if (reservation.Result() != SerialReserveResult::Reserved || counter.CNT != 0x34) {
            return false;
        }
        reservation.Keep();
        return true;
    }));
    const struct stat after = StatOf(dir.Serial());
    // The counter still belongs to root.
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
    // Writing in place must not leave a journal or a replacement file behind.
    EXPECT_FALSE(fs::exists(SerialJournalPath(dir.Serial())));
    EXPECT_FALSE(fs::exists(SerialReplacementPath(dir.Serial())));
}

struct ReadOnlyFolderCase {
    const char* name;
    bool lockFilePresent;  // created beforehand by the folder's owner
};

void PrintTo(const ReadOnlyFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadOnlyFolderTest : public testing::TestWithParam<ReadOnlyFolderCase> {};

// A folder in which the user may create nothing, with a SERIAL.TXT the user may write: the
// number is reserved in place and given back in place, byte for byte.
TEST_P(ReadOnlyFolderTest, ReservesAndGivesBackInPlace) {
    const auto user = FindOrdinaryUser();
    if (!user) GTEST_SKIP() << "no ordinary user account to run as";
    ScratchDir dir;
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    // When present, the lock file is created by the test process before the folder is closed, not
    // by the ordinary user.
    if (GetParam().lockFilePresent) WriteFile(SerialLockPath(dir.Serial()), "");
    ASSERT_EQ(::chown(dir.Serial().c_str(), user->uid, user->gid), 0);
    // With mode 0555 the user can create nothing in the folder, so no lock file, journal or
    // replacement can be made.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    const fs::path serial = dir.Serial();
    EXPECT_TRUE(RunAsUser(*user, [&] {
        SerialCounter counter;
        SerialReservation reservation =
            SerialReservation::Reserve(serial, counter, SerialUse::Reserve);
        if (reservation.Result() != SerialReserveResult::Reserved) return false;
        if (ReadFile(serial) != "0xa 0x12 0x35 ") return false;
        if (reservation.GiveBack() != SerialGiveBack::Restored) return false;
        // The give-back restored 0x34, so this reservation takes 0x34 again, writes 0x35 and keeps
        // it.
        SerialReservation kept = SerialReservation::Reserve(serial, counter, SerialUse::Reserve);
        kept.Keep();
        return kept.Result() == SerialReserveResult::Reserved;
    }));
    EXPECT_EQ(ReadFile(dir.Serial()), "0xa 0x12 0x35 ");
    // Writing in place leaves the user as the owner of the file.
    EXPECT_EQ(StatOf(dir.Serial()).st_uid, user->uid);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyFolderTest,
                         testing::Values(ReadOnlyFolderCase{"NoLockFile", false},
                                         ReadOnlyFolderCase{"LockFileThere", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A SERIAL.TXT the user may not write is refused before any number is handed out.
TEST(SerialOwnershipTest, ReadOnlySerialTxtCannotBeReserved) {
    const auto user = FindOrdinaryUser();
    if (!user) GTEST_SKIP() << "no ordinary user account to run as";
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    WriteFile(dir.Serial(), "0x0 0x12 0x34");
    ASSERT_EQ(::chmod(dir.Serial().c_str(), 0444), 0);
    const fs::path serial = dir.Serial();
    EXPECT_TRUE(RunAsUser(*user, [&] {
        SerialCounter counter;
        const SerialReservation reservation =
            SerialReservation::Reserve(serial, counter, SerialUse::Reserve);
        return reservation.Result() == SerialReserveResult::CannotSave;
    }));
    EXPECT_EQ(ReadFile(dir.Serial()), "0x0 0x12 0x34");
}

// ---- several copies at once ----

constexpr int Rounds = 20;
// Matches the 0x10 that the concurrency tests write as the starting CNT.
constexpr std::uint32_t FirstCnt = 0x10;

// One copy of the tool programming Rounds devices, giving every third number back: the CNT
// values it kept, or nothing when any step failed.
std::vector<std::uint32_t> ProgramDevices(const fs::path& serialTxt) {
    std::vector<std::uint32_t> kept;
    for (int i = 0; i < Rounds; ++i) {
        SerialCounter counter;
        SerialReservation reservation =
            SerialReservation::Reserve(serialTxt, counter, SerialUse::Reserve);
        if (reservation.Result() != SerialReserveResult::Reserved) return {};
        if (i % 3 == 2) {
            static_cast<void>(reservation.GiveBack());
            continue;
        }
        reservation.Keep();
        kept.push_back(counter.CNT);
    }
    return kept;
}

// The set is as large as the total count only if no number was handed out twice. The final CNT
// must lie above every kept number, and none may lie below the start.
void ExpectDistinct(const fs::path& serialTxt, const std::vector<std::vector<std::uint32_t>>& all) {
    std::set<std::uint32_t> numbers;
    std::size_t count = 0;
    for (const auto& one : all) {
        EXPECT_FALSE(one.empty());
        numbers.insert(one.begin(), one.end());
        count += one.size();
    }
    EXPECT_EQ(numbers.size(), count);
    SerialCounter final;
    ASSERT_EQ(ReadSerialFile(serialTxt, final), SerialReadResult::Read);
    EXPECT_GT(final.CNT, *numbers.rbegin());
    EXPECT_GE(*numbers.begin(), FirstCnt);
}

// Both threads share one process, so the locking must also separate threads of the same process.
TEST(SerialReservationTest, TwoThreadsNeverHandOutTheSameNumber) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0xa 0x12 0x10 ");
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    std::thread first([&] { a = ProgramDevices(dir.Serial()); });
    std::thread second([&] { b = ProgramDevices(dir.Serial()); });
    first.join();
    second.join();
    ExpectDistinct(dir.Serial(), {a, b});
}

// Each child writes the numbers it kept, one per line, to its own file.
pid_t ForkCopy(const fs::path& serialTxt, const fs::path& report) {
    // Only the parent returns from here. The child runs its copy and always ends in _exit.
    const pid_t child = ::fork();
    if (child != 0) return child;
    const std::vector<std::uint32_t> kept = ProgramDevices(serialTxt);
    std::ofstream out(report);
    for (std::uint32_t cnt : kept) out << cnt << '\n';
    out.close();
    ::_exit(out.good() && !kept.empty() ? 0 : 1);
}

// Reads decimal values until the first one that does not parse. A missing report gives an empty
// list.
std::vector<std::uint32_t> ReadReport(const fs::path& report) {
    std::vector<std::uint32_t> values;
    std::ifstream in(report);
    std::uint32_t value = 0;
    while (in >> value) values.push_back(value);
    return values;
}

// Four forked copies each should keep 14 numbers, so 56 distinct values are expected.
TEST(SerialReservationTest, FourProcessesNeverHandOutTheSameNumber) {
    ScratchDir dir;
    WriteFile(dir.Serial(), "0xa 0x12 0x10 ");
    std::vector<fs::path> reports;
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        reports.push_back(dir.Path() / ("copy" + std::to_string(i) + ".txt"));
        const pid_t child = ForkCopy(dir.Serial(), reports.back());
        // fork returns -1 on failure, which this assertion catches before the child is waited on.
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Only a normal exit with status 0 shows that the child kept numbers and wrote its report.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::vector<std::uint32_t>> all;
    for (const fs::path& report : reports) all.push_back(ReadReport(report));
    ExpectDistinct(dir.Serial(), all);
}

}  // namespace
}  // namespace kestrix::image
