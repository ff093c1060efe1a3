// Writing runs: a whole run read back column for column, a unit begun before its reader is
// written and ended after, the serial reservation and the row in one transaction (with the
// tool's own SERIAL.TXT reservation behind it), and rows that survive a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "image/serial_counter.h"
#include "image/serial_session.h"
#include "ledger/ledger_fixture.h"
#include "ledger/ledger_test_support.h"

namespace kestrix::ledger {
namespace {

// A source with numbers at hand, which remembers what was given back.
class ListSource : public SerialSource {
  public:
    explicit ListSource(std::vector<std::string> numbers) : numbers_(std::move(numbers)) {}
    SerialTake Take() override {
        ++takes;
        if (next_ >= numbers_.size())
            return {std::nullopt, "Error!!!  Can Not Open Serial.txt !!!"};
        return {numbers_[next_++], {}};
    }
    void GiveBack() override { givenBack.push_back(numbers_[--next_]); }

    int takes = 0;
    std::vector<std::string> givenBack;

  private:
    std::vector<std::string> numbers_;
    std::size_t next_ = 0;
};

// The ISP flow's own reservation of SERIAL.TXT behind the ledger's interface: the number is
// reserved ahead under the file's lock and built into its 12 characters.
class SerialFileSource : public SerialSource {
  public:
    explicit SerialFileSource(std::filesystem::path serialTxt) : serialTxt_(std::move(serialTxt)) {}
    SerialTake Take() override {
        reservation_ =
            image::SerialReservation::Reserve(serialTxt_, counter_, image::SerialUse::Reserve);
        if (reservation_.Result() != image::SerialReserveResult::Reserved)
            return {std::nullopt, image::CannotOpenSerialTxtMessage};
        const image::BuiltSerial built =
            image::BuildSerial(reservation_.Number(), {.year = 2026, .month = 12, .day = 13});
        return {std::string(built.text.begin(), built.text.end()), {}};
    }
    void GiveBack() override { (void)reservation_.GiveBack(); }
    image::SerialReservation& Reservation() { return reservation_; }

  private:
    std::filesystem::path serialTxt_;
    image::SerialCounter counter_;
    image::SerialReservation reservation_;
};

std::unique_ptr<LedgerStore> Open(const std::string& file) {
    auto opened = OpenLedger(file, test::Recording(std::chrono::milliseconds(100)));
    EXPECT_TRUE(opened.Ok()) << opened.Error().message;
    return opened.Ok() ? std::move(opened.Value()) : nullptr;
}

std::vector<RunRow> ReadAll(LedgerStore& store, const RunFilter& filter = {}) {
    auto runs = store.ReadRuns(filter);
    EXPECT_TRUE(runs.Ok()) << runs.Error().message;
    return runs.Ok() ? runs.Value() : std::vector<RunRow>{};
}

TEST(LedgerRecord, AWholeRunIsReadBackAsItWasWritten) {
    test::ScratchFolder folder;
    auto store = Open(folder.File("kestrix.db"));
    ASSERT_TRUE(store);
    RunRecord failed = test::SampleRun("0A970F120035");
    failed.outcome = RunOutcome::Failed;
    failed.failureText = "Error!!! \"quoted\", with comma\nand a line; DROP TABLE runs; -- é";
    failed.station = "bench 'three'";
    failed.reader = {.serial = "", .vid = 0xffff, .pid = 0, .firmwareRevision = "v9.99"};
    RunRecord verify = test::SampleRun("");
    verify.operation = RunOperation::Verify;
    verify.serialOrigin = SerialOrigin::None;
    verify.blockSent = BlockSent::No;
    for (const RunRecord& run : {test::SampleRun(), failed, verify}) {
        auto id = store->Record(run);
        ASSERT_TRUE(id.Ok()) << id.Error().message;
    }
    const std::vector<RunRow> rows = ReadAll(*store);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (RunRow{1, test::SampleRun()}));
    EXPECT_EQ(rows[1], (RunRow{2, failed}));
    EXPECT_EQ(rows[2], (RunRow{3, verify}));
}

TEST(LedgerRecord, AUnitIsWrittenBeforeItsReaderAndEndedAfter) {
    test::ScratchFolder folder;
    auto store = Open(folder.File("kestrix.db"));
    ASSERT_TRUE(store);
    ListSource source({"0A970F120034", "0A970F120035"});
    RunRecord start = test::SampleRun("");
    start.outcome = RunOutcome::Passed;  // whatever the caller says, the row starts unfinished
    auto id = store->ReserveUnit(start, source);
    ASSERT_TRUE(id.Ok()) << id.Error().message;
    std::vector<RunRow> rows = ReadAll(*store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].record.serial, "0A970F120034");
    EXPECT_EQ(rows[0].record.serialOrigin, SerialOrigin::Reserved);
    EXPECT_EQ(rows[0].record.outcome, RunOutcome::Unfinished);
    EXPECT_EQ(rows[0].record.blockSent, BlockSent::No);

    // The image as sent is known only once it was personalised with the number reserved.
    const std::string sent(64, 'e');
    const RunEnd end{RunOutcome::Failed, "Error!!! Uncorrect Firmware version, Verify Fail !!!",
                     BlockSent::Yes, std::chrono::milliseconds(4321), sent};
    EXPECT_FALSE(store->FinishUnit(id.Value(), end));
    rows = ReadAll(*store);
    EXPECT_EQ(rows[0].record.imageSentSha256, sent);
    EXPECT_EQ(rows[0].record.outcome, RunOutcome::Failed);
    EXPECT_EQ(rows[0].record.failureText, end.failureText);
    EXPECT_EQ(rows[0].record.blockSent, BlockSent::Yes);
    EXPECT_EQ(rows[0].record.serialOrigin, SerialOrigin::Reserved);  // the number stays used
    EXPECT_EQ(rows[0].record.duration, std::chrono::milliseconds(4321));

    // An end is written once, and only to a run that exists.
    const auto again = store->FinishUnit(id.Value(), end);
    ASSERT_TRUE(again);
    EXPECT_NE(again->message.find("no unfinished run 1"), std::string::npos) << again->message;
    EXPECT_TRUE(store->FinishUnit(99, end));
    EXPECT_TRUE(source.givenBack.empty());
}

TEST(LedgerRecord, NoNumberNoRowAndARowlessNumberGoesBack) {
    test::ScratchFolder folder;
    auto store = Open(folder.File("kestrix.db"));
    ASSERT_TRUE(store);

    ListSource empty({});
    auto refused = store->ReserveUnit(test::SampleRun(), empty);
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Error().kind, LedgerErrorKind::SerialRefused);
    EXPECT_EQ(refused.Error().message, "Error!!!  Can Not Open Serial.txt !!!");
    EXPECT_TRUE(ReadAll(*store).empty());

    // A counter set back hands out a number a reader already carries: refused, given back.
    ASSERT_TRUE(store->Record(test::SampleRun("0A970F120034")).Ok());
    ListSource setBack({"0A970F120034"});
    auto twice = store->ReserveUnit(test::SampleRun(), setBack);
    ASSERT_FALSE(twice.Ok());
    EXPECT_EQ(twice.Error().kind, LedgerErrorKind::SerialInLedger);
    EXPECT_NE(twice.Error().message.find("run 1, 2026-12-13T08:42:59.123Z, station bench-3"),
              std::string::npos)
        << twice.Error().message;
    EXPECT_EQ(setBack.givenBack, std::vector<std::string>{"0A970F120034"});
    EXPECT_EQ(ReadAll(*store).size(), 1u);

    // A ledger held by another program takes no number at all.
    auto other = test::OpenRaw(folder.File("kestrix.db"));
    ASSERT_EQ(test::Exec(other.get(), "BEGIN IMMEDIATE"), SQLITE_OK);
    ListSource waiting({"0A970F120099"});
    auto locked = store->ReserveUnit(test::SampleRun(), waiting);
    ASSERT_FALSE(locked.Ok());
    EXPECT_EQ(locked.Error().kind, LedgerErrorKind::Locked);
    EXPECT_EQ(waiting.takes, 0);
}

TEST(LedgerRecord, ConfiguredAndReturnedNumbersMayRecur) {
    test::ScratchFolder folder;
    auto store = Open(folder.File("kestrix.db"));
    ASSERT_TRUE(store);
    RunRecord configured = test::SampleRun("DEVICETXT001");
    configured.serialOrigin = SerialOrigin::Configured;
    ASSERT_TRUE(store->Record(configured).Ok());
    ASSERT_TRUE(store->Record(configured).Ok());

    // A run that sent nothing returns its number, which the next unit then takes again.
    ListSource first({"0A970F120040"});
    auto id = store->ReserveUnit(test::SampleRun(), first);
    ASSERT_TRUE(id.Ok());
    EXPECT_FALSE(store->FinishUnit(id.Value(), {RunOutcome::Failed, "Error!!! Open driver fail",
                                                BlockSent::No, std::chrono::milliseconds(10)}));
    ListSource second({"0A970F120040"});
    auto next = store->ReserveUnit(test::SampleRun(), second);
    ASSERT_TRUE(next.Ok()) << next.Error().message;
    const std::vector<RunRow> rows = ReadAll(*store, {.serial = "0A970F120040"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].record.serialOrigin, SerialOrigin::Returned);
    EXPECT_EQ(rows[1].record.serialOrigin, SerialOrigin::Reserved);
    // An end without the image as sent keeps what the row began with.
    EXPECT_EQ(rows[0].record.imageSentSha256, test::SampleRun().imageSentSha256);
}

TEST(LedgerRecord, SerialTxtReservationJoinsTheRowInOneTransaction) {
    test::ScratchFolder folder;
    const std::string serialTxt = folder.File("SERIAL.TXT");
    test::WriteFile(serialTxt, "0x0a 0x0f 0x34 ");
    auto store = Open(folder.File("kestrix.db"));
    ASSERT_TRUE(store);

    SerialFileSource source(serialTxt);
    auto id = store->ReserveUnit(test::SampleRun(), source);
    ASSERT_TRUE(id.Ok()) << id.Error().message;
    source.Reservation().Keep();  // an image block went out
    EXPECT_EQ(test::ReadFile(serialTxt), "0xa 0xf 0x35 ");
    std::vector<RunRow> rows = ReadAll(*store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].record.serial.substr(0, 2), "0A");
    EXPECT_EQ(rows[0].record.serial.substr(6), "0F0034");  // PC 0x0F, CNT 0x34

    // SERIAL.TXT restored from an old copy: the number is refused and the file left as found.
    test::WriteFile(serialTxt, "0x0a 0x0f 0x34 ");
    SerialFileSource again(serialTxt);
    auto refused = store->ReserveUnit(test::SampleRun(), again);
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Error().kind, LedgerErrorKind::SerialInLedger);
    EXPECT_EQ(test::ReadFile(serialTxt), "0x0a 0x0f 0x34 ");
    EXPECT_EQ(ReadAll(*store).size(), 1u);

    // No SERIAL.TXT: no number, no row.
    std::filesystem::remove(serialTxt);
    SerialFileSource missing(serialTxt);
    auto none = store->ReserveUnit(test::SampleRun(), missing);
    ASSERT_FALSE(none.Ok());
    EXPECT_EQ(none.Error().kind, LedgerErrorKind::SerialRefused);
    EXPECT_EQ(ReadAll(*store).size(), 1u);
}

TEST(LedgerRecord, ARowCommittedBeforeAKillIsThereAfterIt) {
    test::ScratchFolder folder;
    const std::string file = folder.File("kestrix.db");
    ASSERT_TRUE(Open(file));  // made here, so the child only writes
    for (int round = 0; round < 3; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto opened = OpenLedger(file, test::Recording());
            if (!opened.Ok()) ::_exit(3);
            ListSource source({"0A970F12010" + std::to_string(round)});
            if (!opened.Value()->ReserveUnit(test::SampleRun(), source).Ok()) ::_exit(4);
            ::kill(::getpid(), SIGKILL);  // as if killed while the reader is programmed
            ::_exit(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    }
    auto reader = OpenLedger(file, test::Reading());
    ASSERT_TRUE(reader.Ok()) << reader.Error().message;
    const auto rows = reader.Value()->ReadRuns({.outcome = RunOutcome::Unfinished});
    ASSERT_TRUE(rows.Ok());
    ASSERT_EQ(rows.Value().size(), 3u);
    EXPECT_EQ(rows.Value()[2].record.serial, "0A970F120102");
}

}  // namespace
}  // namespace kestrix::ledger
