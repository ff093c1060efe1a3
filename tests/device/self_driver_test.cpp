/*
 * Checks the self-driver commands against the fake kernel: opening the driver from the settings'
 * file name, the failure message, and the layout of the ISP requests. Each ISP request is a fixed
 * 65552-byte block. It holds the command code at offset 0, the data length at 4, the write mode at
 * 8, a token at 12 that the driver resolves to a one-byte answer, and data from offset 16. These
 * requests are reused between commands, so the tests check that no earlier data leaks into a later
 * request. The device and slot counts go instead as pass-through requests on the drive handle.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "device/drive_letter/pass_through_commands.h"
#include "device/drive_letter/self_driver_commands.h"
#include "fake_platform.h"
#include "hex.h"
#include "platform/pass_through_layout.h"
#include "protocol/isp_status.h"

namespace kestrix::device_test {
namespace {

namespace sd = device::self_driver;

// Handle the fake kernel returns when the driver's device path is opened.
constexpr platform::Handle Driver = 0x3000;
constexpr platform::Handle DriveE = 0x1E;

// The settings pick the self driver on Win2K. The driver's path is not openable until LoadDriver
// runs, so tests that skip it see a missing driver.
class SelfDriver : public ::testing::Test {
  protected:
    SelfDriver() {
        bench.context.settings.osKind = core::OsKind::Win2K;
        bench.context.settings.selfDriverSel = 1;
        bench.context.settings.driverFileName = "HVBRDG.SYS";
    }

    // Maps the device path built from "HVBRDG.SYS" to Driver, so a create of that path succeeds.
    void LoadDriver() { bench.kernel.openable["\\\\.\\HVBRDG"] = Driver; }

    Bench bench;
};

// Keep mode opens read/write with no sharing, OPEN_EXISTING and no flags, and stores the handle on
// the link.
TEST_F(SelfDriver, OpenKeepsTheHandleAndAProbeClosesItAtOnce) {
    LoadDriver();
    EXPECT_EQ(device::OpenSelfDriver(bench.context, bench.link, device::SelfDriverOpening::Keep),
              device::DriverOpening::Opened);
    EXPECT_EQ(bench.link.selfDriver.Get(), Driver);
    const CreateCall& create = bench.kernel.creates.back();
    EXPECT_EQ(create.path, "\\\\.\\HVBRDG");
    EXPECT_EQ(create.access, platform::GenericRead | platform::GenericWrite);
    EXPECT_EQ(create.share, 0u);
    EXPECT_EQ(create.disposition, platform::OpenExisting);
    EXPECT_EQ(create.flags, 0u);

    // Opening again first closes the handle left open, so it never leaks.
    EXPECT_EQ(device::ProbeSelfDriver(bench.context, bench.link), device::DriverOpening::Opened);
    // A probe leaves nothing open, neither the earlier kept handle nor its own.
    EXPECT_EQ(bench.link.selfDriver.Get(), 0u);
    EXPECT_TRUE(bench.kernel.OpenHandles().empty());
    // A successful open prints nothing.
    EXPECT_TRUE(bench.console.text.empty());
}

// The message names the driver in its own spelling, not in the spelling from the settings.
TEST_F(SelfDriver, AMissingDriverIsReportedOnTheStandardOutput) {
    bench.link.selfDriver.Reset();
    EXPECT_EQ(device::OpenSelfDriver(bench.context, bench.link, device::SelfDriverOpening::Keep),
              device::DriverOpening::NotOpened);
    EXPECT_EQ(bench.link.selfDriver.Get(), 0u);
    EXPECT_EQ(bench.console.text, "Loading HvBrdg.Sys is Failed!\n");
}

// Without a dot to cut the name at, the path stays the bare "\\.\" prefix. The create is still
// issued, and it fails.
TEST_F(SelfDriver, ANameWithoutAnEarlyDotOpensNothing) {
    LoadDriver();
    bench.context.settings.driverFileName = "HVBRDGSYS";
    EXPECT_EQ(device::OpenSelfDriver(bench.context, bench.link, device::SelfDriverOpening::Keep),
              device::DriverOpening::NotOpened);
    EXPECT_EQ(bench.kernel.creates.back().path, "\\\\.\\");
    EXPECT_EQ(bench.link.selfDriver.Get(), 0u);
}

// The ioctl code each command must send, with the output length it asks for.
struct IoctlCase {
    const char* name;
    std::uint32_t code;
    std::size_t outputLength;
};

class SelfDriverIoctls : public SelfDriver, public ::testing::WithParamInterface<IoctlCase> {};

// The fake driver reads the token at offset 12, resolves it to one byte of bench memory and writes
// StatusBlockWritten there. If the token does not resolve, it fails the call.
TEST_P(SelfDriverIoctls, SendTheFullRequestToTheDriver) {
    LoadDriver();
    ASSERT_EQ(device::OpenSelfDriver(bench.context, bench.link, device::SelfDriverOpening::Keep),
              device::DriverOpening::Opened);
    std::uint32_t answerToken = 0;
    bench.kernel.onIo = [&](const IoCall& call, std::span<std::uint8_t>) {
        answerToken = Word(call.input, 12);
        // The driver writes its one-byte answer through the request.
        const auto answer = bench.Resolve(answerToken, 1);
        if (answer.empty()) return false;
        answer[0] = protocol::StatusBlockWritten;
        return true;
    };
    const std::vector<std::uint8_t> block{1, 2, 3, 4, 5};
    std::uint8_t status = 0;
    bool ok = false;
    // The parameter's code picks which of the three commands to run.
    if (GetParam().code == 0x222004) ok = sd::JumpToIsp(bench.context, bench.link);
    if (GetParam().code == 0x222008) ok = sd::GetIspStatus(bench.context, bench.link, status);
    if (GetParam().code == 0x22200C)
        ok = sd::WriteIspBlock(bench.context, bench.link, block, protocol::IspWriteMode::Verify);
    ASSERT_TRUE(ok);

    const IoCall& call = bench.kernel.ios.back();
    EXPECT_EQ(call.handle, Driver);
    EXPECT_EQ(call.code, GetParam().code);
    // The request size is the same for every command: a 16-byte header plus 65536 data bytes.
    ASSERT_EQ(call.input.size(), 65552u);
    EXPECT_EQ(call.outputLength, GetParam().outputLength);
    EXPECT_EQ(Word(call.input, 0), GetParam().code);
    EXPECT_NE(answerToken, 0u);
    const bool write = GetParam().code == 0x22200C;
    // Only the block write fills the length, here 5, and the mode, where Verify is 1. The other
    // commands send zeros.
    EXPECT_EQ(Word(call.input, 4), write ? 5u : 0u);
    EXPECT_EQ(Word(call.input, 8), write ? 1u : 0u);
    // The six bytes from offset 16 are the five-byte block followed by a zero. Commands without
    // data send only zeros.
    EXPECT_EQ(Hex(std::span(call.input).subspan(16, 6)),
              write ? "01 02 03 04 05 00" : "00 00 00 00 00 00");
    // The status comes from the byte the driver wrote through the token.
    if (GetParam().code == 0x222008) {
        EXPECT_EQ(status, protocol::StatusBlockWritten);
    }
}

// Jump and status ask for one output byte. The block write asks for none.
INSTANTIATE_TEST_SUITE_P(Commands, SelfDriverIoctls,
                         ::testing::Values(IoctlCase{"JumpToIsp", 0x222004, 1},
                                           IoctlCase{"GetIspStatus", 0x222008, 1},
                                           IoctlCase{"WriteIspBlock", 0x22200C, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each command passes on the ioctl's failure as false, with or without the driver loaded.
TEST_F(SelfDriver, IspCommandsReportTheCallsResult) {
    bench.kernel.onIo = [](const IoCall&, std::span<std::uint8_t>) { return false; };
    std::uint8_t status = 0;
    EXPECT_FALSE(sd::JumpToIsp(bench.context, bench.link));
    EXPECT_FALSE(sd::GetIspStatus(bench.context, bench.link, status));
    EXPECT_FALSE(sd::WriteIspBlock(bench.context, bench.link, std::vector<std::uint8_t>(16),
                                   protocol::IspWriteMode::Program));
}

// The requests are kept between commands: a shorter block after a longer one, and a command
// without data after a block, still carry zeros wherever they have no data.
TEST_F(SelfDriver, KeptRequestsCarryNothingOfTheCommandBefore) {
    bench.kernel.onIo = [](const IoCall&, std::span<std::uint8_t>) { return true; };
    std::uint8_t status = 0;
    ASSERT_TRUE(sd::WriteIspBlock(bench.context, bench.link, std::vector<std::uint8_t>(8, 0xEE),
                                  protocol::IspWriteMode::Program));
    ASSERT_TRUE(sd::WriteIspBlock(bench.context, bench.link, std::vector<std::uint8_t>{1, 2, 3},
                                  protocol::IspWriteMode::Verify));
    ASSERT_TRUE(sd::GetIspStatus(bench.context, bench.link, status));
    ASSERT_EQ(bench.kernel.ios.size(), 3u);
    const auto& shorter = bench.kernel.ios[1].input;
    // Words are little-endian, so the code 0x22200C reads "0c 20 22 00", the length 3 reads "03 00
    // 00 00" and the Verify mode reads 1.
    EXPECT_EQ(Hex(std::span(shorter).first(12)),
              "0c 20 22 00 "   // code: WriteIspBlock
              "03 00 00 00 "   // L
              "01 00 00 00");  // mode: verify
    // After the three new bytes, the rest of the earlier eight 0xEE bytes is zeroed.
    EXPECT_EQ(Hex(std::span(shorter).subspan(16, 10)), "01 02 03 00 00 00 00 00 00 00");
    const auto& command = bench.kernel.ios[2].input;
    // A status command sent after a block carries zero length and zero mode.
    EXPECT_EQ(Hex(std::span(command).subspan(4, 8)), "00 00 00 00 00 00 00 00");  // L, mode
    // Every data byte of the status request is zero.
    EXPECT_TRUE(std::all_of(command.begin() + 16, command.end(),
                            [](std::uint8_t byte) { return byte == 0; }));
}

// The block's request keeps the data of a run's block before only for the same buffer: a block
// from another buffer of the same length is copied, whatever the caller promised.
TEST_F(SelfDriver, AKeptBlockIsTheSameBufferOnly) {
    bench.kernel.onIo = [](const IoCall&, std::span<std::uint8_t>) { return true; };
    const std::vector<std::uint8_t> image{1, 2, 3, 4};
    const std::vector<std::uint8_t> other{9, 8, 7, 6};
    std::uint8_t status = 0;
    ASSERT_TRUE(sd::WriteIspBlock(bench.context, bench.link, image, protocol::IspWriteMode::Program,
                                  device::BlockSource::Fresh));
    ASSERT_TRUE(sd::GetIspStatus(bench.context, bench.link, status));
    // Same buffer as the block before, so the kept data is still the image.
    ASSERT_TRUE(sd::WriteIspBlock(bench.context, bench.link, image, protocol::IspWriteMode::Verify,
                                  device::BlockSource::SameAsLastBlock));
    // A different buffer with the same promise is copied anyway, as the expected bytes at offset
    // 16 show.
    ASSERT_TRUE(sd::WriteIspBlock(bench.context, bench.link, other, protocol::IspWriteMode::Verify,
                                  device::BlockSource::SameAsLastBlock));
    ASSERT_EQ(bench.kernel.ios.size(), 4u);
    EXPECT_EQ(Hex(std::span(bench.kernel.ios[2].input).subspan(16, 6)), "01 02 03 04 00 00");
    EXPECT_EQ(Hex(std::span(bench.kernel.ios[3].input).subspan(16, 6)), "09 08 07 06 00 00");
}

// 65537 bytes exceed the 65536-byte data area, so nothing is sent. Exactly 65536 bytes are
// accepted.
TEST_F(SelfDriver, ABlockLargerThanTheRequestIsRefusedWithoutSending) {
    bench.kernel.onIo = [](const IoCall&, std::span<std::uint8_t>) { return true; };
    EXPECT_FALSE(sd::WriteIspBlock(bench.context, bench.link, std::vector<std::uint8_t>(65537),
                                   protocol::IspWriteMode::Program));
    EXPECT_TRUE(bench.kernel.ios.empty());
    EXPECT_TRUE(sd::WriteIspBlock(bench.context, bench.link, std::vector<std::uint8_t>(65536),
                                  protocol::IspWriteMode::Program));
}

// With the driver missing, both counts return 0 without any ioctl, and each count prints the
// failure message once.
TEST_F(SelfDriver, CountsAreZeroWithoutTheDriverAndSendNothing) {
    EXPECT_EQ(sd::GetDeviceCount(bench.context, bench.link), 0);
    EXPECT_EQ(sd::GetSlotCount(bench.context, bench.link), 0);
    EXPECT_TRUE(bench.kernel.ios.empty());
    EXPECT_EQ(bench.console.text, "Loading HvBrdg.Sys is Failed!\nLoading HvBrdg.Sys is Failed!\n");
}

// After the driver probe, the counts are sent on drive E's handle as a 44-byte request with an
// 88-byte answer, and the count is read from answer byte 80.
TEST_F(SelfDriver, CountsTravelOnTheDriveHandleAfterAProbe) {
    LoadDriver();
    bench.kernel.openable["\\\\.\\E:"] = DriveE;
    ASSERT_TRUE(device::pass_through::OpenDrive(bench.context, bench.link, 'E'));
    std::uint8_t scsiStatus = 0;
    bench.kernel.onIo = [&](const IoCall&, std::span<std::uint8_t> output) {
        output[platform::pass_through::ScsiStatusOffset] = scsiStatus;
        output[80] = 3;
        return true;
    };

    EXPECT_EQ(sd::GetDeviceCount(bench.context, bench.link), 3);
    const IoCall& call = bench.kernel.ios.back();
    EXPECT_EQ(call.handle, DriveE);
    EXPECT_EQ(call.input.size(), 44u);
    EXPECT_EQ(call.outputLength, 88u);
    // The device-count request carries ff 01 from offset 28 and zeros after them.
    EXPECT_EQ(Hex(std::span(call.input).subspan(28, 12)), "ff 01 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(sd::GetSlotCount(bench.context, bench.link), 3);
    // The slot count differs only in byte 29, which is 02.
    EXPECT_EQ(bench.kernel.ios.back().input[29], 0x02);
    // The probe leaves no driver handle open.
    EXPECT_EQ(bench.link.selfDriver.Get(), 0u);

    // A nonzero SCSI status in the answer makes the count 0, even though byte 80 still holds 3.
    scsiStatus = 2;
    EXPECT_EQ(sd::GetDeviceCount(bench.context, bench.link), 0);
}

}  // namespace
}  // namespace kestrix::device_test
