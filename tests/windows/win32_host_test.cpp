// The Win32 host and the Windows parts of the shared code, run under wine by
// tests/windows/run_wine_tests.sh (which also writes the registry key read here).

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "app/os_detection.h"
#include "core/byte_order.h"
#include "image/serial_file.h"
#include "image/serial_file_lock.h"
#include "image/sha256_hex.h"
#include "platform/aspi_layout.h"
#include "platform/win32/win32_host.h"

namespace kestrix::win32_host {
namespace {

namespace layout = platform::aspi;
namespace fs = std::filesystem;

// --- The systems the host lets the logic see --------------------------------------------

struct VersionCase {
    // Names the row in the failure trace, since every row runs the same two checks.
    const char* system;
    std::uint32_t version;  // GetVersion as the system answers
    core::OsKind refused;   // what the logic sees by default
    core::OsKind allowed;   // with --allow-later-windows
};

// Each row's GetVersion value goes through ReportedVersion under both policies and then
// DetectOsKind. Only Vista and later change with AsWindowsXp. XP x64 stays Unknown either way, and
// the 95, 98 and ME values map alike under both, with 95 seen as Win98.
TEST(Win32Version, LaterSystemsRunAsXpOnlyWhenAllowed) {
    const VersionCase cases[] = {
        {"Windows 98", 0xC0000A04u, core::OsKind::Win98, core::OsKind::Win98},
        {"Windows ME", 0xC0005A04u, core::OsKind::WinMe, core::OsKind::WinMe},
        {"Windows 2000", 0x08930005u, core::OsKind::Win2K, core::OsKind::Win2K},
        {"Windows XP", 0x0A280105u, core::OsKind::WinXP, core::OsKind::WinXP},
        {"Windows XP x64", 0x0ECE0205u, core::OsKind::Unknown, core::OsKind::Unknown},
        {"Windows Vista", 0x17700006u, core::OsKind::Unknown, core::OsKind::WinXP},
        {"Windows 7", 0x1DB10106u, core::OsKind::Unknown, core::OsKind::WinXP},
        {"Windows 10 (as the system reports it without a manifest)", 0x23F00206u,
         core::OsKind::Unknown, core::OsKind::WinXP},
        {"Windows 95", 0xC3B60004u, core::OsKind::Win98, core::OsKind::Win98},
    };
    // SCOPED_TRACE tags every failure in this pass of the loop with the row's system name.
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.system);
        EXPECT_EQ(app::DetectOsKind(ReportedVersion(c.version, LaterWindows::Refused)), c.refused);
        // With AsWindowsXp the low word of a later system's value becomes 5.1 while the high word
        // keeps the build: 0x1DB10106 (6.1, build 0x1DB1) becomes 0x1DB10105.
        EXPECT_EQ(app::DetectOsKind(ReportedVersion(c.version, LaterWindows::AsWindowsXp)),
                  c.allowed);
    }
    // The build number stays the system's own.
    EXPECT_EQ(ReportedVersion(0x1DB10106u, LaterWindows::AsWindowsXp), 0x1DB10105u);
}

// --- Kernel --------------------------------------------------------------------------------

TEST(Win32Kernel, PresentsOnlyTheChosenDrives) {
    Win32Host host(LaterWindows::Refused, {});
    // Bit n of the mask stands for drive letter 'A' + n, so C: is bit 2.
    ASSERT_NE(host.GetLogicalDrives() & (1u << ('C' - 'A')), 0u) << "wine's C: drive";
    // Zero access rights ask only for a handle to the raw volume; the open succeeding shows the
    // path reaches the system while the drive is presented.
    const platform::Handle drive =
        host.CreateFileA("\\\\.\\C:", 0, platform::FileShareRead | platform::FileShareWrite,
                         platform::OpenExisting, 0);
    ASSERT_NE(drive, platform::InvalidHandleValue);
    EXPECT_TRUE(host.CloseHandle(drive));

    // After this the host hides every other letter from both the drive mask and CreateFileA,
    // though C: still exists underneath.
    host.PresentOnlyDrives({'E', 'F'});
    EXPECT_EQ(host.GetLogicalDrives() & (1u << ('C' - 'A')), 0u);
    EXPECT_EQ(host.CreateFileA("\\\\.\\C:", 0, platform::FileShareRead, platform::OpenExisting, 0),
              platform::InvalidHandleValue);
}

// --- Registry ------------------------------------------------------------------------------

TEST(Win32Registry, ReadsAValueWrittenWithWineRegAdd) {
    Win32Host host(LaterWindows::Refused, {});
    platform::RegKey key = 0;
    ASSERT_EQ(host.RegOpenKeyExA(platform::HkeyLocalMachine, "Enum\\SCSI\\KESTRIXTEST\\DISK&1",
                                 platform::KeyAllAccess, key),
              platform::ErrorSuccess)
        << "run_wine_tests.sh adds this key before the tests";
    // Five bytes leave room past the stored value, so the length check shows the stored size is
    // reported, not the buffer size.
    std::array<std::uint8_t, 5> data{};
    std::uint32_t length = 0;
    // length is an out parameter that receives the number of bytes the value holds.
    EXPECT_EQ(host.RegQueryValueExA(key, "CurrentDriveLetterAssignment", data, length),
              platform::ErrorSuccess);
    EXPECT_EQ(length, 2u);  // "G" and its terminator
    EXPECT_EQ(data[0], 'G');
    // A missing value under an open key gives the same ErrorFileNotFound as a missing key does
    // below.
    EXPECT_EQ(host.RegQueryValueExA(key, "NoSuchValue", data, length), platform::ErrorFileNotFound);
    EXPECT_EQ(host.RegCloseKey(key), platform::ErrorSuccess);

    platform::RegKey missing = 0;
    EXPECT_EQ(host.RegOpenKeyExA(platform::HkeyLocalMachine, "Enum\\SCSI\\KESTRIXMISSING",
                                 platform::KeyAllAccess, missing),
              platform::ErrorFileNotFound);
    // The out key is left at 0 when the open fails.
    EXPECT_EQ(missing, 0u);
}

// --- ASPI through a library entry ----------------------------------------------------------

// What the library entry below saw, and how it answers.
struct FakeLibrary {
    // Written on the worker thread and read on the test thread, hence atomic.
    std::atomic<DWORD> postThread{0};
    // The post routine address the host put into the block, as the 32-bit field the layout holds.
    std::uint32_t postRoutine = 0;
    std::uint8_t answerAtOnce = 0;  // 0: post from a thread of its own
    // Outlives the call that starts it and is joined in TearDown.
    std::thread worker;
};
// A global because the entry is a plain function pointer with no context; SetUp points it at the
// fixture's FakeLibrary and TearDown clears it.
FakeLibrary* fakeLibrary = nullptr;

// Answers at once with answerAtOnce when that is set. Otherwise it marks the block pending and, 20
// ms later on its own thread, writes an error with target status 0x02 and sense byte 0x70 before
// calling the block's post routine.
DWORD __cdecl FakeSendAspi32Command(void* requestBlock) {
    auto* block = static_cast<std::uint8_t*>(requestBlock);
    FakeLibrary& library = *fakeLibrary;
    if (library.answerAtOnce != 0) {
        block[layout::StatusOffset] = library.answerAtOnce;
        return library.answerAtOnce;
    }
    library.postRoutine =
        core::GetLe32(std::span<const std::uint8_t>(block, 256), layout::PostRoutineOffset);
    // Set before the worker starts, so the block reads as pending from the moment the call is
    // made.
    block[layout::StatusOffset] = layout::StatusPending;
    library.worker = std::thread([block, &library] {
        ::Sleep(20);
        // The status byte is written after the target status and sense, so anything polling it
        // finds them already in place.
        block[layout::TargetStatusOffset] = 0x02;
        block[layout::SenseAreaOffset] = 0x70;
        block[layout::StatusOffset] = layout::StatusError;
        // Recorded just before the call, so the test can match it with the thread the host's
        // callback ran on.
        library.postThread = ::GetCurrentThreadId();
        reinterpret_cast<void(__cdecl*)(void*)>(static_cast<std::uintptr_t>(library.postRoutine))(
            block);
    });
    return layout::StatusPending;
}

class Win32Aspi : public ::testing::Test {
  protected:
    void SetUp() override { fakeLibrary = &library_; }
    // The worker still reaches the library through its captured reference, so it is joined before
    // fakeLibrary is cleared.
    void TearDown() override {
        if (library_.worker.joinable()) library_.worker.join();
        fakeLibrary = nullptr;
    }

    // An execute-SCSI block asking for data in and posting. Every other byte is zero, including
    // the post routine field, which the host fills with a routine of its own.
    [[nodiscard]] std::array<std::uint8_t, layout::RequestBlockSize> Block() const {
        std::array<std::uint8_t, layout::RequestBlockSize> block{};
        block[layout::CommandOffset] = layout::ExecuteScsiCommand;
        block[layout::FlagsOffset] = layout::FlagDataIn | layout::FlagPosting;
        return block;
    }

    FakeLibrary library_;
    Win32Host host_{LaterWindows::Refused, {}};
    // The fake's own address serves as the procedure address, so the host calls it as it would an
    // entry found in a loaded library.
    const platform::ProcAddress entry_ = static_cast<platform::ProcAddress>(
        reinterpret_cast<std::uintptr_t>(&FakeSendAspi32Command));
};

// The callback runs on the thread the library posts from, not the test thread. The caller's block
// then holds the finished status, target status and sense, and its post routine field is zero
// again.
TEST_F(Win32Aspi, PostRoutineGetsTheFinishedBlockOnTheLibrarysThread) {
    auto block = Block();
    std::atomic<bool> posted{false};
    DWORD routineThread = 0;
    std::array<std::uint8_t, layout::RequestBlockSize> seen{};
    const std::uint32_t status =
        host_.CallSendAspi32Command(entry_, block, [&](std::span<std::uint8_t> finished) {
            routineThread = ::GetCurrentThreadId();
            std::copy(finished.begin(), finished.end(), seen.begin());
            posted = true;
        });
    EXPECT_EQ(status, layout::StatusPending);
    // Polls up to 500 times at 10 ms, about five seconds, to cover the worker's 20 ms delay.
    for (int i = 0; i < 500 && !posted; ++i) ::Sleep(10);
    ASSERT_TRUE(posted);
    EXPECT_NE(library_.postRoutine, 0u) << "the library is given a routine to call";
    EXPECT_EQ(routineThread, library_.postThread.load());
    EXPECT_NE(routineThread, ::GetCurrentThreadId());
    // The caller's block is the finished one, and names no routine of its own.
    EXPECT_EQ(seen[layout::StatusOffset], layout::StatusError);
    EXPECT_EQ(block[layout::StatusOffset], layout::StatusError);
    EXPECT_EQ(block[layout::TargetStatusOffset], 0x02);
    EXPECT_EQ(block[layout::SenseAreaOffset], 0x70);
    EXPECT_EQ(core::GetLe32(block, layout::PostRoutineOffset), 0u);
}

// A status other than pending, returned at once, means the request never started: the callback
// must not run, and the block carries that status.
TEST_F(Win32Aspi, BlockRefusedAtOnceIsAnsweredWithoutPostRoutine) {
    library_.answerAtOnce = layout::StatusInvalidAdapter;
    auto block = Block();
    bool posted = false;
    EXPECT_EQ(
        host_.CallSendAspi32Command(entry_, block, [&](std::span<std::uint8_t>) { posted = true; }),
        layout::StatusInvalidAdapter);
    EXPECT_EQ(block[layout::StatusOffset], layout::StatusInvalidAdapter);
    EXPECT_FALSE(posted);
}

// On Win32 the pin token is the buffer's own address, so it can go into a block's buffer address
// field unchanged.
TEST(Win32Memory, BuffersAreNamedByTheirRealAddresses) {
    Win32Host host(LaterWindows::Refused, {});
    std::array<std::uint8_t, 64> buffer{};
    platform::PinnedBuffer pinned(host.Memory(), buffer);
    EXPECT_EQ(pinned.Token(), reinterpret_cast<std::uintptr_t>(buffer.data()));
}

// --- The shared code's Windows seams -------------------------------------------------------

TEST(WindowsSeams, Sha256ThroughTheSystemProvider) {
    // Checks hashing through the system provider against the well-known SHA-256 digest of "abc".
    const std::string abc = "abc";
    EXPECT_EQ(image::Sha256Hex({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class WindowsSerialFile : public ::testing::Test {
  protected:
    // Each test process gets a folder named by its process id, cleared first so that files left by
    // an earlier run can't change the results.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("kestrix-serial-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// The second save must replace the file left by the first, and reading back must give the later
// counter.
TEST_F(WindowsSerialFile, SavedCounterReplacesTheOldFileAndReadsBack) {
    const fs::path serialTxt = folder_ / "SERIAL.TXT";
    image::SerialCounter counter{.CEM = 0x0A, .PC = 0x12, .CNT = 41};
    ASSERT_EQ(image::SaveSerialFile(serialTxt, counter), image::SerialSaveResult::Saved);
    counter.CNT = 42;  // the second save replaces an existing file
    ASSERT_EQ(image::SaveSerialFile(serialTxt, counter), image::SerialSaveResult::Saved);
    image::SerialCounter read;
    EXPECT_EQ(image::ReadSerialFile(serialTxt, read), image::SerialReadResult::Read);
    EXPECT_EQ(read, counter);
}

// While the first lock is held, a second Acquire gives up after its 100 ms limit with TimedOut;
// after Release the file can be taken again.
TEST_F(WindowsSerialFile, LockIsHeldAgainstASecondTaker) {
    const fs::path serialTxt = folder_ / "SERIAL.TXT";
    ASSERT_EQ(image::SaveSerialFile(serialTxt, {.CEM = 0x0A, .PC = 0x12, .CNT = 1}),
              image::SerialSaveResult::Saved);
    image::SerialFileLock first = image::SerialFileLock::Acquire(serialTxt);
    ASSERT_EQ(first.State(), image::SerialLockState::Held);
    image::SerialFileLock second =
        image::SerialFileLock::Acquire(serialTxt, {.limit = std::chrono::milliseconds(100)});
    EXPECT_EQ(second.State(), image::SerialLockState::TimedOut);
    first.Release();
    image::SerialFileLock third = image::SerialFileLock::Acquire(serialTxt);
    EXPECT_EQ(third.State(), image::SerialLockState::Held);
}

}  // namespace
}  // namespace kestrix::win32_host
