/*
 * Checks the port-driver transports against the fake kernel and the fake memory behind request
 * tokens. OpenCase pins, per system kind and settings, which driver path is opened with which
 * flags and which control code the routed device count uses. Dialect A requests are 16 bytes with
 * a buffer token at offset 12 and code 0x41; dialect B requests are 40 bytes with the token at 36
 * and code 0x42. The fake driver resolves the token to read from or answer into the caller's data.
 * Other tests cover handle reuse, device addressing, failed calls, refusing requests too large for
 * the caller's buffers before sending, and when dialect B sends its staged block again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "device/port_driver/port_driver_commands.h"
#include "device/transport.h"
#include "fake_platform.h"
#include "protocol/info_block.h"

namespace kestrix::device_test {
namespace {

namespace pa = device::port_driver_a;
namespace pb = device::port_driver_b;

// Handle the fake kernel returns for every driver path these tests make openable.
constexpr platform::Handle Driver = 0x2000;

// One system setup: the settings that pick a transport, the driver file, and what opening and
// counting must do.
struct OpenCase {
    const char* name;
    core::OsKind os;
    std::int32_t selfDriverSel;
    std::int32_t usePortDriverB;
    const char* file;
    std::optional<std::string> path;  // none: nothing is opened
    std::uint32_t flags;
    device::DriverOpening result;
    std::uint32_t countCode;  // control code of the routed device count; 0 = not asked
};

class OpenTransport : public ::testing::TestWithParam<OpenCase> {};

// All three known driver paths are openable, so a NotOpened result with a path means the transport
// asked for another name, as with ZN_URDR.
TEST_P(OpenTransport, OpensTheDriverOfTheActiveTransport) {
    Bench bench;
    const OpenCase& c = GetParam();
    bench.context.settings.osKind = c.os;
    bench.context.settings.selfDriverSel = c.selfDriverSel;
    bench.context.settings.usePortDriverB = c.usePortDriverB;
    bench.context.settings.driverFileName = c.file;
    for (const char* name : {"\\\\.\\QXDKPDRV", "\\\\.\\QX20DISK", "\\\\.\\HVBRDG"})
        bench.kernel.openable[name] = Driver;
    // Every control call succeeds, so the count reaches the kernel whenever a transport routes it
    // there.
    bench.kernel.onIo = [](const IoCall&, std::span<std::uint8_t>) { return true; };

    EXPECT_EQ(device::TransportFor(bench.context).OpenDriver(), c.result);

    if (!c.path) {
        EXPECT_TRUE(bench.kernel.creates.empty());
    } else {
        ASSERT_FALSE(bench.kernel.creates.empty());
        const CreateCall& create = bench.kernel.creates[0];
        EXPECT_EQ(create.path, *c.path);
        EXPECT_EQ(create.access, platform::GenericRead | platform::GenericWrite);
        EXPECT_EQ(create.share, 0u);
        EXPECT_EQ(create.disposition, platform::OpenExisting);
        EXPECT_EQ(create.flags, c.flags);
    }

    // Drops the calls made while opening so that only the count's call is checked.
    bench.kernel.ios.clear();
    (void)device::TransportFor(bench.context).DeviceCount();
    if (c.countCode == 0) {
        EXPECT_TRUE(bench.kernel.ios.empty());
    } else {
        ASSERT_FALSE(bench.kernel.ios.empty());
        EXPECT_EQ(bench.kernel.ios.back().code, c.countCode);
    }
}

// In this table dialect B (0x42 with delete-on-close) appears only for Win98 with usePortDriverB
// set and selfDriverSel 0. The Win98 case that opens nothing still sends its count with 0x41.
// WinMe opens a driver only with selfDriverSel 1, Win2K opens only to probe the self driver, and
// WinXP opens nothing.
INSTANTIATE_TEST_SUITE_P(
    Systems, OpenTransport,
    ::testing::Values(OpenCase{"Win98DialectA", core::OsKind::Win98, 0, 0, "QXDKPDRV.PDR",
                               "\\\\.\\QXDKPDRV", 0, device::DriverOpening::Opened, 0x41},
                      OpenCase{"Win98DialectB", core::OsKind::Win98, 0, 1, "QX20DISK.PDR",
                               "\\\\.\\QX20DISK", platform::FileFlagDeleteOnClose,
                               device::DriverOpening::Opened, 0x42},
                      OpenCase{"Win98MissingDriver", core::OsKind::Win98, 1, 0, "ZN_URDR.PDR",
                               "\\\\.\\ZN_URDR", 0, device::DriverOpening::NotOpened, 0x41},
                      // On ME the same file is spoken to in dialect A, without delete-on-close.
                      OpenCase{"WinMeSelfDriverSel", core::OsKind::WinMe, 1, 1, "QX20DISK.PDR",
                               "\\\\.\\QX20DISK", 0, device::DriverOpening::Opened, 0x41},
                      OpenCase{"WinMeAspi", core::OsKind::WinMe, 0, 0, "QXDKPDRV.PDR", std::nullopt,
                               0, device::DriverOpening::NotOpened, 0},
                      // A probe of the self driver; the count then goes to the drive handle.
                      OpenCase{"Win2KSelfDriver", core::OsKind::Win2K, 1, 0, "HVBRDG.SYS",
                               "\\\\.\\HVBRDG", 0, device::DriverOpening::Opened, 0x4D004},
                      OpenCase{"Win2KPassThrough", core::OsKind::Win2K, 0, 0, "HVBRDG.SYS",
                               std::nullopt, 0, device::DriverOpening::NotOpened, 0},
                      OpenCase{"WinXP", core::OsKind::WinXP, 1, 1, "QX20DISK.PDR", std::nullopt, 0,
                               device::DriverOpening::NotOpened, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixture for Win98 with QXDKPDRV.PDR openable; each test opens bench.driver itself.
class PortDriver : public ::testing::Test {
  protected:
    PortDriver() {
        bench.context.settings.osKind = core::OsKind::Win98;
        bench.context.settings.driverFileName = "QXDKPDRV.PDR";
        bench.kernel.openable["\\\\.\\QXDKPDRV"] = Driver;
    }

    Bench bench;
};

// Opening B over an open A closes the earlier handle exactly once, leaving one open handle rather
// than two.
TEST_F(PortDriver, ReopeningClosesTheHandleLeftOpen) {
    ASSERT_EQ(device::OpenPortDriverA(bench.context, bench.driver), device::DriverOpening::Opened);
    ASSERT_EQ(device::OpenPortDriverB(bench.context, bench.driver), device::DriverOpening::Opened);
    EXPECT_EQ(bench.kernel.closed, std::vector<platform::Handle>{Driver});
    EXPECT_EQ(bench.kernel.OpenHandles().size(), 1u);
}

// Reset clears the handle first, so Get() returning 0 shows that a failed open stores nothing.
TEST_F(PortDriver, AFailedOpenLeavesNoHandle) {
    bench.context.settings.driverFileName = "MISSING.PDR";
    bench.driver.Reset();
    EXPECT_EQ(device::OpenPortDriverA(bench.context, bench.driver),
              device::DriverOpening::NotOpened);
    EXPECT_EQ(bench.driver.Get(), 0u);
}

// What the driver side saw of one request while it ran.
struct Seen {
    std::uint32_t code = 0;
    // Copy of the request bytes, taken while the call runs.
    std::vector<std::uint8_t> request;
    std::size_t outputLength = 0;
    bool bufferResolves = false;  // the request's buffer token covers the expected length
};

// One request shape: the control code, the request length, where the buffer token sits and how
// many bytes it must resolve to, and the output length the call names.
struct RequestCase {
    const char* name;
    std::function<bool(device::DeviceContext&, platform::UniqueHandle&)> send;
    std::uint32_t code;
    std::size_t requestLength;
    std::size_t bufferOffset;  // of the token in the request
    std::size_t bufferLength;  // what the driver may touch through it
    std::size_t outputLength;
};

class PortRequests : public PortDriver, public ::testing::WithParamInterface<RequestCase> {};

// The dialect B cases below also go through this dialect A handle.
TEST_P(PortRequests, NameTheCallersBufferAndTheOutputLength) {
    ASSERT_EQ(device::OpenPortDriverA(bench.context, bench.driver), device::DriverOpening::Opened);
    bench.state->table.selectedIndex = 2;
    Seen seen;
    // The token is resolved while the call runs, since several buffers here are temporaries that
    // end with the send.
    bench.kernel.onIo = [&](const IoCall& call, std::span<std::uint8_t>) {
        seen = {call.code, call.input, call.outputLength,
                !bench.memory
                     .ResolveForReading(Word(call.input, GetParam().bufferOffset),
                                        GetParam().bufferLength)
                     .empty()};
        return true;
    };
    ASSERT_TRUE(GetParam().send(bench.context, bench.driver));
    EXPECT_EQ(bench.kernel.ios.back().handle, Driver);
    EXPECT_EQ(seen.code, GetParam().code);
    EXPECT_EQ(seen.request.size(), GetParam().requestLength);
    EXPECT_EQ(seen.outputLength, GetParam().outputLength);
    EXPECT_TRUE(seen.bufferResolves);
}

// A zeroed buffer of the given size, used as caller data.
std::vector<std::uint8_t> Buffer(std::size_t size) {
    return std::vector<std::uint8_t>(size);
}

// ReadBlocks asks for 2 blocks, so its token covers 1024 bytes; WriteBlocks names output 0
// although its token covers the 512 bytes it sends.
INSTANTIATE_TEST_SUITE_P(
    DialectA, PortRequests,
    ::testing::Values(
        RequestCase{"ReadBlocks",
                    [](auto& c, auto& d) {
                        auto b = Buffer(1024);
                        return pa::ReadBlocks(c, d, 2, b, protocol::InfoBlockAddress, 2);
                    },
                    0x41, 16, 12, 1024, 1024},
        RequestCase{"ReadBlocksAlt",
                    [](auto& c, auto& d) {
                        auto b = Buffer(512);
                        return pa::ReadBlocksAlt(c, d, 2, b, protocol::InfoBlockAddress, 1);
                    },
                    0x41, 16, 12, 512, 512},
        RequestCase{"WriteBlocks",
                    [](auto& c, auto& d) {
                        return pa::WriteBlocks(c, d, 2, Buffer(512), protocol::InfoBlockAddress, 1);
                    },
                    0x41, 16, 12, 512, 0},
        RequestCase{"GetDeviceCount",
                    [](auto& c, auto& d) { return pa::GetDeviceCount(c, d) == 0; }, 0x41, 16, 12, 8,
                    8},
        RequestCase{"GetSlotCount", [](auto& c, auto& d) { return pa::GetSlotCount(c, d, 2) == 0; },
                    0x41, 16, 12, 8, 8},
        // The record is written through the token although the call names one byte.
        RequestCase{"ReadFirmwareRevision",
                    [](auto& c, auto& d) {
                        auto b = Buffer(8);
                        return pa::ReadFirmwareRevision(c, d, 2, b);
                    },
                    0x41, 16, 12, 8, 1},
        RequestCase{"JumpToIsp", [](auto& c, auto& d) { return pa::JumpToIsp(c, d, 2); }, 0x41, 16,
                    12, 1, 1},
        RequestCase{"GetIspStatus",
                    [](auto& c, auto& d) {
                        std::uint8_t s = 0;
                        return pa::GetIspStatus(c, d, 2, s);
                    },
                    0x41, 16, 12, 1, 1},
        RequestCase{"WriteIspBlock",
                    [](auto& c, auto& d) {
                        return pa::WriteIspBlock(c, d, 2, Buffer(700),
                                                 protocol::IspWriteMode::Program);
                    },
                    0x41, 16, 12, 700, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// In dialect B ReadDeviceInfo names device 1 and covers the 528-byte answer, both through the
// token and as output.
INSTANTIATE_TEST_SUITE_P(
    DialectB, PortRequests,
    ::testing::Values(RequestCase{"GetDeviceCount",
                                  [](auto& c, auto& d) { return pb::GetDeviceCount(c, d) == 0; },
                                  0x42, 16, 12, 8, 8},
                      RequestCase{"GetSlotCount",
                                  [](auto& c, auto& d) { return pb::GetSlotCount(c, d, 2) == 0; },
                                  0x42, 16, 12, 8, 8},
                      RequestCase{"ReadDeviceInfo",
                                  [](auto& c, auto& d) {
                                      auto b = Buffer(528);
                                      return pb::ReadDeviceInfo(c, d, 1, b);
                                  },
                                  0x42, 40, 36, 528, 528},
                      // No data, yet a buffer is named, as in every request of this dialect.
                      RequestCase{"JumpToIsp",
                                  [](auto& c, auto& d) { return pb::JumpToIsp(c, d, 2); }, 0x42, 40,
                                  36, 1, 0},
                      // 28 bytes come back through the token, the call names 8.
                      RequestCase{"GetIspStatus",
                                  [](auto& c, auto& d) {
                                      std::uint8_t s = 0;
                                      return pb::GetIspStatus(c, d, 2, s);
                                  },
                                  0x42, 40, 36, 28, 8},
                      RequestCase{"WriteIspBlock",
                                  [](auto& c, auto& d) {
                                      // A 65536-byte image with length 700 and block 1024: token
                                      // and output both cover the 1024-byte block, not the whole
                                      // image.
                                      pb::StagedBlock block;
                                      return pb::WriteIspBlock(c, d, 1, block, Buffer(65536), 700,
                                                               1024, protocol::IspWriteMode::Verify,
                                                               device::BlockSource::Fresh);
                                  },
                                  0x42, 40, 36, 1024, 1024}),
    [](const auto& info) { return std::string(info.param.name); });

// In dialect A the word at offset 8 carries the device, 0x02000000 for device 2; the device count
// sends 0 there.
TEST_F(PortDriver, DialectAAddressesTheGivenDeviceExceptForTheDeviceCount) {
    bench.kernel.onIo = [](const IoCall&, std::span<std::uint8_t>) { return true; };
    (void)pa::GetSlotCount(bench.context, bench.driver, 2);
    EXPECT_EQ(Word(bench.kernel.ios.back().input, 8), 0x02000000u);
    (void)pa::GetDeviceCount(bench.context, bench.driver);
    EXPECT_EQ(Word(bench.kernel.ios.back().input, 8), 0u);
    ASSERT_TRUE(pa::JumpToIsp(bench.context, bench.driver, 2));
    EXPECT_EQ(Word(bench.kernel.ios.back().input, 8), 0x02000000u);
}

// Dialect B puts the device number in the word at offset 4; the write also carries the ROM select
// code 0x21 at byte 15.
TEST_F(PortDriver, DialectBNamesTheGivenDevice) {
    bench.config.romSelectCode = 0x21;
    bench.kernel.onIo = [](const IoCall&, std::span<std::uint8_t>) { return true; };
    std::uint8_t status = 0;
    ASSERT_TRUE(pb::JumpToIsp(bench.context, bench.driver, 3));
    EXPECT_EQ(Word(bench.kernel.ios.back().input, 4), 3u);
    ASSERT_TRUE(pb::GetIspStatus(bench.context, bench.driver, 3, status));
    EXPECT_EQ(Word(bench.kernel.ios.back().input, 4), 3u);
    pb::StagedBlock block;
    ASSERT_TRUE(pb::WriteIspBlock(bench.context, bench.driver, 1, block, Buffer(512), 512, 512,
                                  protocol::IspWriteMode::Program, device::BlockSource::Fresh));
    EXPECT_EQ(Word(bench.kernel.ios.back().input, 4), 1u);
    EXPECT_EQ(bench.kernel.ios.back().input[12 + 3], 0x21);  // the ROM select code
}

// The fake writes 0x90, 0x91, ... through the token, 28 bytes for a 40-byte request and 8 for a
// 16-byte one, and fails the call if the token does not resolve.
TEST_F(PortDriver, AnswersWrittenThroughTheRequestReachTheCaller) {
    bench.kernel.onIo = [&](const IoCall& call, std::span<std::uint8_t>) {
        const bool dialectB = call.input.size() == 40;
        // Request size alone tells the dialect: 40 bytes means B.
        const std::uint32_t token = Word(call.input, dialectB ? 36 : 12);
        const std::size_t length = dialectB ? 28 : 8;
        const auto answer = bench.Resolve(token, length);
        if (answer.empty()) return false;
        for (std::size_t i = 0; i < answer.size(); ++i)
            answer[i] = static_cast<std::uint8_t>(0x90 + i);
        return true;
    };
    std::array<std::uint8_t, 8> revision{};
    ASSERT_TRUE(pa::ReadFirmwareRevision(bench.context, bench.driver, 2, revision));
    EXPECT_EQ(revision,
              (std::array<std::uint8_t, 8>{0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97}));
    // The count comes back as 0x90, the first byte written, while the revision receives all eight.
    EXPECT_EQ(pa::GetDeviceCount(bench.context, bench.driver), 0x90);
    std::uint8_t status = 0;
    ASSERT_TRUE(pb::GetIspStatus(bench.context, bench.driver, 2, status));
    EXPECT_EQ(status, 0x90);
}

// Each request gets a 0x9C written through its token before the fake reports failure.
TEST_F(PortDriver, FailedRequestsAnswerFalseOrZeroAndLeaveBuffersAlone) {
    bench.kernel.onIo = [&](const IoCall& call, std::span<std::uint8_t>) {
        // The driver writes, then reports failure.
        const auto answer = bench.Resolve(Word(call.input, call.input.size() == 40 ? 36 : 12), 1);
        if (!answer.empty()) answer[0] = 0x9C;
        return false;
    };
    std::uint8_t status = 0;
    EXPECT_FALSE(pa::GetIspStatus(bench.context, bench.driver, 2, status));
    EXPECT_EQ(status, 0x9C);  // handed over, meaningless
    // Counts read as 0 on failure even though 0x9C was written.
    EXPECT_EQ(pa::GetDeviceCount(bench.context, bench.driver), 0);
    EXPECT_EQ(pb::GetDeviceCount(bench.context, bench.driver), 0);
    EXPECT_EQ(pb::GetSlotCount(bench.context, bench.driver, 2), 0);
    std::vector<std::uint8_t> block(528, 0xEE);
    EXPECT_FALSE(
        pa::ReadBlocksAlt(bench.context, bench.driver, 2, block, protocol::InfoBlockAddress, 1));
    EXPECT_FALSE(pb::ReadDeviceInfo(bench.context, bench.driver, 0, block));
    // Although 0x9C was written through the token, the caller's 528 bytes keep 0xEE, so a read
    // copies its answer out only on success.
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](auto b) { return b == 0xEE; }));
}

TEST_F(PortDriver, RequestsBeyondTheCallersBuffersAreRefusedWithoutSending) {
    bench.kernel.onIo = [](const IoCall&, std::span<std::uint8_t>) { return true; };
    // 511 bytes is one short of a single 512-byte block, and short of the 528-byte device info
    // answer.
    std::vector<std::uint8_t> small(511);
    EXPECT_FALSE(
        pa::ReadBlocks(bench.context, bench.driver, 2, small, protocol::InfoBlockAddress, 1));
    EXPECT_FALSE(
        pa::WriteBlocks(bench.context, bench.driver, 2, small, protocol::InfoBlockAddress, 1));
    EXPECT_FALSE(pb::ReadDeviceInfo(bench.context, bench.driver, 0, small));
    // 65537 bytes exceed what one dialect A write takes.
    EXPECT_FALSE(pa::WriteIspBlock(bench.context, bench.driver, 2, Buffer(65537),
                                   protocol::IspWriteMode::Program));
    pb::StagedBlock block;
    // A 1000-byte buffer cannot supply a 1024-byte block.
    EXPECT_FALSE(pb::WriteIspBlock(bench.context, bench.driver, 0, block, Buffer(1000), 1000, 1024,
                                   protocol::IspWriteMode::Program, device::BlockSource::Fresh));
    // A block of 65536 + 512 bytes is refused even though the buffer holds more than the length.
    EXPECT_FALSE(pb::WriteIspBlock(bench.context, bench.driver, 0, block, Buffer(70000), 65536,
                                   65536 + 512, protocol::IspWriteMode::Program,
                                   device::BlockSource::Fresh));
    // None of the refused requests reached the kernel.
    EXPECT_TRUE(bench.kernel.ios.empty());
}

// Dialect B names its block buffer as the call's output, so a driver may write it. A run's
// second block is sent from what was staged only while no call said it wrote there and the
// call did not fail; otherwise, and for another image, the image is staged again. (The image
// is changed before the second block so that a kept block shows: the caller promised the same
// image, and a transport that copied would send the new bytes.)
enum class FirstCall { LeftAlone, AnsweredIntoBlock, Failed };

// One case of the two-write run: what the first call did to the block, the source declared for the
// second, and whether the first image's bytes must be sent again.
struct KeepCase {
    const char* name;
    FirstCall first;
    device::BlockSource source;
    bool otherBuffer;  // the second block comes from another buffer
    bool kept;         // the second call sends the first image's bytes
};

class DialectBBlock : public PortDriver, public ::testing::WithParamInterface<KeepCase> {};

// Two 700-byte writes in 1024-byte blocks to device 0; the block travels as the call's output, so
// the fake both records it and may change it.
TEST_P(DialectBBlock, IsStagedAgainUnlessTheDriverLeftItAlone) {
    const KeepCase& c = GetParam();
    std::vector<std::uint8_t> image(1024, 0);
    // Bytes 700 to 1023 stay 0 as padding; `first` keeps the image as first sent.
    for (std::size_t i = 0; i < 700; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const std::vector<std::uint8_t> first = image;
    std::vector<std::uint8_t> other(1024, 0xC3);
    std::vector<std::uint8_t> sent;
    bench.kernel.onIo = [&](const IoCall&, std::span<std::uint8_t> output) {
        sent.assign(output.begin(), output.end());
        if (c.first == FirstCall::LeftAlone) return true;
        // Whatever the driver does to the block, it does before it reports.
        std::fill(output.begin(), output.begin() + 16, std::uint8_t{0xEE});
        // True only for AnsweredIntoBlock; Failed reports failure after changing the block.
        return c.first == FirstCall::AnsweredIntoBlock;
    };
    // The fake reports 16 answered bytes only when the driver answered into the block.
    bench.kernel.answeredBytes = c.first == FirstCall::AnsweredIntoBlock ? 16 : 0;

    // The same StagedBlock carries its state from the first write into the second.
    pb::StagedBlock block;
    (void)pb::WriteIspBlock(bench.context, bench.driver, 0, block, image, 700, 1024,
                            protocol::IspWriteMode::Program, device::BlockSource::Fresh);
    // The second call only records what it is sent.
    bench.kernel.onIo = [&](const IoCall&, std::span<std::uint8_t> output) {
        sent.assign(output.begin(), output.end());
        return true;
    };
    // The first 700 bytes now read 0x77, so a resent first block (sent == first) is told apart
    // from a restaged image.
    std::fill(image.begin(), image.begin() + 700, std::uint8_t{0x77});
    const std::vector<std::uint8_t>& second = c.otherBuffer ? other : image;
    ASSERT_TRUE(pb::WriteIspBlock(bench.context, bench.driver, 0, block, second, 700, 1024,
                                  protocol::IspWriteMode::Verify, c.source));
    // Only LeftAlone with SameAsLastBlock and the same buffer keeps the first bytes; every other
    // case sends the 0x77 image or the 0xC3 buffer.
    EXPECT_EQ(sent, c.kept ? first : second);
}

INSTANTIATE_TEST_SUITE_P(
    PortDriver, DialectBBlock,
    ::testing::Values(KeepCase{"LeftAlone", FirstCall::LeftAlone,
                               device::BlockSource::SameAsLastBlock, false, true},
                      KeepCase{"AnsweredIntoBlock", FirstCall::AnsweredIntoBlock,
                               device::BlockSource::SameAsLastBlock, false, false},
                      KeepCase{"FailedCall", FirstCall::Failed,
                               device::BlockSource::SameAsLastBlock, false, false},
                      KeepCase{"OtherBuffer", FirstCall::LeftAlone,
                               device::BlockSource::SameAsLastBlock, true, false},
                      KeepCase{"FreshImage", FirstCall::LeftAlone, device::BlockSource::Fresh,
                               false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::device_test
