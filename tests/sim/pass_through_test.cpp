/*
 * Drives SCSI pass-through requests through SimHost::DeviceIoControl on an opened drive letter and
 * checks how the simulated reader answers. The reader's answers covered are identity, the
 * information block, the ISP loader's jump, write, verify and status sequence, vendor-specific
 * 0xFF commands, and rehearsed faults. The PassThroughPath fixture owns one host and one open
 * handle to drive E. Use swaps in a new world, and calling SetUp again inside a loop gives each
 * case a fresh host. Helpers in the test support file build the request buffers. A refused
 * request's reason is matched against the host's rejection log, and ReaderState exposes the
 * reader's counters and programmed firmware.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/sim_host.h"
#include "reader/hex_text.h"
#include "reader/info_block.h"
#include "sim/sim_test_support.h"

namespace kestrix::sim {

using reader::BuildInfoBlock;
using reader::Command;
using reader::InfoBlock;
namespace {

using test::Bytes;
using test::PassThrough;

namespace pt = platform::pass_through;

// Short names for the data-direction values each PassThrough is built with.
constexpr std::uint8_t In = pt::DataIn;
constexpr std::uint8_t Out = pt::DataOut;

// The twelve-byte CDBs shared by the tests; the 0xFF request carries a big-endian block address in
// bytes 2 to 5 (0x04A55A30) and a block count of 1 in byte 8.
const Bytes InquiryCdb = {0x12, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0};
const Bytes ReadDeviceInfoCdb = {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
const Bytes JumpCdb = {0x06, 0xBF, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};
const Bytes StatusCdb = {0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};
const Bytes ReadAltCdb = {0xFF, 0x13, 0x04, 0xA5, 0x5A, 0x30, 0, 0, 0x01, 0, 0, 0};

// The extra text is spliced inside the first device's object, so callers pass a leading comma, as
// in R"(, "firmware": "0a0b0c")".
World XpWorld(const std::string& extra = "") {
    return test::MustParse(R"({"os": "winxp", "drives": ["C"], "devices": [{
        "inquiryVendor": "AB CD", "inquiryProduct": "CARD READER", "inquiryRevision": "1.00",
        "slots": ["E", "F"])" +
                           extra + "}]}");
}

class PassThroughPath : public ::testing::Test {
  protected:
    // Replaces the host and reopens E; any handle opened on the old host is gone with it.
    void Use(World world) {
        host_ = std::make_unique<SimHost>(std::move(world));
        drive_ = test::OpenDrive(*host_, 'E');
        ASSERT_NE(drive_, platform::InvalidHandleValue);
    }
    void SetUp() override { Use(XpWorld()); }

    bool Send(PassThrough& request) { return test::Send(*host_, drive_, request); }

    // Returns the first status byte and fails the test if the transport fails or the SCSI status
    // is not zero.
    std::uint8_t IspStatus() {
        PassThrough status(StatusCdb, In, 8);
        EXPECT_TRUE(Send(status));
        EXPECT_EQ(status.ScsiStatus(), 0);
        return status.Data()[0];
    }

    bool WriteIsp(const Bytes& image, std::uint8_t mode, std::uint8_t* scsiStatus = nullptr) {
        // The transfer is rounded up to whole 512-byte units; for a 700-byte image, (700 + 511) /
        // 512 * 512 = 1024.
        const std::uint32_t padded = (static_cast<std::uint32_t>(image.size()) + 511) / 512 * 512;
        // The CDB is built from the image's true length, the mode and the selector 0x5C, which
        // ReaderState later reports as lastRomSelectCode.
        PassThrough write(test::WriteIspCdb(static_cast<std::uint32_t>(image.size()), mode, 0x5C),
                          Out, padded);
        // The image goes at offset 80 of the request buffer, where the data area starts; the bytes
        // after it, up to the padded length, are padding.
        std::copy(image.begin(), image.end(), write.buffer.begin() + 80);
        const bool sent = Send(write);
        // The SCSI status is reported separately from the return value, because a refused ISP
        // block still travels successfully.
        if (scsiStatus != nullptr) *scsiStatus = write.ScsiStatus();
        return sent;
    }

    std::unique_ptr<SimHost> host_;
    platform::Handle drive_ = 0;
};

TEST_F(PassThroughPath, InquiryAnswersTheReaderIdentity) {
    // The inquiry asks for 36 bytes while the output buffer is 116 bytes.
    PassThrough inquiry(InquiryCdb, In, 36, 116);
    inquiry.outputLength = 116;
    ASSERT_TRUE(Send(inquiry));
    EXPECT_EQ(inquiry.ScsiStatus(), 0);
    // The vendor field is padded to 8 bytes and the product to 16, then the revision's 4 bytes
    // follow: "AB CD   " + "CARD READER     " + "1.00" makes 28 bytes starting at offset 8.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inquiry.Data()) + 8, 28),
              "AB CD   CARD READER     1.00");
    EXPECT_EQ(inquiry.Data()[1], 0x80);  // removable
}

TEST_F(PassThroughPath, OtherDrivesAnswerInquiryAsADiskAndRefuseVendorCommands) {
    const platform::Handle disk = test::OpenDrive(*host_, 'C');
    PassThrough inquiry(InquiryCdb, In, 36);
    ASSERT_TRUE(test::Send(*host_, disk, inquiry));
    EXPECT_EQ(inquiry.ScsiStatus(), 0);
    EXPECT_EQ(inquiry.Data()[1], 0x00);  // fixed
    // Drives that no reader claims answer as a fixed disk, with "FIXED DISK" at the product offset
    // 16.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inquiry.Data()) + 16, 10), "FIXED DISK");

    PassThrough info(ReadDeviceInfoCdb, In, 528);
    ASSERT_TRUE(test::Send(*host_, disk, info));
    // Status 2 comes with sense data; the sense area begins at buffer offset 48, and byte 2 of it
    // holds the sense key.
    EXPECT_EQ(info.ScsiStatus(), 2);
    EXPECT_EQ(info.buffer[48 + 2], 0x05);  // sense key ILLEGAL REQUEST
    EXPECT_EQ(info.Data()[0], 0);          // no data
}

TEST_F(PassThroughPath, ReadDeviceInfoAnswersTheInformationBlock) {
    PassThrough info(ReadDeviceInfoCdb, In, 528);
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(info.ScsiStatus(), 0);
    // The expected block is built from the same world description the host parsed, so the bytes
    // must match exactly.
    const InfoBlock expected = BuildInfoBlock(XpWorld().devices[0], false);
    EXPECT_EQ(0, std::memcmp(info.Data(), expected.data(), expected.size()));
}

TEST_F(PassThroughPath, ProgramThenVerifyThroughTheIspLoader) {
    // Status goes 0x00 before the jump, 0x9C once the loader runs, 0xA5 after a mode-0 write, and
    // 0x5A or 0x33 after a mode-1 verify that matches or differs.
    EXPECT_EQ(IspStatus(), 0x00);  // the main firmware runs
    PassThrough jump(JumpCdb, In, 0);
    ASSERT_TRUE(Send(jump));
    EXPECT_EQ(jump.ScsiStatus(), 0);
    EXPECT_EQ(IspStatus(), 0x9C);

    const Bytes image = test::Image(700);
    ASSERT_TRUE(WriteIsp(image, 0));
    EXPECT_EQ(IspStatus(), 0xA5);
    const auto state = host_->ReaderState(0);
    EXPECT_EQ(state.programmedLength, 700u);
    EXPECT_EQ(state.firmware, image);  // the padding is not programmed
    EXPECT_EQ(state.lastRomSelectCode, 0x5C);

    ASSERT_TRUE(WriteIsp(image, 1));
    EXPECT_EQ(IspStatus(), 0x5A);
    // Image(700, 2) gives different content of the same length, so the verify against the
    // programmed image fails.
    ASSERT_TRUE(WriteIsp(test::Image(700, 2), 1));
    EXPECT_EQ(IspStatus(), 0x33);
    EXPECT_TRUE(host_->Rejections().empty());
}

TEST_F(PassThroughPath, VerifyComparesWithTheFirmwareTheWorldGives) {
    // The world's firmware preloads what a verify compares against, with no programming write
    // beforehand.
    Use(XpWorld(R"(, "firmware": "0a0b0c")"));
    PassThrough jump(JumpCdb, In, 0);
    ASSERT_TRUE(Send(jump));
    ASSERT_TRUE(WriteIsp({0x0A, 0x0B, 0x0C}, 1));
    EXPECT_EQ(IspStatus(), 0x5A);
    ASSERT_TRUE(WriteIsp({0x0A, 0x0B, 0x0D}, 1));
    EXPECT_EQ(IspStatus(), 0x33);
}

TEST_F(PassThroughPath, AWholeSixtyFourKilobyteImageTravelsAsLengthZeroWith128Units) {
    PassThrough jump(JumpCdb, In, 0);
    ASSERT_TRUE(Send(jump));
    const Bytes image = test::Image(65536);
    // Bytes 4 and 5 carry the length in little-endian order and byte 6 the count of 512-byte
    // units; 65536 does not fit in 16 bits, so length 0 with 128 units (128 × 512 = 65536) stands
    // for a full image.
    PassThrough write({0x06, 0xB1, 0, 0, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0}, Out, 65536);
    std::copy(image.begin(), image.end(), write.buffer.begin() + 80);
    ASSERT_TRUE(Send(write));
    EXPECT_EQ(write.ScsiStatus(), 0);
    EXPECT_EQ(host_->ReaderState(0).programmedLength, 65536u);
}

TEST_F(PassThroughPath, InconsistentIspBlocksAreRefusedByTheFirmware) {
    struct Case {
        const char* name;
        Bytes cdb;
        std::uint32_t transfer;
        const char* reason;
    };
    // Length bytes are little-endian: 0xBC 0x02 is 700 in one unit but travels as 1024; 0x01 0x02
    // is 513, more than one unit holds; 0x00 0x02 is 512, which needs one unit, not two; opcode
    // 0xB2 is paired with fields of a valid 512-byte block; no units means no data phase.
    const Case cases[] = {
        {"units disagree with the transfer",
         {0x06, 0xB1, 0, 0, 0xBC, 0x02, 0x01, 0, 0, 0, 0, 0},
         1024,
         "inconsistent lengths"},
        {"length beyond its units",
         {0x06, 0xB1, 0, 0, 0x01, 0x02, 0x01, 0, 0, 0, 0, 0},
         512,
         "does not round up"},
        {"a whole unit of padding",
         {0x06, 0xB1, 0, 0, 0x00, 0x02, 0x02, 0, 0, 0, 0, 0},
         1024,
         "does not round up"},
        {"mode byte disagrees",
         {0x06, 0xB2, 0, 0, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0},
         512,
         "disagrees with its opcode"},
        {"no units",
         {0x06, 0xB1, 0, 0, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0},
         0,
         "without a data-out phase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp replaces the host and reopens E, so each case starts from the main firmware and
        // needs its own jump.
        SetUp();
        PassThrough jump(JumpCdb, In, 0);
        ASSERT_TRUE(Send(jump));
        PassThrough write(c.cdb, Out, c.transfer);
        // The transport succeeds, and the refusal shows only as SCSI status 2, a logged reason and
        // nothing programmed.
        ASSERT_TRUE(Send(write));
        EXPECT_EQ(write.ScsiStatus(), 2);
        EXPECT_TRUE(test::Rejected(*host_, c.reason));
        EXPECT_FALSE(host_->ReaderState(0).programmedLength);
    }
}

TEST_F(PassThroughPath, IspBlockWithoutJumpIsRefused) {
    std::uint8_t status = 0;
    // No jump has been sent, so the firmware rejects the block with status 2 while the call still
    // succeeds.
    ASSERT_TRUE(WriteIsp(test::Image(512), 0, &status));
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(test::Rejected(*host_, "while no ISP loader runs"));
}

TEST_F(PassThroughPath, SelfDriverFamilyPassesOnlyWithTheSelfDriverLoaded) {
    // Without HVBRDG loaded, the 0xFF command gets status 2 and never reaches the reader, so its
    // ReadBlocksAlt count stays 0.
    PassThrough blocked(ReadAltCdb, In, 512);
    ASSERT_TRUE(Send(blocked));
    EXPECT_EQ(blocked.ScsiStatus(), 2);
    EXPECT_EQ(host_->ReaderState(0).calls[static_cast<std::size_t>(Command::ReadBlocksAlt)], 0u);

    World world = XpWorld();
    // Adding the driver name to the parsed world and rebuilding the host is enough to let the 0xFF
    // family through.
    world.drivers.insert("HVBRDG");
    Use(std::move(world));
    PassThrough read(ReadAltCdb, In, 512);
    ASSERT_TRUE(Send(read));
    EXPECT_EQ(read.ScsiStatus(), 0);
    const InfoBlock expected = BuildInfoBlock(XpWorld().devices[0], false);
    EXPECT_EQ(0, std::memcmp(read.Data(), expected.data(), 512));

    // With function 0xFF 0x01 the reply's first byte is the device count, 1 here, and with 0xFF
    // 0x02 it is the slot count, 2 here.
    PassThrough devices({0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, In, 8);
    ASSERT_TRUE(Send(devices));
    EXPECT_EQ(devices.Data()[0], 1);
    PassThrough slots({0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, In, 8);
    ASSERT_TRUE(Send(slots));
    EXPECT_EQ(slots.Data()[0], 2);

    // Function 0x03 is a ReadBlocks at 0x04A55A31, one past the information address, so the reader
    // refuses it and logs the address in the reason.
    PassThrough elsewhere({0xFF, 0x03, 0x04, 0xA5, 0x5A, 0x31, 0, 0, 0x01, 0, 0, 0}, In, 512);
    ASSERT_TRUE(Send(elsewhere));
    EXPECT_EQ(elsewhere.ScsiStatus(), 2);
    EXPECT_TRUE(test::Rejected(*host_, "ReadBlocks of 1 block(s) at 0x04a55a31"));
}

TEST_F(PassThroughPath, MalformedRequestsFail) {
    struct Case {
        const char* name;
        std::function<void(PassThrough&)> spoil;
        const char* reason;
    };
    // Each spoiler corrupts one field of an otherwise valid ReadDeviceInfo request; every such
    // request fails at the transport and logs the field's value.
    const Case cases[] = {
        {"header Length", [](PassThrough& r) { r.buffer[pt::LengthOffset] = 40; },
         "header Length 40"},
        {"CdbLength", [](PassThrough& r) { r.buffer[pt::CdbLengthOffset] = 13; }, "CdbLength 13"},
        {"DataBufferOffset",
         [](PassThrough& r) { core::PutLe32(r.buffer, pt::DataBufferOffsetOffset, 84); },
         "DataBufferOffset 84"},
        {"SenseInfoOffset",
         [](PassThrough& r) { core::PutLe32(r.buffer, pt::SenseInfoOffsetOffset, 44); },
         "SenseInfoOffset 44"},
        {"sense too long", [](PassThrough& r) { r.buffer[pt::SenseInfoLengthOffset] = 40; },
         "SenseInfoLength 40"},
        {"DataIn", [](PassThrough& r) { r.buffer[pt::DataInOffset] = 3; }, "DataIn 3"},
        {"transfer beyond the output", [](PassThrough& r) { r.outputLength = 600; },
         "does not fit the output buffer"},
        {"short input", [](PassThrough& r) { r.inputLength = 40; }, "must both hold"},
        {"output without the sense area", [](PassThrough& r) { r.outputLength = 60; },
         "does not hold the sense area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per case keeps earlier rejections from satisfying the check for this one.
        SetUp();
        PassThrough info(ReadDeviceInfoCdb, In, 528);
        c.spoil(info);
        EXPECT_FALSE(Send(info));
        EXPECT_TRUE(test::Rejected(*host_, c.reason));
    }
}

TEST_F(PassThroughPath, UnknownControlCodeOnADriveFails) {
    Bytes buffer(100);
    std::uint32_t returned = 0;
    // Code 0x41 is dialect A for the port driver; on a drive handle it is an unknown code, and the
    // call fails.
    EXPECT_FALSE(host_->DeviceIoControl(drive_, 0x41, buffer, buffer, returned));
    EXPECT_TRUE(test::Rejected(*host_, "unknown control code"));
}

TEST_F(PassThroughPath, NotAvailableOnWindows9x) {
    World world = XpWorld();
    // Only the version changes while the os text stays "winxp", so the host decides pass-through
    // support from the version value.
    world.version = 0x80000A04u;
    Use(std::move(world));
    PassThrough inquiry(InquiryCdb, In, 36);
    EXPECT_FALSE(Send(inquiry));
}

TEST_F(PassThroughPath, FaultsFailTheTransportOrReportTheirStatus) {
    // A bare name fails that command, and a name with "#n" fails only its nth call, so the second
    // of three inquiries fails.
    Use(XpWorld(R"(, "faults": {"fail": ["ReadDeviceInfo", "Inquiry#2"]})"));
    PassThrough info(ReadDeviceInfoCdb, In, 528);
    EXPECT_FALSE(Send(info));
    for (const bool expected : {true, false, true}) {
        PassThrough inquiry(InquiryCdb, In, 36);
        EXPECT_EQ(Send(inquiry), expected);
    }
    const auto state = host_->ReaderState(0);
    // Failed calls still count: three inquiries and one ReadDeviceInfo.
    EXPECT_EQ(state.calls[static_cast<std::size_t>(Command::Inquiry)], 3u);
    EXPECT_EQ(state.calls[static_cast<std::size_t>(Command::ReadDeviceInfo)], 1u);
    EXPECT_TRUE(host_->Rejections().empty());  // rehearsed faults are not malformed requests

    // With scsiStatus set, a failing command still completes at the transport but reports that
    // status.
    Use(XpWorld(R"(, "faults": {"fail": ["GetIspStatus"], "scsiStatus": 2})"));
    PassThrough status(StatusCdb, In, 8);
    ASSERT_TRUE(Send(status));
    EXPECT_EQ(status.ScsiStatus(), 2);
}

TEST_F(PassThroughPath, ForcedIspStatusAnswersReplaceTheModel) {
    // The key "2" forces the answer to the second status query only; the first and third come from
    // the model.
    Use(XpWorld(R"(, "faults": {"ispStatus": {"2": "0x3f"}})"));
    PassThrough jump(JumpCdb, In, 0);
    ASSERT_TRUE(Send(jump));
    EXPECT_EQ(IspStatus(), 0x9C);
    EXPECT_EQ(IspStatus(), 0x3F);
    EXPECT_EQ(IspStatus(), 0x9C);
}

TEST_F(PassThroughPath, StateCountsCallsAndShowsTheLoader) {
    PassThrough jump(JumpCdb, In, 0);
    ASSERT_TRUE(Send(jump));
    ASSERT_TRUE(WriteIsp(test::Image(600), 0));
    // ReaderState gives a copy of the model state: loader flag, current status, programmed length
    // and per-command call counts indexed by Command.
    const reader::ReaderModel::State state = host_->ReaderState(0);
    EXPECT_TRUE(state.inIsp);
    EXPECT_EQ(state.status, 0xA5);
    EXPECT_EQ(state.programmedLength, 600u);
    EXPECT_EQ(state.calls[static_cast<std::size_t>(Command::JumpToIsp)], 1u);
    EXPECT_EQ(state.calls[static_cast<std::size_t>(Command::WriteIspBlock)], 1u);
    EXPECT_EQ(host_->OpenHandleCount(), 1u);
}

}  // namespace
}  // namespace kestrix::sim
