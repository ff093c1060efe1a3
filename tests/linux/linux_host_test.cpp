#include "platform/linux/linux_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "app/os_detection.h"
#include "fake_sysfs.h"
#include "platform/pass_through_layout.h"

// The Linux host as the logic sees it: drive letters, opening them, requests on them, the
// limits it reports, what it explains to a person and the Windows parts it does not have.
namespace kestrix::linux_test {
namespace {

using linux_host::LinuxHost;
using platform::InvalidHandleValue;
using Bytes = std::vector<std::uint8_t>;

// Opens the fake node files for real, unless an errno is set for the path; answers SG_IO
// with an errno or with GOOD, and the size queries with the values set.
struct FakeCalls {
    std::map<std::string, int> openErrors;
    std::vector<std::pair<std::string, int>> opens;
    int sgIoError = 0;
    int sgIoCalls = 0;
    std::optional<int> tableSize;
    std::optional<int> reservedCap;  // what SG_SET_RESERVED_SIZE grants at most
    int reserved = 0;

    linux_host::SystemCalls Calls() {
        return {.open =
                    [this](const std::string& path, int flags) {
                        opens.emplace_back(path, flags);
                        if (const auto it = openErrors.find(path); it != openErrors.end())
                            return -it->second;
                        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                        return fd >= 0 ? fd : -errno;
                    },
                .ioctl =
                    [this](int, unsigned long request, void* argument) {
                        int* value = static_cast<int*>(argument);
                        switch (request) {
                            case SG_IO:
                                ++sgIoCalls;
                                return sgIoError;
                            case SG_GET_SG_TABLESIZE:
                                if (!tableSize) return ENOTTY;
                                *value = *tableSize;
                                return 0;
                            case SG_SET_RESERVED_SIZE:
                                if (!reservedCap) return ENOTTY;
                                reserved = std::min(*value, *reservedCap);
                                return 0;
                            case SG_GET_RESERVED_SIZE:
                                if (!reservedCap) return ENOTTY;
                                *value = reserved;
                                return 0;
                            default:
                                return ENOTTY;
                        }
                    }};
    }
};

// One reader with two units on C: and D:, and an ATA disk that gets no letter.
class HostFixture : public ::testing::Test {
  protected:
    HostFixture() {
        sysfs.Add({.sg = "sg0", .usbPath = "", .host = 0, .block = "sda"});
        sysfs.Add({.sg = "sg3", .usbPath = "1-2", .lun = 0, .block = "sdb"});
        sysfs.Add({.sg = "sg4", .usbPath = "1-2", .lun = 1, .block = "sdc"});
    }

    LinuxHost& Host() {
        if (!host)
            host.emplace(linux_host::HostPaths{sysfs.SysRoot(), sysfs.DevRoot()}, calls.Calls(),
                         [this](std::string_view text) { explained.emplace_back(text); });
        return *host;
    }

    platform::Handle Open(std::string_view path) {
        return Host().CreateFileA(path, platform::GenericRead | platform::GenericWrite,
                                  platform::FileShareRead | platform::FileShareWrite,
                                  platform::OpenExisting, 0);
    }

    // An inquiry request as the logic sends it.
    bool Inquiry(platform::Handle handle) {
        namespace pt = platform::pass_through;
        Bytes buffer(80 + 36);
        buffer[pt::LengthOffset] = pt::HeaderSize;
        buffer[pt::CdbLengthOffset] = 12;
        buffer[pt::DataInOffset] = pt::DataIn;
        buffer[pt::DataTransferLengthOffset] = 36;
        buffer[pt::DataBufferOffsetOffset] = 80;
        buffer[pt::CdbOffset] = 0x12;
        std::uint32_t returned = 0;
        return Host().DeviceIoControl(handle, pt::IoctlScsiPassThrough, std::span(buffer).first(44),
                                      buffer, returned);
    }

    FakeSysfs sysfs;
    FakeCalls calls;
    std::vector<std::string> explained;
    std::optional<LinuxHost> host;
};

TEST_F(HostFixture, ReportsTheReadersUnitsAsDriveLetters) {
    EXPECT_EQ(Host().GetLogicalDrives(), (1u << 2) | (1u << 3));
}

// Each opened unit names its USB device; a chosen USB device is the only one presented, its
// units keeping their letters.
TEST_F(HostFixture, NamesTheUsbDeviceOfAUnitAndPresentsAChosenOneAlone) {
    sysfs.Add({.sg = "sg5", .usbPath = "2-1", .host = 7, .block = "sdd"});
    EXPECT_EQ(Host().GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4));
    const platform::Handle e = Open("\\\\.\\E:");
    ASSERT_NE(e, InvalidHandleValue);
    EXPECT_EQ(Host().DeviceContainer(e), "2-1");
    EXPECT_EQ(Host().DeviceContainer(e + 4), std::nullopt);
    EXPECT_TRUE(Host().CloseHandle(e));

    Host().PresentOnly("2-1");
    EXPECT_EQ(Host().GetLogicalDrives(), 1u << 4);
    EXPECT_EQ(Open("\\\\.\\C:"), InvalidHandleValue);
    const platform::Handle again = Open("\\\\.\\E:");
    ASSERT_NE(again, InvalidHandleValue);
    EXPECT_TRUE(Host().CloseHandle(again));
    EXPECT_EQ(Host().Drives().size(), 1u);
    EXPECT_EQ(Host().AllDrives().size(), 3u);

    Host().PresentOnly(std::nullopt);
    EXPECT_EQ(Host().GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4));
}

TEST_F(HostFixture, IsWindowsXpToTheLogic) {
    EXPECT_EQ(app::DetectOsKind(Host().GetVersion()), core::OsKind::WinXP);
}

// Only "\\.\X:" of a present letter opens, in either case, and it opens the unit's node for
// reading and writing, exclusively, without waiting.
TEST_F(HostFixture, OpensTheNodeOfADriveLetter) {
    const platform::Handle d = Open("\\\\.\\d:");
    ASSERT_NE(d, InvalidHandleValue);
    ASSERT_EQ(calls.opens.size(), 1u);
    EXPECT_EQ(calls.opens[0].first, (sysfs.DevRoot() / "sg4").string());
    const int flags = calls.opens[0].second;
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_NE(flags & O_EXCL, 0);
    EXPECT_NE(flags & O_NONBLOCK, 0);
    EXPECT_EQ(Host().OpenHandleCount(), 1u);
    EXPECT_TRUE(Host().CloseHandle(d));
    EXPECT_FALSE(Host().CloseHandle(d));
    EXPECT_EQ(Host().OpenHandleCount(), 0u);

    for (const char* path : {"\\\\.\\E:", "\\\\.\\A:", "\\\\.\\C", "\\\\.\\CC:", "C:",
                             "\\\\.\\HVBRDG", "\\\\.\\QXDKPDRV", "\\\\.\\ZN_URDR", ""}) {
        EXPECT_EQ(Open(path), InvalidHandleValue) << path;
    }
    EXPECT_EQ(Host().CreateFileA("\\\\.\\C:", 0, 0, /*CREATE_ALWAYS*/ 2, 0), InvalidHandleValue);
    EXPECT_EQ(calls.opens.size(), 1u);
    EXPECT_TRUE(explained.empty());
}

TEST_F(HostFixture, CarriesOnlyPassThroughRequestsOnOpenDrives) {
    const platform::Handle c = Open("\\\\.\\C:");
    ASSERT_NE(c, InvalidHandleValue);
    EXPECT_TRUE(Inquiry(c));
    EXPECT_FALSE(Inquiry(c + 4));
    Bytes buffer(88);
    std::uint32_t returned = 7;
    EXPECT_FALSE(Host().DeviceIoControl(c, 0x222004, buffer, buffer, returned));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(calls.sgIoCalls, 1);
}

// Each problem of a node is explained once, naming the node and what to do; the logic only
// sees the failed call.
TEST_F(HostFixture, ExplainsANodeThatRefusesOnceAndPlainly) {
    struct Case {
        const char* name;
        int openError;
        int sgIoError;
        std::vector<std::string> mentions;
    };
    const Case cases[] = {
        {"no access to the node",
         EACCES,
         0,
         {"cannot open", "/sg3", "USB 1-2", "plugdev", "60-kestrix-readers.rules", "sudo"}},
        {"open not permitted", EPERM, 0, {"cannot open", "/sg3", "plugdev", "sudo"}},
        {"held by another process", EBUSY, 0, {"/sg3", "another process"}},
        {"node gone", ENOENT, 0, {"/sg3", "unplugged"}},
        {"vendor commands not permitted", 0, EPERM, {"/sg3", "CAP_SYS_RAWIO", "sudo", "setcap"}},
        {"vendor commands denied", 0, EACCES, {"/sg3", "CAP_SYS_RAWIO"}},
        {"adapter gone", 0, ENODEV, {"/sg3", "unplugged"}},
        {"i/o error", 0, EIO, {"/sg3", "failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        explained.clear();
        host.reset();
        calls = FakeCalls{};
        if (c.openError != 0) calls.openErrors[(sysfs.DevRoot() / "sg3").string()] = c.openError;
        calls.sgIoError = c.sgIoError;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const platform::Handle handle = Open("\\\\.\\C:");
            if (c.openError != 0) {
                EXPECT_EQ(handle, InvalidHandleValue);
            } else {
                ASSERT_NE(handle, InvalidHandleValue);
                EXPECT_FALSE(Inquiry(handle));
                Host().CloseHandle(handle);
            }
        }
        ASSERT_EQ(explained.size(), 1u);
        for (const std::string& word : c.mentions)
            EXPECT_NE(explained[0].find(word), std::string::npos) << word << "\n" << explained[0];
        EXPECT_EQ(explained[0].back(), '\n');
        // The other unit of the reader is a node of its own.
        if (c.openError != 0) {
            EXPECT_NE(Open("\\\\.\\D:"), InvalidHandleValue);
            EXPECT_EQ(explained.size(), 1u);
        }
    }
}

// The limit is the smallest the machine states: the block queue (here 240 KiB), the driver's
// scatter-gather table in pages, and the reserved buffer it grants for a 64 KiB request.
TEST_F(HostFixture, ReportsWhatOneCommandCarries) {
    struct Case {
        const char* name;
        std::optional<int> tableSize;
        std::optional<int> reservedCap;
        std::optional<std::uint32_t> limit;
    };
    const std::uint32_t page = static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));
    const Case cases[] = {
        {"only the queue answers", std::nullopt, std::nullopt, 240u * 1024},
        {"a large table", 2048, std::nullopt, 240u * 1024},
        {"a small table", 4, std::nullopt, 4 * page},
        {"the reserve granted whole", std::nullopt, 1 << 20, 65536u},
        {"a smaller reserve", 2048, 32768, 32768u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.reset();
        calls = FakeCalls{};
        calls.tableSize = c.tableSize;
        calls.reservedCap = c.reservedCap;
        const platform::Handle handle = Open("\\\\.\\C:");
        ASSERT_NE(handle, InvalidHandleValue);
        EXPECT_EQ(Host().MaxTransferLength(handle), c.limit);
        EXPECT_EQ(Host().MaxTransferLength(handle + 4), std::nullopt);
    }
}

// The self driver, the port drivers, ASPI and the registry are not there, as on a Windows
// XP machine without them.
TEST_F(HostFixture, HasNoneOfTheWindowsOnlyParts) {
    platform::RegKey key = 77;
    EXPECT_EQ(
        Host().RegOpenKeyExA(platform::HkeyLocalMachine, "Enum\\SCSI", platform::KeyAllAccess, key),
        platform::ErrorFileNotFound);
    EXPECT_EQ(key, 0u);
    Bytes value(5);
    std::uint32_t length = 5;
    EXPECT_NE(Host().RegQueryValueExA(key, "CurrentDriveLetterAssignment", value, length),
              platform::ErrorSuccess);
    EXPECT_EQ(Host().LoadLibraryA("WNASPI32.DLL"), 0u);
    EXPECT_EQ(Host().GetProcAddress(0, "SendASPI32Command"), 0u);
    EXPECT_FALSE(Host().FreeLibrary(0));
    EXPECT_EQ(Open("\\\\.\\HVBRDG"), InvalidHandleValue);
}

TEST_F(HostFixture, GivesTheLocalDate) {
    const platform::LocalDate date = Host().GetLocalDate();
    EXPECT_GE(date.year, 2024);
    EXPECT_GE(date.month, 1);
    EXPECT_LE(date.month, 12);
    EXPECT_GE(date.day, 1);
    EXPECT_LE(date.day, 31);
}

}  // namespace
}  // namespace kestrix::linux_test
