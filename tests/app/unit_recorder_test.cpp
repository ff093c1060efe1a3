// What the ISP and verify flows tell the production ledger's recorder, and in which order, on
// the simulated host: a recorder of its own here keeps every call.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "app/unit_recorder.h"
#include "flow_fixture.h"
#include "image/serial_file.h"
#include "image/sha256_hex.h"

namespace kestrix::app {
namespace {

using reader::Command;
using testing::AddressName;
using testing::AddressWords;
using testing::Bytes;
using testing::DeviceTxt;
using testing::FlowFixture;
using testing::MakeImage;
using testing::OneReaderWorld;
using testing::RomCodeName;

constexpr const char* ExampleSerialTxt = "0x0 0x12 0x34";
constexpr const char* AdvancedSerialTxt = "0xa 0x12 0x35 ";
constexpr const char* ExampleSerial = "0A970F120034";
const std::string IdentityLines = "VID = \"1234\";\nString_Manufacture = \"ACME\";\n";

std::string Sha(const Bytes& bytes) {
    return image::Sha256Hex(std::span(bytes));
}

// Keeps every call; the row's begin may be refused as a ledger would refuse it.
class KeepingRecorder final : public UnitRecorder {
  public:
    explicit KeepingRecorder(FlowFixture& fixture) : fixture_(fixture) {}

    RecordTime Now() override { return RecordTime(std::chrono::milliseconds(now_ += 10)); }

    UnitBegin BeginReserved(const UnitFacts& facts, SerialStep& step) override {
        calls.push_back("BeginReserved");
        begun = facts;
        const std::optional<std::string> serial = step.Reserve();
        if (!serial) return {.result = UnitBegun::SerialRefused};
        begun.serial = *serial;
        if (refuse) {
            step.GiveBack();
            return {.result = UnitBegun::LedgerFailed, .failure = "the ledger is locked"};
        }
        return {.result = UnitBegun::Recorded, .unit = 7};
    }
    UnitBegin BeginUnit(const UnitFacts& facts) override {
        calls.push_back("BeginUnit");
        begun = facts;
        if (refuse) return {.result = UnitBegun::LedgerFailed, .failure = "the ledger is locked"};
        return {.result = UnitBegun::Recorded, .unit = 8};
    }
    void FinishUnit(std::int64_t unit, const UnitEnd& finish) override {
        calls.push_back("FinishUnit " + std::to_string(unit));
        end = finish;
        // The number is still held when the ledger hears the end.
        serialTxtAtEnd = fixture_.Read(image::SerialTxtFileName);
    }
    void RecordRun(const UnitFacts& facts, const UnitEnd& finish) override {
        calls.push_back("RecordRun");
        begun = facts;
        end = finish;
    }

    bool refuse = false;
    std::vector<std::string> calls;
    UnitFacts begun;
    UnitEnd end;
    std::string serialTxtAtEnd;

  private:
    FlowFixture& fixture_;
    std::int64_t now_ = 1000;
};

// A reader of hardware 10 01 47 with the kind-1 firmware files and SERIAL.TXT, and the recorder.
struct RecordedSetup {
    explicit RecordedSetup(const testing::Json& world, const std::string& deviceTxt = IdentityLines)
        : fixture(world, DeviceTxt(deviceTxt)), image(MakeImage(1, 0xFE, 4096)), recorder(fixture) {
        fixture.Write(RomCodeName, image);
        fixture.Write(AddressName, AddressWords({0x100, 3, 26}));
        fixture.Write(image::SerialTxtFileName, std::string(ExampleSerialTxt));
        fixture.Sys().app.ispEnabled = 1;
        fixture.Sys().recorder = &recorder;
    }
    FlowFixture fixture;
    Bytes image;
    KeepingRecorder recorder;
};

TEST(UnitRecorder, ProgrammedUnitIsBegunWithItsNumberAndFinishedWithTheImageSent) {
    RecordedSetup setup(OneReaderWorld("100147", "winxp", {{"serial", "KX0000000009"}}));
    FlowFixture& f = setup.fixture;

    const RunResult result = RunIspFlow(f.Sys());

    ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
    KeepingRecorder& r = setup.recorder;
    EXPECT_EQ(r.calls, (std::vector<std::string>{"BeginReserved", "FinishUnit 7"}));
    EXPECT_EQ(r.begun.kind, RunKind::Program);
    EXPECT_EQ(r.begun.startedAt, RecordTime(std::chrono::milliseconds(1010)));
    EXPECT_EQ(r.begun.reader.serial, "KX0000000009");
    EXPECT_FALSE(r.begun.reader.firmwareRevision.empty());
    EXPECT_EQ(r.begun.imageFile, RomCodeName);
    EXPECT_EQ(r.begun.imageLength, 4096u);
    EXPECT_EQ(r.begun.imageFileSha256, Sha(setup.image));
    EXPECT_EQ(r.begun.imageSentSha256, "");  // not known before the number is
    EXPECT_EQ(r.begun.serialKind, UnitSerial::Reserved);
    EXPECT_EQ(r.begun.serial, ExampleSerial);
    EXPECT_EQ(r.end.result, result);
    EXPECT_EQ(r.end.failureText, "");
    EXPECT_EQ(r.end.imageSentSha256, Sha(f.Flash()));
    EXPECT_NE(r.end.imageSentSha256, r.begun.imageFileSha256);
    EXPECT_EQ(r.end.duration, std::chrono::milliseconds(10));
    EXPECT_EQ(f.Read(image::SerialTxtFileName), AdvancedSerialTxt);
}

// A run that sent nothing: the ledger hears the end while SERIAL.TXT still holds the number
// reserved, and only then is the number given back.
TEST(UnitRecorder, EndOfARunThatSentNothingComesBeforeTheNumberGoesBack) {
    RecordedSetup setup(OneReaderWorld("100147", "winxp", {{"faults", {{"fail", {"JumpToIsp"}}}}}));
    FlowFixture& f = setup.fixture;

    const RunResult result = RunIspFlow(f.Sys());

    KeepingRecorder& r = setup.recorder;
    EXPECT_EQ(r.calls, (std::vector<std::string>{"BeginReserved", "FinishUnit 7"}));
    EXPECT_EQ(r.end.result.imageTransfer, engine::ImageTransfer::NothingSent);
    EXPECT_EQ(r.end.result, result);
    EXPECT_FALSE(r.end.failureText.empty());
    EXPECT_EQ(r.serialTxtAtEnd, AdvancedSerialTxt);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
}

TEST(UnitRecorder, FailureAfterTheTransferKeepsTheNumberAndSaysWhy) {
    RecordedSetup setup(
        OneReaderWorld("100147", "winxp", {{"faults", {{"fail", {"WriteIspBlock#2"}}}}}));
    FlowFixture& f = setup.fixture;

    (void)RunIspFlow(f.Sys());

    KeepingRecorder& r = setup.recorder;
    EXPECT_EQ(r.end.result.imageTransfer, engine::ImageTransfer::BlockSent);
    EXPECT_EQ(r.end.result.outcome, RunOutcome::Failed);
    EXPECT_EQ(r.end.failureText, "ERROR!!! ISP VERIFY Transfer Data Error!!!");
    EXPECT_EQ(f.Read(image::SerialTxtFileName), AdvancedSerialTxt);
}

// A row that cannot be written stops the run before the reader: nothing is sent, the number
// goes back, the box says why, and no second row is attempted.
TEST(UnitRecorder, LedgerThatRefusesTheRowStopsTheRunBeforeTheReader) {
    for (const bool configured : {false, true}) {
        RecordedSetup setup(
            OneReaderWorld("100147"),
            configured ? IdentityLines + "KV~@$^_Str_Serial = \"KX1234567890\";\n" : IdentityLines);
        FlowFixture& f = setup.fixture;
        setup.recorder.refuse = true;

        const RunResult result = RunIspFlow(f.Sys());

        EXPECT_EQ(result.failure, RunFailure(PreparationFailure::LedgerNotWritten)) << configured;
        EXPECT_EQ(setup.recorder.calls,
                  std::vector<std::string>{configured ? "BeginUnit" : "BeginReserved"});
        EXPECT_EQ(f.Boxes(), std::vector<std::string>{"the ledger is locked"});
        EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
        EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
    }
}

// A DEVICE.TXT serial is the same for every reader: its row is written just before the image
// goes out, with the image as sent.
TEST(UnitRecorder, ConfiguredSerialIsRecordedBeforeTheImageGoesOut) {
    RecordedSetup setup(OneReaderWorld("100147"),
                        IdentityLines + "KV~@$^_Str_Serial = \"KX1234567890\";\n");
    FlowFixture& f = setup.fixture;

    (void)RunIspFlow(f.Sys());

    KeepingRecorder& r = setup.recorder;
    EXPECT_EQ(r.calls, (std::vector<std::string>{"BeginUnit", "FinishUnit 8"}));
    EXPECT_EQ(r.begun.serialKind, UnitSerial::Configured);
    EXPECT_EQ(r.begun.serial, "KX1234567890");
    EXPECT_EQ(r.begun.imageSentSha256, Sha(f.Flash()));
}

// Runs that never reached their unit, and verify runs, are recorded whole at their end.
TEST(UnitRecorder, RefusedAndVerifyRunsAreRecordedWhole) {
    {
        RecordedSetup setup(OneReaderWorld("100147"));
        FlowFixture& f = setup.fixture;
        std::filesystem::remove(f.sim.workDir / RomCodeName);
        (void)RunIspFlow(f.Sys());
        KeepingRecorder& r = setup.recorder;
        EXPECT_EQ(r.calls, std::vector<std::string>{"RecordRun"});
        EXPECT_EQ(r.begun.imageFile, RomCodeName);
        EXPECT_EQ(r.begun.serialKind, UnitSerial::None);
        ASSERT_EQ(f.Boxes().size(), 1u);
        EXPECT_EQ(r.end.failureText, f.Boxes()[0]);
        EXPECT_EQ(r.end.result.outcome, RunOutcome::Failed);
    }
    {
        RecordedSetup setup(OneReaderWorld("100147"));
        FlowFixture& f = setup.fixture;
        const RunResult result = RunVerifyFlow(f.Sys());
        KeepingRecorder& r = setup.recorder;
        EXPECT_EQ(r.calls, std::vector<std::string>{"RecordRun"});
        EXPECT_EQ(r.begun.kind, RunKind::Verify);
        EXPECT_EQ(r.begun.imageFileSha256, Sha(setup.image));
        EXPECT_EQ(r.end.result, result);
        EXPECT_EQ(r.end.failureText.empty(), result.outcome == RunOutcome::Succeeded);
    }
}

}  // namespace
}  // namespace kestrix::app
