/*
 * Checks the drive-letter pass-through commands against a fake kernel that records every create
 * and control call. Each command builds its request in the link's shared buffer: a 44-byte header,
 * a sense area at offset 48 and a data area from offset 80, sent to the drive handle the fixture
 * opens. Parameterized suites pin each command's header fields, lengths and command block. They
 * also pin the rule that success needs both a successful call and SCSI status 0, and how a write
 * block is staged again after other requests reuse the buffer. Further tests cover opening the
 * selected table record's drive and building device paths from driver file names and drive
 * letters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/byte_order.h"
#include "device/drive_letter/drive_letter_transport.h"
#include "device/drive_letter/pass_through_commands.h"
#include "device/drive_letter/self_driver_commands.h"
#include "device/drive_paths.h"
#include "device/transport.h"
#include "fake_platform.h"
#include "hex.h"
#include "platform/pass_through_layout.h"
#include "protocol/info_block.h"

namespace kestrix::device_test {
namespace {

namespace pt = device::pass_through;
namespace header = platform::pass_through;

// Handle the fake kernel hands out for "\\.\E:"; every request in these tests must go to it.
constexpr platform::Handle DriveE = 0x1E;

// Where the commands under test put their answers.
struct Scratch {
    // Filled by GetIspStatus through the Send wrappers.
    std::uint8_t status = 0;
    // 528 bytes, the largest answer asked for here (the device info read); Inquiry and the block
    // reads use only its front.
    std::array<std::uint8_t, 528> answer{};
};
using Send = std::function<bool(device::DeviceContext&, device::DriveLetterLink&, Scratch&)>;

// Fixture whose drive E is already open, so each test starts with a link holding a valid handle
// and a fake kernel with no recorded calls but the open.
class PassThrough : public ::testing::Test {
  protected:
    PassThrough() {
        bench.kernel.openable["\\\\.\\E:"] = DriveE;
        // A failure here would leave every later request in the test without a handle.
        EXPECT_TRUE(pt::OpenDrive(bench.context, bench.link, 'E'));
    }

    // Every request succeeds with SCSI status `status` and answers `fill` in its data area.
    void Answer(bool callOk, std::uint8_t status, std::uint8_t fill = 0x5A) {
        // Captures status, fill and callOk by value, so the answer stays valid after Answer
        // returns, until the next Answer or onIo assignment replaces it.
        bench.kernel.onIo = [=](const IoCall&, std::span<std::uint8_t> output) {
            // An output shorter than the header gets no status byte.
            if (output.size() >= header::HeaderSize) output[header::ScsiStatusOffset] = status;
            // Offset 80 is the data area the header names; a GetIspStatus output of 88 bytes, for
            // example, gets 8 fill bytes.
            for (std::size_t i = 80; i < output.size(); ++i) output[i] = fill;
            return callOk;
        };
    }

    // The most recent control call; only valid once a request was sent.
    const IoCall& LastCall() const { return bench.kernel.ios.back(); }

    Bench bench;
    Scratch scratch;
};

// Expected shape of one command's request. For each data-in case the output is 80 plus the
// transfer length, e.g. 80 + 36 = 116 for Inquiry and 80 + 528 = 608 for the device info read.
struct RequestCase {
    const char* name;
    Send send;
    std::size_t inputLength;
    std::size_t outputLength;
    std::uint8_t dataIn;
    std::uint32_t transferLength;
    std::uint32_t timeout;
    const char* cdb;  // all 16 bytes of the header's block field
};

class PassThroughRequests : public PassThrough,
                            public ::testing::WithParamInterface<RequestCase> {};

// Every command shares the fixed header values; only the lengths, direction byte, timeout and
// command block differ between cases.
TEST_P(PassThroughRequests, HeaderAndLengthsAsTheDriveExpects) {
    Answer(true, 0);
    // Set before the send so the write's command block can show 0x5c as its fourth byte.
    bench.config.romSelectCode = 0x5C;
    ASSERT_TRUE(GetParam().send(bench.context, bench.link, scratch));

    const IoCall& call = LastCall();
    EXPECT_EQ(call.handle, DriveE);
    // The same control code for every command in the table.
    EXPECT_EQ(call.code, 0x4D004u);
    EXPECT_EQ(call.input.size(), GetParam().inputLength);
    EXPECT_EQ(call.outputLength, GetParam().outputLength);
    const auto& in = call.input;
    // The header is 44 bytes; the 24-byte sense area at 48 ends at 72, before the data area at 80.
    EXPECT_EQ(core::GetLe16(in, header::LengthOffset), 44);
    EXPECT_EQ(in[header::PathIdOffset], 0);
    EXPECT_EQ(in[header::TargetIdOffset], 1);
    EXPECT_EQ(in[header::LunOffset], 0);
    EXPECT_EQ(in[header::CdbLengthOffset], 12);
    EXPECT_EQ(in[header::SenseInfoLengthOffset], 24);
    EXPECT_EQ(in[header::DataInOffset], GetParam().dataIn);
    EXPECT_EQ(core::GetLe32(in, header::DataTransferLengthOffset), GetParam().transferLength);
    EXPECT_EQ(core::GetLe32(in, header::TimeOutValueOffset), GetParam().timeout);
    EXPECT_EQ(core::GetLe32(in, header::DataBufferOffsetOffset), 80u);
    EXPECT_EQ(core::GetLe32(in, header::SenseInfoOffsetOffset), 48u);
    // Compared as text through Hex, so a mismatch prints all 16 bytes of the block.
    EXPECT_EQ(Hex(std::span(in).subspan(header::CdbOffset, 16)), GetParam().cdb);
}

// In the Inquiry block 0x24 equals its transfer length of 36; JumpToIsp moves no data, so its
// output is the bare 80 bytes.
INSTANTIATE_TEST_SUITE_P(
    Commands, PassThroughRequests,
    ::testing::Values(
        RequestCase{"Inquiry",
                    [](auto& c, auto& l, auto& s) { return pt::Inquiry(c, l, s.answer); }, 44, 116,
                    1, 36, 2, "12 00 00 00 24 00 00 00 00 00 00 00 00 00 00 00"},
        RequestCase{"ReadDeviceInfo",
                    [](auto& c, auto& l, auto& s) { return pt::ReadDeviceInfo(c, l, s.answer); },
                    44, 608, 1, 528, 2, "06 05 00 00 00 00 00 00 80 00 00 00 00 00 00 00"},
        RequestCase{"JumpToIsp", [](auto& c, auto& l, auto&) { return pt::JumpToIsp(c, l); }, 44,
                    80, 1, 0, 2, "06 bf 00 00 08 00 00 00 00 00 00 00 00 00 00 00"},
        RequestCase{"GetIspStatus",
                    [](auto& c, auto& l, auto& s) { return pt::GetIspStatus(c, l, s.status); }, 44,
                    88, 1, 8, 30, "06 b0 00 00 08 00 00 00 00 00 00 00 00 00 00 00"},
        // L = 700 travels in 1024 bytes.
        RequestCase{"WriteIspBlock",
                    [](auto& c, auto& l, auto&) {
                        // 700 is the length and 1024 the block sent; 700 = 0x02bc appears low byte
                        // first as "bc 02" after the ROM select code 0x5c. Input and output both
                        // carry the whole 80 + 1024 bytes, and the direction byte is 0.
                        return pt::WriteIspBlock(c, l, 700, 1024, protocol::IspWriteMode::Program);
                    },
                    80 + 1024, 80 + 1024, 0, 1024, 30,
                    "06 b1 00 5c bc 02 02 00 00 00 00 00 00 00 00 00"},
        RequestCase{"ReadBlocksAlt",
                    [](auto& c, auto& l, auto& s) {
                        // ReadBlocksAlt and ReadBlocks send the same block except for its second
                        // byte, 13 against 03, and both read one 512-byte block.
                        return device::self_driver::ReadBlocksAlt(c, l, s.answer,
                                                                  protocol::InfoBlockAddress, 1);
                    },
                    44, 592, 1, 512, 2, "ff 13 04 a5 5a 30 00 00 01 00 00 00 00 00 00 00"},
        RequestCase{"ReadBlocks",
                    [](auto& c, auto& l, auto& s) {
                        return device::self_driver::ReadBlocks(c, l, s.answer,
                                                               protocol::InfoBlockAddress, 1);
                    },
                    44, 592, 1, 512, 2, "ff 03 04 a5 5a 30 00 00 01 00 00 00 00 00 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

// One outcome: whether the control call succeeds, the SCSI status the fake writes, and the
// command's expected result.
struct StatusCase {
    const char* name;
    Send send;
    bool callOk;
    std::uint8_t scsiStatus;
    bool succeeds;
};

class ScsiStatusRule : public PassThrough, public ::testing::WithParamInterface<StatusCase> {};

// Status 2 after a successful call must still fail, and a failed call fails even with status 0.
TEST_P(ScsiStatusRule, ACommandSucceedsOnlyWhenTheDeviceCompletedIt) {
    Answer(GetParam().callOk, GetParam().scsiStatus);
    EXPECT_EQ(GetParam().send(bench.context, bench.link, scratch), GetParam().succeeds);
}

// Plain functions with the Send signature, so the outcome table can name them.
bool Jump(device::DeviceContext& c, device::DriveLetterLink& l, Scratch&) {
    return pt::JumpToIsp(c, l);
}
bool Status(device::DeviceContext& c, device::DriveLetterLink& l, Scratch& s) {
    return pt::GetIspStatus(c, l, s.status);
}
bool Write(device::DeviceContext& c, device::DriveLetterLink& l, Scratch&) {
    return pt::WriteIspBlock(c, l, 512, 512, protocol::IspWriteMode::Verify);
}
bool Info(device::DeviceContext& c, device::DriveLetterLink& l, Scratch& s) {
    return pt::ReadDeviceInfo(c, l, s.answer);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ScsiStatusRule,
                         ::testing::Values(StatusCase{"JumpGood", Jump, true, 0, true},
                                           StatusCase{"JumpCheckCondition", Jump, true, 2, false},
                                           StatusCase{"JumpCallFails", Jump, false, 0, false},
                                           StatusCase{"StatusGood", Status, true, 0, true},
                                           StatusCase{"StatusCheckCondition", Status, true, 2,
                                                      false},
                                           StatusCase{"StatusCallFails", Status, false, 0, false},
                                           StatusCase{"WriteGood", Write, true, 0, true},
                                           StatusCase{"WriteCheckCondition", Write, true, 2, false},
                                           StatusCase{"WriteCallFails", Write, false, 0, false},
                                           // A read the device refused carries no answer.
                                           StatusCase{"InfoCheckCondition", Info, true, 2, false},
                                           StatusCase{"InfoCallFails", Info, false, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first data byte reaches the caller whatever the status, so `got` reads 0x9C although the
// result is false.
TEST_F(PassThrough, TheStatusByteIsHandedOverEvenWhenTheCommandFails) {
    Answer(true, 2, 0x9C);
    std::uint8_t got = 0;
    EXPECT_FALSE(pt::GetIspStatus(bench.context, bench.link, got));
    EXPECT_EQ(got, 0x9C);
}

// The answer is copied into the caller's buffer only after a successful call: the same buffer
// shows 0xEE after the failed call and 0x11 in all 528 bytes after the good one.
TEST_F(PassThrough, AFailedReadLeavesTheCallersBufferAlone) {
    Answer(false, 0, 0x11);
    std::array<std::uint8_t, 528> buffer;
    buffer.fill(0xEE);
    EXPECT_FALSE(pt::ReadDeviceInfo(bench.context, bench.link, buffer));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xEE; }));

    Answer(true, 0, 0x11);
    EXPECT_TRUE(pt::ReadDeviceInfo(bench.context, bench.link, buffer));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0x11; }));
}

TEST_F(PassThrough, RequestsStartFromAClearBufferButAWriteSendsTheStagedData) {
    bool dataAreaClear = false;
    // Inspects the output while the call runs, the only moment the data area can show whether the
    // request cleared it.
    bench.kernel.onIo = [&](const IoCall&, std::span<std::uint8_t> output) {
        dataAreaClear =
            std::all_of(output.begin() + 80, output.end(), [](auto b) { return b == 0; });
        return true;
    };
    // Dirties the shared buffer so a request that skipped clearing would show 0xEE.
    bench.link.buffer->fill(0xEE);
    ASSERT_TRUE(pt::Inquiry(bench.context, bench.link, scratch.answer));
    EXPECT_TRUE(dataAreaClear);

    // 700 bytes staged into a 1024-byte block: input bytes 80 to 779 must be the image and 780 to
    // 1103 zero padding.
    const std::vector<std::uint8_t> image(700, 0xAB);
    bench.link.buffer->fill(0xEE);
    // Staging comes before WriteIspBlock, which sends what the buffer then holds.
    pt::StageIspData(bench.link, image, 1024);
    ASSERT_TRUE(
        pt::WriteIspBlock(bench.context, bench.link, 700, 1024, protocol::IspWriteMode::Program));
    const auto& sent = LastCall().input;
    EXPECT_TRUE(
        std::all_of(sent.begin() + 80, sent.begin() + 780, [](auto b) { return b == 0xAB; }));
    // 780 = 80 + 700, where the image ends.
    EXPECT_TRUE(std::all_of(sent.begin() + 780, sent.end(), [](auto b) { return b == 0; }));
    // The sense area between header and data is zero too.
    EXPECT_TRUE(std::all_of(sent.begin() + 44, sent.begin() + 80, [](auto b) { return b == 0; }));
}

// A run's second block keeps what the buffer still holds of the first: whatever the requests
// between them wrote into the data area (a status byte, a 512-byte answer) is staged again, and
// a block from another buffer or an image the caller changed is staged whole.
enum class Next { SameImage, ChangedImage, OtherBuffer };

// One restaging case: the request run between the two blocks, where the second block's bytes come
// from, and the source the caller declares for it.
struct RestageCase {
    const char* name;
    Send between;
    Next next;
    device::BlockSource source;
};

bool StatusRead(device::DeviceContext& context, device::DriveLetterLink& link, Scratch& s) {
    return pt::GetIspStatus(context, link, s.status);
}
bool InfoRead(device::DeviceContext& context, device::DriveLetterLink& link, Scratch& s) {
    return pt::ReadDeviceInfo(context, link, s.answer);
}

class Restage : public PassThrough, public ::testing::WithParamInterface<RestageCase> {};

// Two 700-byte writes in 1024-byte blocks with one other request between them; the second must
// send exactly its image followed by zeros, whatever the request in between left in the buffer.
TEST_P(Restage, TheSecondBlockSendsItsImageAndPadding) {
    const RestageCase& c = GetParam();
    std::vector<std::uint8_t> image(700);
    // i * 13 + 1 makes neighbouring bytes differ (1, 14, 27, ...), so a shifted or partly
    // overwritten image fails the comparison; the cast wraps values above 255.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    std::vector<std::uint8_t> other(700, 0xC3);
    // As a driver answers: data into the data area for a data-in request only.
    bench.kernel.onIo = [](const IoCall& call, std::span<std::uint8_t> output) {
        // Only data-in requests get 0x5A, so the writes leave the data area as staged while a
        // status read overwrites 8 of its bytes and an info read 528.
        if (call.input[header::DataInOffset] == header::DataIn)
            std::fill(output.begin() + 80, output.end(), std::uint8_t{0x5A});
        return true;
    };
    pt::StageIspData(bench.link, image, 1024, device::BlockSource::Fresh);
    ASSERT_TRUE(
        pt::WriteIspBlock(bench.context, bench.link, 700, 1024, protocol::IspWriteMode::Program));
    ASSERT_TRUE(c.between(bench.context, bench.link, scratch));

    // The changed image stands for a caller whose bytes moved on; that case declares Fresh.
    if (c.next == Next::ChangedImage) std::fill(image.begin(), image.end(), std::uint8_t{0x77});
    const std::vector<std::uint8_t>& second = c.next == Next::OtherBuffer ? other : image;
    // In the OtherBuffer case SameAsLastBlock is declared for a different buffer, and its 0xC3
    // bytes must still be sent.
    pt::StageIspData(bench.link, second, 1024, c.source);
    ASSERT_TRUE(
        pt::WriteIspBlock(bench.context, bench.link, 700, 1024, protocol::IspWriteMode::Verify));
    const auto& sent = LastCall().input;
    ASSERT_EQ(sent.size(), 80u + 1024u);
    // The data area starts at 80; the size check above keeps this range inside the input.
    EXPECT_TRUE(std::equal(second.begin(), second.end(), sent.begin() + 80));
    EXPECT_TRUE(std::all_of(sent.begin() + 780, sent.end(), [](auto b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(PassThrough, Restage,
                         ::testing::Values(RestageCase{"StatusRead", StatusRead, Next::SameImage,
                                                       device::BlockSource::SameAsLastBlock},
                                           RestageCase{"InfoAnswerRead", InfoRead, Next::SameImage,
                                                       device::BlockSource::SameAsLastBlock},
                                           RestageCase{"OtherBuffer", StatusRead, Next::OtherBuffer,
                                                       device::BlockSource::SameAsLastBlock},
                                           RestageCase{"ChangedImage", InfoRead, Next::ChangedImage,
                                                       device::BlockSource::Fresh}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both refused writes must stay inside the transport: the kernel sees no call until the third one.
TEST_F(PassThrough, AWriteTheBufferCannotCarryIsRefusedWithoutSending) {
    Answer(true, 0);
    // 0x10200 = 0x10000 + 512, a block larger than the buffer's data area.
    EXPECT_FALSE(pt::WriteIspBlock(bench.context, bench.link, 0x10000, 0x10200,
                                   protocol::IspWriteMode::Program));
    // A 700-byte block is refused as well.
    EXPECT_FALSE(
        pt::WriteIspBlock(bench.context, bench.link, 700, 700, protocol::IspWriteMode::Program));
    EXPECT_TRUE(bench.kernel.ios.empty());
    // The largest block fills the buffer exactly.
    EXPECT_TRUE(pt::WriteIspBlock(bench.context, bench.link, 0x10000, 0x10000,
                                  protocol::IspWriteMode::Program));
    // A write's input is 80 plus its block, here 80 + 0x10000, which equals the whole buffer.
    EXPECT_EQ(LastCall().input.size(), device::PassThroughBufferSize);
}

// One selected-record case; result is 0 when OpenForRun reports Opened and 1 otherwise.
struct SelectedDriveCase {
    const char* name;
    std::uint32_t inUse;
    std::uint8_t letter;
    bool openable;
    std::uint8_t result;
    bool opens;  // CreateFileA is called
};

class SelectedDrive : public ::testing::TestWithParam<SelectedDriveCase> {};

// Record 1 is selected and holds the letters {letter, 'H'}; only the first letter is tried.
TEST_P(SelectedDrive, OpensTheFirstLetterOfAnInUseRecord) {
    Bench bench;
    if (GetParam().openable) bench.kernel.openable["\\\\.\\G:"] = 0x47;
    bench.state->table.selectedIndex = 1;
    auto& record = bench.state->table.records[1];
    record.inUse = GetParam().inUse;
    // 'H' is never made openable, so any fall-back to the second letter would show up as a failed
    // open of it.
    record.driveLetters = {GetParam().letter, 'H'};

    EXPECT_EQ(
        (device::TransportFor(bench.context).OpenForRun() == device::RunOpening::Opened ? 0 : 1),
        GetParam().result);

    // CannotOpen still calls create once; FreeRecord and NoLetter never reach it.
    ASSERT_EQ(bench.kernel.creates.size(), GetParam().opens ? 1u : 0u);
    if (GetParam().opens) {
        const CreateCall& create = bench.kernel.creates[0];
        EXPECT_EQ(create.path, "\\\\.\\G:");
        EXPECT_EQ(create.access, platform::GenericRead | platform::GenericWrite);
        EXPECT_EQ(create.share, platform::FileShareRead | platform::FileShareWrite);
        EXPECT_EQ(create.disposition, platform::OpenExisting);
        EXPECT_EQ(create.flags, 0u);
    }
    // The transport keeps 0x47 only after a successful open and holds 0 otherwise.
    EXPECT_EQ(static_cast<device::DriveLetterTransport&>(device::TransportFor(bench.context))
                  .DriveHandle(),
              GetParam().result == 0 ? 0x47u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Records, SelectedDrive,
                         ::testing::Values(SelectedDriveCase{"Opens", 1, 'G', true, 0, true},
                                           SelectedDriveCase{"CannotOpen", 1, 'G', false, 1, true},
                                           SelectedDriveCase{"FreeRecord", 0, 'G', true, 1, false},
                                           SelectedDriveCase{"NoLetter", 1, 0, true, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SelectedDriveIndex, AnIndexOutsideTheTableOpensNothing) {
    Bench bench;
    // The capacity is one past the last valid index.
    bench.state->table.selectedIndex = device::DeviceTableCapacity;
    EXPECT_EQ(
        (device::TransportFor(bench.context).OpenForRun() == device::RunOpening::Opened ? 0 : 1),
        1);
    EXPECT_TRUE(bench.kernel.creates.empty());
}

struct PathCase {
    const char* file;
    const char* path;
};

class DriverPath : public ::testing::TestWithParam<PathCase> {};

// The path is "\\.\" plus the characters before the first dot, when that dot lies within the first
// 15 characters; no dot, or a later one, gives the bare prefix.
TEST_P(DriverPath, TakesTheNameBeforeAnEarlyDot) {
    EXPECT_EQ(device::DriverDevicePath(GetParam().file), GetParam().path);
}

// "ABCDEFGHIJKLMN." has its dot at index 14, so its 14 letters are kept; in "ABCDEFGHIJKLMNO.P"
// the dot sits at index 15 and the name is dropped; "A.B.C" stops at its first dot.
INSTANTIATE_TEST_SUITE_P(Names, DriverPath,
                         ::testing::Values(PathCase{"HVBRDG.SYS", "\\\\.\\HVBRDG"},
                                           PathCase{"QX20DISK.PDR", "\\\\.\\QX20DISK"},
                                           PathCase{"A.B.C", "\\\\.\\A"},
                                           PathCase{"HVBRDGSYS", "\\\\.\\"},
                                           PathCase{".SYS", "\\\\.\\"}, PathCase{"", "\\\\.\\"},
                                           // The fifteenth character is the last one looked at.
                                           PathCase{"ABCDEFGHIJKLMN.", "\\\\.\\ABCDEFGHIJKLMN"},
                                           PathCase{"ABCDEFGHIJKLMNO.P", "\\\\.\\"}));

// The result is "\\.\" plus the letter and a colon, the form the drive opens above expect.
TEST(DrivePath, ReplacesTheLetterOfTheTemplate) {
    EXPECT_EQ(device::DrivePath('C'), "\\\\.\\C:");
    EXPECT_EQ(device::DrivePath('Z'), "\\\\.\\Z:");
}

}  // namespace
}  // namespace kestrix::device_test
