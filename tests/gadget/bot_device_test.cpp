/*
 * Tests the Bulk-Only device end to end through BotHost, which gives each test a fresh simulated
 * reader whose slots become logical units. Each test sends a command, or raw wrapper bytes, lets
 * the device serve once, and checks the returned Exchange and the sense a following REQUEST SENSE
 * reports. The cases cover malformed wrappers that halt both endpoints until a reset, and the
 * commands a host driver probes a card reader with, answered as an empty slot. They also cover
 * sense kept per unit and cleared on report, vendor commands checked against the model, injected
 * faults, power-on identity, and limits on the slot count.
 */
#include <gtest/gtest.h>

#include "bot_host.h"
#include "core/byte_order.h"
#include "reader/info_block.h"

namespace kestrix::gadget::test {
namespace {

// Built with EncodeCbw so that the malformed cases below can start from correct bytes and change
// one thing. Only tag, LUN and block length are set here, so the command block keeps its default
// contents.
Bytes ValidWrapper(std::uint8_t lun = 0) {
    CommandBlockWrapper wrapper;
    wrapper.tag = 7;
    wrapper.lun = lun;
    wrapper.cbLength = 6;  // TEST UNIT READY
    const auto bytes = EncodeCbw(wrapper);
    return {bytes.begin(), bytes.end()};
}

// The wrapper is a factory rather than stored bytes, so each case builds its bytes when the test
// runs, and the name becomes the test's suffix.
struct MalformedCase {
    const char* name;
    std::function<Bytes()> wrapper;
};

class MalformedWrapper : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedWrapper, HaltsBothEndpointsUntilReset) {
    BotHost host(ReaderWithSlots(2));
    // RunRaw sends the bytes unchanged, so wrong lengths and signatures reach the device exactly
    // as the case built them.
    const Exchange bad = host.RunRaw(GetParam().wrapper());
    EXPECT_EQ(bad.result, ServeResult::WaitingForReset);
    EXPECT_FALSE(bad.status.has_value()) << "no status wrapper for a malformed one";
    // Both endpoints are halted, in this order, and no status wrapper is sent for a malformed
    // wrapper.
    EXPECT_EQ(bad.events, (std::vector<std::string>{"halt in", "halt out"}));
    EXPECT_TRUE(host.Device().AwaitsReset());

    // Until the reset, the device reads nothing, not even a valid wrapper.
    host.Pipes().HostSends(ValidWrapper());
    // A well-formed wrapper is now queued, but ServeNext still answers WaitingForReset and leaves
    // it unread, as the count of 1 shows.
    EXPECT_EQ(host.Device().ServeNext(), ServeResult::WaitingForReset);
    EXPECT_EQ(host.Pipes().Unread(), 1u);

    // After Reset the last pipe event is the clearing of the halts, and the same queued wrapper is
    // then served and consumed.
    host.Device().Reset();
    EXPECT_FALSE(host.Device().AwaitsReset());
    EXPECT_EQ(host.Pipes().events.back(), "clear halts");
    EXPECT_EQ(host.Device().ServeNext(), ServeResult::Served);
    EXPECT_EQ(host.Pipes().Unread(), 0u);
}

// Overwrites one byte of a valid wrapper, so each case differs from a good wrapper only at that
// offset.
Bytes WithByte(std::size_t offset, std::uint8_t value) {
    Bytes bytes = ValidWrapper();
    bytes[offset] = value;
    return bytes;
}

// A good wrapper is 31 bytes, so dropping or adding one byte gives the wrong-length cases. LUN 2
// is out of range for two slots, whose units are 0 and 1. Block lengths of 0 and 17 fall outside
// the 1 to 16 that the wrapper tests accept, and flags 0x01 sets a bit other than the direction
// bit.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedWrapper,
    ::testing::Values(
        MalformedCase{"BadSignature", [] { return WithByte(cbw::SignatureOffset, 'X'); }},
        MalformedCase{"ThirtyBytes",
                      [] {
                          Bytes b = ValidWrapper();
                          b.pop_back();
                          return b;
                      }},
        MalformedCase{"ThirtyTwoBytes",
                      [] {
                          Bytes b = ValidWrapper();
                          b.push_back(0);
                          return b;
                      }},
        MalformedCase{"LunOutOfRange", [] { return ValidWrapper(2); }},
        MalformedCase{"CbLengthZero", [] { return WithByte(cbw::CbLengthOffset, 0); }},
        MalformedCase{"CbLengthSeventeen", [] { return WithByte(cbw::CbLengthOffset, 17); }},
        MalformedCase{"ReservedFlags", [] { return WithByte(cbw::FlagsOffset, 0x01); }}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// What a host's storage driver asks a card reader when it binds, answered as a slot
// without a card.
struct ProbeCase {
    const char* name;
    // The command block as sent; Run writes its size into the wrapper's block length, so the
    // 6-byte MODE SENSE(10) case below arrives short.
    Bytes cdb;
    Flow flow;
    // The transfer length the host asks for. The test requires dataIn to be exactly this long even
    // when the command fails, so a failing data-in command still fills its transfer.
    std::uint32_t length;
    CommandStatus status;
    // Read by a separate REQUEST SENSE after the command. The empty-slot condition 02/3a/00 comes
    // back whenever the command left no sense of its own.
    std::string senseAfter;  // what REQUEST SENSE says next
};

class KernelProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(KernelProbe, AnswersAsAnEmptySlot) {
    const ProbeCase& c = GetParam();
    BotHost host(ReaderWithSlots(1));
    // One-slot reader, so every probe goes to LUN 0.
    const Exchange exchange = host.Run(c.cdb, c.flow, c.length);
    ASSERT_TRUE(exchange.status.has_value());
    EXPECT_EQ(*exchange.status, c.status);
    EXPECT_EQ(exchange.dataIn.size(), c.length);
    EXPECT_EQ(host.Sense(), c.senseAfter);
}

// Removal commands, INQUIRY and REQUEST SENSE pass without a card, while TEST UNIT READY, READ
// CAPACITY and MODE SENSE fail with the empty-slot sense. READ(10) is refused like an unknown
// opcode, with 05/20/00 rather than the empty-slot sense. Opcode 0x06 with a sub-command the
// vendor set lacks is refused the same way. MODE SENSE(10) with only 6 block bytes gets 05/24/00
// and no data phase.
INSTANTIATE_TEST_SUITE_P(
    Table, KernelProbe,
    ::testing::Values(
        ProbeCase{"TestUnitReady",
                  {0x00, 0, 0, 0, 0, 0},
                  Flow::None,
                  0,
                  CommandStatus::Failed,
                  "02/3a/00"},
        ProbeCase{"ReadCapacity10",
                  {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  Flow::In,
                  8,
                  CommandStatus::Failed,
                  "02/3a/00"},
        ProbeCase{"ModeSense6",
                  {0x1A, 0, 0x3F, 0, 0xC0, 0},
                  Flow::In,
                  192,
                  CommandStatus::Failed,
                  "02/3a/00"},
        ProbeCase{"ModeSense10",
                  {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 0xC0, 0},
                  Flow::In,
                  192,
                  CommandStatus::Failed,
                  "02/3a/00"},
        ProbeCase{"PreventRemoval",
                  {0x1E, 0, 0, 0, 1, 0},
                  Flow::None,
                  0,
                  CommandStatus::Passed,
                  "02/3a/00"},
        ProbeCase{"AllowRemoval",
                  {0x1E, 0, 0, 0, 0, 0},
                  Flow::None,
                  0,
                  CommandStatus::Passed,
                  "02/3a/00"},
        ProbeCase{
            "Inquiry", {0x12, 0, 0, 0, 36, 0}, Flow::In, 36, CommandStatus::Passed, "02/3a/00"},
        ProbeCase{"RequestSense",
                  {0x03, 0, 0, 0, 96, 0},
                  Flow::In,
                  96,
                  CommandStatus::Passed,
                  "02/3a/00"},
        // Not a command a card reader knows.
        ProbeCase{"UnknownOpcode",
                  {0xC7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  Flow::None,
                  0,
                  CommandStatus::Failed,
                  "05/20/00"},
        ProbeCase{"Read10",
                  {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0},
                  Flow::In,
                  512,
                  CommandStatus::Failed,
                  "05/20/00"},
        ProbeCase{"UnknownVendorSubcommand",
                  {0x06, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  Flow::None,
                  0,
                  CommandStatus::Failed,
                  "05/20/00"},
        ProbeCase{"ShortModeSense10",
                  {0x5A, 0, 0x3F, 0, 0, 0},
                  Flow::None,
                  0,
                  CommandStatus::Failed,
                  "05/24/00"}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// A command's own sense is reported once: the first REQUEST SENSE returns 05/20/00 and consumes
// it, and the second falls back to the empty-slot condition.
TEST(Sense, IsReportedOnceThenTheStandingCondition) {
    BotHost host(ReaderWithSlots(1));
    EXPECT_EQ(host.Run({0xC7, 0, 0, 0, 0, 0}, Flow::None, 0).status, CommandStatus::Failed);
    EXPECT_EQ(host.Sense(), "05/20/00");
    EXPECT_EQ(host.Sense(), "02/3a/00");
}

TEST(Sense, AGoodCommandClearsIt) {
    BotHost host(ReaderWithSlots(1));
    EXPECT_EQ(host.Run({0xC7, 0, 0, 0, 0, 0}, Flow::None, 0).status, CommandStatus::Failed);
    // ALLOW MEDIUM REMOVAL passes and replaces the pending 05/20/00, so the next report is the
    // standing condition again.
    EXPECT_EQ(host.Run({0x1E, 0, 0, 0, 0, 0}, Flow::None, 0).status, CommandStatus::Passed);
    EXPECT_EQ(host.Sense(), "02/3a/00");
}

TEST(Sense, IsKeptPerLogicalUnit) {
    BotHost host(ReaderWithSlots(2));
    // The failing command goes to LUN 1 only, leaving LUN 0 with the standing condition.
    EXPECT_EQ(host.Run({0xC7, 0, 0, 0, 0, 0}, Flow::None, 0, {}, 1).status, CommandStatus::Failed);
    EXPECT_EQ(host.Sense(0), "02/3a/00");
    EXPECT_EQ(host.Sense(1), "05/20/00");
}

TEST(Inquiry, GivesTheModelsAnswerOnEveryUnit) {
    BotHost host(ReaderWithSlots(3));
    const auto expected = host.Units().Model().InquiryAnswer();
    for (std::uint8_t lun = 0; lun < 3; ++lun) {
        // The allocation length is 36, so the data is compared with the first 36 bytes of the
        // model's answer, which is the same for every unit.
        const Exchange exchange = host.Run({0x12, 0, 0, 0, 36, 0}, Flow::In, 36, {}, lun);
        EXPECT_EQ(exchange.status, CommandStatus::Passed);
        EXPECT_EQ(exchange.dataIn, Bytes(expected.begin(), expected.begin() + 36));
    }
}

TEST(VendorCommands, DeviceInfoIsTheModelsBlock) {
    reader::Reader reader = ReaderWithSlots(1);
    // Set before BotHost is built, because the device takes the reader at construction.
    reader.serial = "ABCDEF012345";
    BotHost host(reader);
    // The whole 528-byte block is asked for and must match the model's InfoAnswer byte for byte.
    const Exchange exchange = host.Run(ReadDeviceInfoCdb(), Flow::In, 528);
    EXPECT_EQ(exchange.status, CommandStatus::Passed);
    const reader::InfoBlock block = host.Units().Model().InfoAnswer();
    EXPECT_EQ(exchange.dataIn, Bytes(block.begin(), block.end()));
    EXPECT_EQ(exchange.dataIn[0x62], 'A');  // the serial, UTF-16LE
}

TEST(VendorCommands, BlockReadAndCounts) {
    BotHost host(ReaderWithSlots(2));
    // Vendor opcode 0xFF, sub-command 0x03, with a big-endian address at byte 2 and 1 at byte 8.
    // The reply must be the first 512 bytes of the info block.
    Bytes read = Cdb12(0xFF, 0x03);
    core::PutBe32(read, 2, 0x04A55A30);
    read[8] = 1;
    const Exchange block = host.Run(read, Flow::In, 512);
    EXPECT_EQ(block.status, CommandStatus::Passed);
    const reader::InfoBlock info = host.Units().Model().InfoAnswer();
    EXPECT_EQ(block.dataIn, Bytes(info.begin(), info.begin() + 512));
    // Sub-command 0x02 reports the slot count, here 2, in the first of 8 bytes, and the rest are
    // zero.
    const Exchange slots = host.Run(Cdb12(0xFF, 0x02), Flow::In, 8);
    EXPECT_EQ(slots.dataIn, (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));
    const Exchange devices = host.Run(Cdb12(0xFF, 0x01), Flow::In, 8);
    EXPECT_EQ(devices.dataIn[0], 1);
}

TEST(VendorCommands, IspProgramThenVerifyKeepsState) {
    BotHost host(ReaderWithSlots(1));
    // Returns the first status byte, or -1 when no data came back, so a missing reply cannot pass
    // as status 0x00.
    const auto status = [&] {
        const Exchange e = host.Run(GetIspStatusCdb(), Flow::In, 8);
        return e.dataIn.empty() ? -1 : int{e.dataIn[0]};
    };
    EXPECT_EQ(status(), 0x00);
    EXPECT_EQ(host.Run(JumpToIspCdb(), Flow::None, 0).status, CommandStatus::Passed);
    // The status byte runs 0x00, then 0x9C after JumpToIsp, 0xA5 after a program block and 0x5A
    // after verify. Each step therefore depends on the one before.
    EXPECT_EQ(status(), 0x9C);
    Bytes program = Cdb12(0x06, 0xB1);
    program[4] = 0x00;  // L = 512
    program[5] = 0x02;
    program[6] = 1;
    const Bytes image(512, 0xC3);
    EXPECT_EQ(host.Run(program, Flow::Out, 512, image).status, CommandStatus::Passed);
    EXPECT_EQ(status(), 0xA5);
    // The verify block is the program block with sub-command 0xB2 and byte 2 set to 1, and it
    // carries the same 512-byte image as its data-out phase.
    Bytes verify = program;
    verify[1] = 0xB2;
    verify[2] = 0x01;
    EXPECT_EQ(host.Run(verify, Flow::Out, 512, image).status, CommandStatus::Passed);
    EXPECT_EQ(status(), 0x5A);
    // After program and verify, the model's current firmware is exactly the image that was sent.
    EXPECT_EQ(host.Units().Model().Current().firmware, image);
}

TEST(VendorCommands, IspBlockWithoutTheLoaderFails) {
    BotHost host(ReaderWithSlots(1));
    // The same program block as above, but JumpToIsp was never sent, so it is refused with
    // 05/24/00 and the units record a rejection.
    Bytes program = Cdb12(0x06, 0xB1);
    program[5] = 0x02;
    program[6] = 1;
    EXPECT_EQ(host.Run(program, Flow::Out, 512, Bytes(512, 1)).status, CommandStatus::Failed);
    EXPECT_EQ(host.Sense(), "05/24/00");
    EXPECT_FALSE(host.Units().Rejections().empty());
}

TEST(Faults, IspStatusFaultAnswersItsByte) {
    reader::Reader reader = ReaderWithSlots(1);
    // The fault makes the second GET ISP STATUS answer 0x33. The first and third answer the normal
    // 0x00, so the fault fires once.
    reader.faults.ispStatus = {{2, 0x33}};
    BotHost host(reader);
    EXPECT_EQ(host.Run(GetIspStatusCdb(), Flow::In, 8).dataIn[0], 0x00);
    EXPECT_EQ(host.Run(GetIspStatusCdb(), Flow::In, 8).dataIn[0], 0x33);
    EXPECT_EQ(host.Run(GetIspStatusCdb(), Flow::In, 8).dataIn[0], 0x00);
}

TEST(Faults, FailingCommandIsAPhaseError) {
    reader::Reader reader = ReaderWithSlots(1);
    // The first READ DEVICE INFO fails as a phase error that halts only the in endpoint, yet still
    // gets a status wrapper. The second call passes, so the fault is spent after one use.
    reader.faults.fail = {{reader::Command::ReadDeviceInfo, 1}};
    BotHost host(reader);
    const Exchange failed = host.Run(ReadDeviceInfoCdb(), Flow::In, 528);
    EXPECT_EQ(failed.status, CommandStatus::PhaseError);
    EXPECT_EQ(failed.events, (std::vector<std::string>{"halt in"}));
    EXPECT_EQ(host.Run(ReadDeviceInfoCdb(), Flow::In, 528).status, CommandStatus::Passed);
}

TEST(Faults, FailingCommandWithScsiStatusIsAHardwareError) {
    reader::Reader reader = ReaderWithSlots(1);
    reader.faults.fail = {{reader::Command::JumpToIsp, 0}};
    // Unlike the previous test, scsiStatus is set here, and the failure comes back as a Failed
    // status with sense 04/00/00 instead of a phase error.
    reader.faults.scsiStatus = 0x02;
    BotHost host(reader);
    EXPECT_EQ(host.Run(JumpToIspCdb(), Flow::None, 0).status, CommandStatus::Failed);
    EXPECT_EQ(host.Sense(), "04/00/00");
}

TEST(PowerOn, FromFlashReportsTheIdentityTheFlashCarries) {
    reader::Reader reader = ReaderWithSlots(1);
    reader.stringAddress = reader::StringAddress{0, 0, 0};
    // Image kind 0: a 2-byte header, the serial's characters at every other byte from 80.
    reader.firmware.assign(2 + 104, 0);
    const std::string serial = "FLASH0000042";
    for (std::size_t i = 0; i < serial.size(); ++i)
        reader.firmware[2 + 80 + 2 * i] = static_cast<std::uint8_t>(serial[i]);
    // Configured power-on keeps the reader's own serial and ignores the flash image, while
    // FromFlash reads the serial from it.
    EXPECT_EQ(BotHost(reader, PowerOn::Configured).Units().Model().Identity().serial,
              "000000000001");
    EXPECT_EQ(BotHost(reader, PowerOn::FromFlash).Units().Model().Identity().serial, serial);
}

TEST(Units, MoreThanSixteenSlotsAreRefused) {
    // Make reports the refusal as a null units pointer with an error text that mentions 16.
    // Exactly 16 slots are accepted.
    const ReaderUnits::MakeResult made =
        ReaderUnits::Make(ReaderWithSlots(17), PowerOn::Configured);
    EXPECT_FALSE(made.units);
    EXPECT_NE(made.error.find("16"), std::string::npos);
    EXPECT_TRUE(ReaderUnits::Make(ReaderWithSlots(16), PowerOn::Configured).units);
}

TEST(Units, MaxLunIsSlotsLessOne) {
    EXPECT_EQ(BotHost(ReaderWithSlots(1)).Device().MaxLun(), 0);
    EXPECT_EQ(BotHost(ReaderWithSlots(4)).Device().MaxLun(), 3);
}

TEST(Pipes, HostGoneEndsServing) {
    BotHost host(ReaderWithSlots(1));
    // Nothing was queued on the pipes, so the first ServeNext finds no host and returns Gone.
    EXPECT_EQ(host.Device().ServeNext(), ServeResult::Gone);
}

}  // namespace
}  // namespace kestrix::gadget::test
