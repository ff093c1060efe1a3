/*
 * Runs ProgramFirmware and VerifyFirmware on every row of the transport table, on a simulated
 * machine, and checks what each run leaves behind. Each case table gives the selected reader's
 * injected faults and the expected report lines, boxes, counters, progress points and failure.
 * EveryVariant crosses the cases with the Variants rows. Each parameterised test builds an
 * EngineMachine, discovers, copies in the test image, seeds the report and counters, clears the
 * records and then runs once. FailedOpening instead spoils the machine so the transport cannot
 * open, and checks that both kinds of run stop before any dialog, step or count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.h"

// The programming and verify sequences on every row of the transport selection table: the
// report lines, the boxes, the counters, the status dialog and its progress bar, and what
// the run leaves on the machine, for success, a retried verify and every failure.
namespace kestrix::engine_test {
namespace {

// Every run uses this length, so after a successful program the reader's firmware must equal the
// whole TestImage.
constexpr std::uint32_t ImageLength = 700;

using Failure = engine::EngineFailure;

// Each run starts with this text already in the report, so a run that replaced the report rather
// than appending to it would show.
constexpr const char* Earlier = "Earlier report";

// Report lines exactly as the engine writes them, spelling included; the tests compare whole
// strings.
const char* const InIsp = "SUCCESS! ISP STATUS:9c [Firmware jump into ISP now]";
const char* const Written = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
const char* const Verified = "SUCCESS! ISP STATUS:5a [Verify Data sucessfull]";
const char* const Retry1 = "Warning! Retry program the Firmware : 1st Time!!!";
const char* const Retry2 = "Warning! Retry program the Firmware : 2st Time!!!";
const char* const VerifyInIsp = "SUCCESS! Verify STATUS:9c [Start Verify Firmware now]";
const char* const VerifyPassed = "SUCCESS! Verify STATUS:5a [Verify Data sucessfull]";
const char* const VerifyRetry1 = "Warning! Retry Verify the Firmware : 1st Time!!!";
const char* const VerifyRetry2 = "Warning! Retry Verify the Firmware : 2st Time!!!";

// Byte i is i*7+3 cut to 8 bits: byte 0 is 3, byte 36 is 255 and byte 37 is 6 (262 less 256).
// Because 7 is odd, no value repeats within 256 bytes, so a shifted or misplaced block shows.
std::vector<std::uint8_t> TestImage() {
    std::vector<std::uint8_t> image(ImageLength);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

// Builds the expected report, one line after another, e.g. {"a", "b"} gives "Earlier
// report\na\nb".
std::string Joined(const std::vector<std::string>& lines) {
    std::string text = Earlier;
    for (const std::string& line : lines) text += "\n" + line;
    return text;
}

// The progress operations of a run that steps by `steps` (0: no step), on a bar of 0 to 15
// that starts over when stepped past its end.
std::vector<std::string> ExpectedProgress(const std::vector<int>& steps) {
    // The range is set once at the start; points with a step of 0 add no operations at all.
    std::vector<std::string> ops = {"range 0-15"};
    int position = 0;
    for (const int step : steps) {
        if (step == 0) continue;
        position += step;
        // The bar wraps to 0, not to position less 16. A retried program on a PassThrough row
        // passes 3, 5, 7, 9, 11 and 15; the next step of 2 would give 17, so it shows 0.
        if (position > 15) position = 0;
        ops.push_back("step " + std::to_string(step));
        ops.push_back("stepit " + std::to_string(position));
    }
    return ops;
}

// Gives parameter names such as "Aspi_JumpFails"; every variant and case name is made of letters
// only, as gtest needs.
std::string CaseName(const Variant& variant, const char* name) {
    return std::string(variant.name) + "_" + name;
}

// Programming ---------------------------------------------------------------------------------

struct ProgramCase {
    const char* name;
    // "fail" names a reader command to fail, and "#N" picks its Nth call. "ispStatus" maps a
    // status request, counted from 1, to the status it answers: 1 follows the jump, 2 the program
    // block and 3 the verify block, with retries continuing the count.
    Json faults;  // the selected reader's
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    // In field order successCount, errorCount, totalCount, as in the {2, 3, 5} seed: a success
    // adds {1, 0, 1}, a failure after entering ISP mode adds {0, 1, 1}, and a failed jump adds
    // nothing.
    core::IspCounters added;  // on top of 2 successes, 3 errors, 5 in total
    // Indexes the row's steps. Each retry passes points 2 to 5 again, so a verify that fails three
    // times passes 14 points.
    std::vector<int> points;  // progress points passed (0 to 6), in order
    Failure failure;          // None when the run succeeded
};

// An unknown verify answer on an earlier attempt still leads to a retry, as
// LastVerifyAnswerMismatch shows with 0x00 and 0x77. Only the third answer decides between
// VerifyMismatch (0x33) and VerifyUnknownStatus (any other). In the unknown case the box text
// differs from the report line.
const std::vector<ProgramCase>& ProgramCases() {
    static const std::vector<ProgramCase> cases = {
        {"Programs",
         Json::object(),
         {InIsp, Written, Verified},
         {},
         {1, 0, 1},
         {0, 1, 2, 3, 4, 5, 6},
         Failure::None},
        {"RetriesAfterAMismatch",
         {{"ispStatus", {{"3", 0x33}}}},
         {InIsp, Written, Retry1, Written, Verified},
         {},
         {1, 0, 1},
         {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 6},
         Failure::None},
        {"JumpFails",
         {{"fail", {"JumpToIsp"}}},
         {"Error!!! JMP ISP STATUS ERROR!!!"},
         {"error: Error!!! JMP ISP STATUS ERROR!!!"},
         {0, 0, 0},
         {0},
         Failure::JumpToIsp},
        {"StatusAfterJumpFails",
         {{"fail", {"GetIspStatus#1"}}},
         {"Error!!! GET ISP STATUS ERROR!!!"},
         {"error: Error!!! GET ISP STATUS ERROR!!!"},
         {0, 0, 0},
         {0},
         Failure::JumpStatusRequest},
        {"NotInIspZero",
         {{"ispStatus", {{"1", 0}}}},
         {"Error!!! DEBUG : JMP ISP reponse status : 0\n"
          "Error!!! JMP ISP reponse status  != 0x9c !!!"},
         {"error: Error!!! DEBUG : JMP ISP reponse status : 0\n"
          "Error!!! JMP ISP reponse status  != 0x9c !!!"},
         {0, 0, 0},
         {0},
         Failure::JumpStatus},
        {"NotInIsp3f",
         {{"ispStatus", {{"1", 0x3F}}}},
         {"Error!!! DEBUG : JMP ISP reponse status : 3f\n"
          "Error!!! JMP ISP reponse status  != 0x9c !!!"},
         {"error: Error!!! DEBUG : JMP ISP reponse status : 3f\n"
          "Error!!! JMP ISP reponse status  != 0x9c !!!"},
         {0, 0, 0},
         {0},
         Failure::JumpStatus},
        {"ProgramTransferFails",
         {{"fail", {"WriteIspBlock#1"}}},
         {InIsp, "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"},
         {"error: Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"},
         {0, 1, 1},
         {0, 1},
         Failure::ProgramTransfer},
        {"ProgramStatusFails",
         {{"fail", {"GetIspStatus#2"}}},
         {InIsp, "Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!"},
         {"error: Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!"},
         {0, 1, 1},
         {0, 1, 2},
         Failure::ProgramStatusRequest},
        {"ProgramNotWritten",
         {{"ispStatus", {{"2", 0x33}}}},
         {InIsp, "ERROR!!! JMP ISP reponse status  != 0xA5 !!!"},
         {"error: ERROR!!! JMP ISP reponse status  != 0xA5 !!!"},
         {0, 1, 1},
         {0, 1, 2, 3},
         Failure::ProgramStatus},
        {"RetryNotWritten",
         {{"ispStatus", {{"3", 0x33}, {"4", 0x00}}}},
         {InIsp, Written, Retry1, "ERROR!!! JMP ISP reponse status  != 0xA5 !!!"},
         {"error: ERROR!!! JMP ISP reponse status  != 0xA5 !!!"},
         {0, 1, 1},
         {0, 1, 2, 3, 4, 5, 2, 3},
         Failure::ProgramStatus},
        {"VerifyTransferFails",
         {{"fail", {"WriteIspBlock#2"}}},
         {InIsp, Written, "ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         {"error: ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         {0, 1, 1},
         {0, 1, 2, 3, 4},
         Failure::VerifyTransfer},
        {"VerifyStatusFails",
         {{"fail", {"GetIspStatus#3"}}},
         {InIsp, Written, "ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         {"error: ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         {0, 1, 1},
         {0, 1, 2, 3, 4, 5},
         Failure::VerifyStatusRequest},
        {"VerifyFailsThreeTimes",
         {{"ispStatus", {{"3", 0x33}, {"5", 0x33}, {"7", 0x33}}}},
         {InIsp, Written, Retry1, Written, Retry2, Written,
          "Error!!! ISP Data Verify Error, Program Fail!!!"},
         {"error: Error!!! ISP Data Verify Error, Program Fail!!!"},
         {0, 1, 1},
         {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5},
         Failure::VerifyMismatch},
        {"LastVerifyAnswerUnknown",
         {{"ispStatus", {{"3", 0x33}, {"5", 0x33}, {"7", 0x77}}}},
         {InIsp, Written, Retry1, Written, Retry2, Written,
          "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!"},
         {"error: Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!"},
         {0, 1, 1},
         {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5},
         Failure::VerifyUnknownStatus},
        {"LastVerifyAnswerMismatch",
         {{"ispStatus", {{"3", 0x00}, {"5", 0x77}, {"7", 0x33}}}},
         {InIsp, Written, Retry1, Written, Retry2, Written,
          "Error!!! ISP Data Verify Error, Program Fail!!!"},
         {"error: Error!!! ISP Data Verify Error, Program Fail!!!"},
         {0, 1, 1},
         {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5},
         Failure::VerifyMismatch},
    };
    return cases;
}

// One row per variant and case: every case runs on every row of the selection table.
template <typename Case>
struct Row {
    // Points into function-static tables, so it stays valid for the whole test run.
    const Variant* variant;
    const Case* run;
};

// Rows come in variant order, with every case of the first row before the next row's.
template <typename Case>
std::vector<Row<Case>> EveryVariant(const std::vector<Case>& cases) {
    std::vector<Row<Case>> rows;
    for (const Variant& variant : Variants()) {
        for (const Case& run : cases) rows.push_back({&variant, &run});
    }
    return rows;
}

using ProgramRow = Row<ProgramCase>;

class ProgramSequence : public ::testing::TestWithParam<ProgramRow> {};

// One run of one program case on one row, checked end to end.
TEST_P(ProgramSequence, ReportsCountsAndReleases) {
    const Variant& variant = *GetParam().variant;
    const ProgramCase& run = *GetParam().run;
    // The reader holds other firmware, so a verify passes only on what the run programmed.
    EngineMachine machine(
        variant, WorldFor(variant, {{"faults", run.faults}, {"firmware", std::string(64, 'e')}}));
    // Discover opens the row's driver and selects its reader. ClearRecords then drops discovery's
    // requests and window events, so only the run is compared.
    ASSERT_TRUE(machine.Discover());
    const std::vector<std::uint8_t> image = TestImage();
    std::copy(image.begin(), image.end(), machine.image.begin());
    machine.statusLog = Earlier;
    // Nonzero starting values show that the run adds to the counters rather than resetting them.
    machine.counters = {2, 3, 5};
    machine.ClearRecords();

    const engine::EngineResult result = machine.Program(ImageLength);

    // The result agrees with what the run showed, and is what later decisions read.
    const bool succeeded = run.failure == Failure::None;
    // counted and imageTransfer both follow totalCount. A run counted once must report BlockSent,
    // even when its first block's transfer failed; a run that never entered ISP mode reports
    // NothingSent.
    EXPECT_EQ(
        result,
        (engine::EngineResult{
            .outcome = succeeded ? engine::RunOutcome::Succeeded : engine::RunOutcome::Failed,
            .counted = run.added.totalCount == 1 ? engine::Counted::Yes : engine::Counted::No,
            .failure = run.failure,
            .imageTransfer = run.added.totalCount == 1 ? engine::ImageTransfer::BlockSent
                                                       : engine::ImageTransfer::NothingSent}));
    EXPECT_EQ(machine.statusLog, Joined(run.lines));
    EXPECT_EQ(machine.Boxes(), run.boxes);
    EXPECT_EQ(machine.counters.successCount, 2 + run.added.successCount);
    EXPECT_EQ(machine.counters.errorCount, 3 + run.added.errorCount);
    EXPECT_EQ(machine.counters.totalCount, 5 + run.added.totalCount);

    // The status dialog is created, shown and hidden on every run, and a failure box comes only
    // after the hide.
    std::vector<std::string> frames = {"create", "show", "hide"};
    if (!run.boxes.empty()) frames.push_back("box");
    EXPECT_EQ(machine.Frames(), frames);
    std::vector<int> steps;
    // Turns each point into the row's step size, e.g. every point steps by 1 on a port driver row.
    for (const int point : run.points) steps.push_back(variant.steps[point]);
    EXPECT_EQ(machine.Progress(), ExpectedProgress(steps));
    // One status dialog per run, which must end hidden.
    ASSERT_EQ(machine.window.StatusDialogs().size(), 1u);
    EXPECT_FALSE(machine.window.StatusDialogs().back().visible);

    const bool portDriver =
        variant.kind == TransportKind::PortDriverA || variant.kind == TransportKind::PortDriverB;
    const std::vector<std::string> labels = machine.StatusTexts(engine::StatusLabelId);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "    ISP status : ");
    const std::vector<std::string> areas = machine.StatusTexts(engine::StatusLogAreaId);
    ASSERT_FALSE(areas.empty());
    // Only port driver rows start the log area with the earlier report; the other rows start it
    // empty.
    EXPECT_EQ(areas.front(), portDriver ? Earlier : "");

    // Only runs that counted a success are compared with the reader's firmware.
    if (run.added.successCount == 1) {
        EXPECT_EQ(machine.sim.ReaderState(variant.selected).firmware, image);
    }
    // Checked whatever the outcome: no handle, library or registry key is left open, and no
    // request was refused.
    machine.ExpectNothingHeld();
}

// 15 cases on each of the 8 rows.
INSTANTIATE_TEST_SUITE_P(Rows, ProgramSequence, ::testing::ValuesIn(EveryVariant(ProgramCases())),
                         [](const auto& info) {
                             return CaseName(*info.param.variant, info.param.run->name);
                         });

// Verifying -----------------------------------------------------------------------------------

struct VerifyCase {
    const char* name;
    // When false, the test flips the last byte of the reader's firmware, so that only the end of
    // the image differs.
    bool firmwareMatches;
    Json faults;
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    // Verify always steps by 5, so 3 steps give positions 5, 10 and 15. Retries add no steps:
    // OtherFirmware retries twice and still takes 2.
    int steps;  // of 5 each
    Failure failure;
};

// Status requests are numbered as in programming: 1 follows the jump and 2 onward answer the
// verify attempts, so {"4": 0x77} is the third attempt's answer. Jump failures report "Verify" in
// the log but "ISP" in the box.
const std::vector<VerifyCase>& VerifyCases() {
    static const std::vector<VerifyCase> cases = {
        {"Matches", true, Json::object(), {VerifyInIsp, VerifyPassed}, {}, 3, Failure::None},
        {"RetriesAfterAMismatch",
         true,
         {{"ispStatus", {{"2", 0x33}}}},
         {VerifyInIsp, VerifyRetry1, VerifyPassed},
         {},
         3,
         Failure::None},
        {"JumpFails",
         true,
         {{"fail", {"JumpToIsp"}}},
         {"Error!!! JMP Verify STATUS ERROR!!!"},
         {"error: Error!!! JMP ISP STATUS ERROR!!!"},
         1,
         Failure::JumpToIsp},
        {"StatusAfterJumpFails",
         true,
         {{"fail", {"GetIspStatus#1"}}},
         {"Error!!! GET Verify STATUS ERROR!!!"},
         {"error: Error!!! GET ISP STATUS ERROR!!!"},
         1,
         Failure::JumpStatusRequest},
        {"NotInIsp",
         true,
         {{"ispStatus", {{"1", 0x3F}}}},
         {"Error!!! DEBUG : JMP Verify reponse status : 3f\n"
          "Error!!! JMP ISP reponse status  != 0x9c !!!"},
         {"error: Error!!! DEBUG : JMP Verify reponse status : 3f\n"
          "Error!!! JMP ISP reponse status  != 0x9c !!!"},
         1,
         Failure::JumpStatus},
        {"TransferFails",
         true,
         {{"fail", {"WriteIspBlock#1"}}},
         {VerifyInIsp, "ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         {"error: ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         2,
         Failure::VerifyTransfer},
        {"StatusFails",
         true,
         {{"fail", {"GetIspStatus#2"}}},
         {VerifyInIsp, "ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         {"error: ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         2,
         Failure::VerifyStatusRequest},
        {"OtherFirmware",
         false,
         Json::object(),
         {VerifyInIsp, VerifyRetry1, VerifyRetry2,
          "Error!!! Uncorrect Firmware version, Verify Fail !!!"},
         {"error: Error!!! Uncorrect Firmware version, Verify Fail !!!"},
         2,
         Failure::VerifyMismatch},
        {"LastAnswerUnknown",
         false,
         {{"ispStatus", {{"4", 0x77}}}},
         {VerifyInIsp, VerifyRetry1, VerifyRetry2,
          "Error! Verify Reponse status != 0x5A or 0x33 !, Unknow Error Happen!!!"},
         {"error: Error!!! Verify Reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!"},
         2,
         Failure::VerifyUnknownStatus},
    };
    return cases;
}

using VerifyRow = Row<VerifyCase>;

class VerifySequence : public ::testing::TestWithParam<VerifyRow> {};

TEST_P(VerifySequence, ReportsAndReleasesWithoutCounting) {
    const Variant& variant = *GetParam().variant;
    const VerifyCase& run = *GetParam().run;
    // The reader holds TestImage itself, so a verify of the same image compares equal unless
    // firmwareMatches is false.
    std::vector<std::uint8_t> firmware = TestImage();
    if (!run.firmwareMatches) firmware[ImageLength - 1] ^= 0xFF;
    EngineMachine machine(
        variant, WorldFor(variant, {{"faults", run.faults}, {"firmware", HexText(firmware)}}));
    ASSERT_TRUE(machine.Discover());
    const std::vector<std::uint8_t> image = TestImage();
    std::copy(image.begin(), image.end(), machine.image.begin());
    machine.statusLog = Earlier;
    machine.counters = {2, 3, 5};
    machine.ClearRecords();

    const engine::EngineResult result = machine.Verify(ImageLength);

    // Only runs that entered ISP mode start their report with VerifyInIsp, so that first line
    // decides whether a block is expected to have been sent.
    const bool reachedIsp = run.lines.front() == std::string(VerifyInIsp);
    // Verify never counts, whatever the outcome.
    EXPECT_EQ(result, (engine::EngineResult{
                          .outcome = run.failure == Failure::None ? engine::RunOutcome::Succeeded
                                                                  : engine::RunOutcome::Failed,
                          .counted = engine::Counted::No,
                          .failure = run.failure,
                          .imageTransfer = reachedIsp ? engine::ImageTransfer::BlockSent
                                                      : engine::ImageTransfer::NothingSent}));
    EXPECT_EQ(machine.statusLog, Joined(run.lines));
    EXPECT_EQ(machine.Boxes(), run.boxes);
    // All three counters stay at their seeded values.
    EXPECT_EQ(machine.counters.successCount, 2u);
    EXPECT_EQ(machine.counters.errorCount, 3u);
    EXPECT_EQ(machine.counters.totalCount, 5u);

    std::vector<std::string> frames = {"create", "show", "hide"};
    if (!run.boxes.empty()) frames.push_back("box");
    EXPECT_EQ(machine.Frames(), frames);
    EXPECT_EQ(machine.Progress(), ExpectedProgress(std::vector<int>(run.steps, 5)));
    const std::vector<std::string> labels = machine.StatusTexts(engine::StatusLabelId);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Verify status : ");
    const std::vector<std::string> areas = machine.StatusTexts(engine::StatusLogAreaId);
    ASSERT_FALSE(areas.empty());
    // Unlike programming, verify starts the log area with the earlier report on every row.
    EXPECT_EQ(areas.front(), Earlier);

    // A verify never programs.
    EXPECT_EQ(machine.sim.ReaderState(variant.selected).firmware, firmware);
    // The firmware is unchanged and no program write reached the reader, even after a mismatch.
    EXPECT_EQ(machine.sim.ReaderState(variant.selected).programWrites, 0u);
    machine.ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Rows, VerifySequence, ::testing::ValuesIn(EveryVariant(VerifyCases())),
                         [](const auto& info) {
                             return CaseName(*info.param.variant, info.param.run->name);
                         });

// Failed openings -----------------------------------------------------------------------------

enum class Spoil {
    ForeignDriveLetter,  // the selected record names a drive the machine does not have
    ChangedSerial,       // the selected reader is no longer the one discovery found
    WorldOnly,           // the world alone spoils it; the table comes from the usual world
};

struct OpeningCase {
    const char* name;
    TransportKind kind;
    Spoil spoil;
    // Merged with Json::update, which replaces whole top-level keys, so an "aspi" change replaces
    // the usual aspi entry and "drivers" empties the driver list.
    Json worldChange;  // merged into the row's usual world
    const char* line;
    std::vector<std::string> boxes;
};

// The no-ASPI box carries the "none" icon, not "error".
const char* const NoAspiBox =
    "none:  No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system.";

const std::vector<OpeningCase>& OpeningCases() {
    static const std::vector<OpeningCase> cases = {
        {"PassThroughDriveGone",
         TransportKind::PassThrough,
         Spoil::ForeignDriveLetter,
         Json::object(),
         "ERROR: Access Disk Drive Failed!!!",
         {}},
        {"SelfDriverMissing",
         TransportKind::SelfDriver,
         Spoil::WorldOnly,
         {{"drivers", Json::array()}},
         "ERROR: Loading HvBrdg.Sys is Failed!!!",
         {}},
        {"AspiLibraryMissing",
         TransportKind::Aspi,
         Spoil::WorldOnly,
         {{"aspi", {{"library", "missing"}}}},
         "Load WNASPI32.DLL or Get Function Address Fail!!!",
         {NoAspiBox}},
        {"AspiEntryMissing",
         TransportKind::Aspi,
         Spoil::WorldOnly,
         {{"aspi", {{"library", "no-SendASPI32Command"}}}},
         "Load WNASPI32.DLL or Get Function Address Fail!!!",
         {NoAspiBox}},
        {"AspiNoAdapter",
         TransportKind::Aspi,
         Spoil::WorldOnly,
         {{"aspi", {{"adapters", 0}}}},
         "No ASPI for WIN32 support detected!!!",
         {NoAspiBox}},
        {"AspiSupportNotCompleted",
         TransportKind::Aspi,
         Spoil::WorldOnly,
         {{"aspi", {{"status", 4}}}},
         "No ASPI for WIN32 support detected!!!",
         {NoAspiBox}},
        {"AspiDeviceChanged",
         TransportKind::Aspi,
         Spoil::ChangedSerial,
         Json::object(),
         "ERROR: Access Disk Drive Failed!!!",
         {}},
    };
    return cases;
}

class FailedOpening : public ::testing::TestWithParam<OpeningCase> {};

// Program and verify run one after the other on the same machine, so the second run also shows
// that the first left nothing held or counted.
TEST_P(FailedOpening, ReportsWithoutDialogOrCount) {
    const OpeningCase& opening = GetParam();
    // VariantOf takes the first row of the kind, e.g. PassThroughXp for PassThrough.
    const Variant& variant = VariantOf(opening.kind);
    Json world = WorldFor(variant);
    world.update(opening.worldChange);
    EngineMachine machine(variant, world);
    // These worlds would fail discovery, so the device table comes from a twin machine with the
    // row's usual world.
    if (opening.spoil == Spoil::WorldOnly) {
        ASSERT_TRUE(machine.AdoptTableOfUsualWorld());
    } else {
        ASSERT_TRUE(machine.Discover());
    }
    // WorldFor gives the machine only drive C, so 'X' names a drive it does not have.
    if (opening.spoil == Spoil::ForeignDriveLetter) machine.Selected().driveLetters[0] = 'X';
    // Flipping the low bit of one serial byte makes the record no longer match the reader.
    if (opening.spoil == Spoil::ChangedSerial) machine.Selected().serialNumber[11] ^= 1;
    machine.counters = {2, 3, 5};
    // Boxes join the request timeline, so that their order against the release shows.
    machine.window.SetObserver([&](const platform::WindowEvent& event) {
        if (event.kind == platform::WindowEvent::Kind::MessageBox)
            machine.capture.timeline.push_back("box");
    });

    for (const bool program : {true, false}) {
        SCOPED_TRACE(program ? "program" : "verify");
        machine.statusLog = Earlier;
        machine.ClearRecords();
        const engine::EngineResult result =
            program ? machine.Program(ImageLength) : machine.Verify(ImageLength);
        // A failed opening equals the default result: not counted, nothing sent, failure
        // NotOpened.
        EXPECT_EQ(result, engine::EngineResult{});
        EXPECT_EQ(result.failure, Failure::NotOpened);
        EXPECT_EQ(machine.statusLog, Joined({opening.line}));
        EXPECT_EQ(machine.Boxes(), opening.boxes);
        EXPECT_TRUE(machine.window.StatusDialogs().empty());
        EXPECT_TRUE(machine.Progress().empty());
        // The reader never received a JumpToIsp request.
        EXPECT_EQ(machine.sim.ReaderState(variant.selected)
                      .calls[static_cast<std::size_t>(reader::Command::JumpToIsp)],
                  0u);
        EXPECT_EQ(machine.counters.successCount, 2u);
        EXPECT_EQ(machine.counters.errorCount, 3u);
        EXPECT_EQ(machine.counters.totalCount, 5u);
        machine.ExpectNothingHeld();
        // A loaded library is unloaded only after the box has been answered; one that lacks an
        // entry point is given back by the loading itself, before the report.
        const auto& timeline = machine.capture.timeline;
        const auto box = std::find(timeline.begin(), timeline.end(), "box");
        const auto freed = std::find(timeline.begin(), timeline.end(), "free");
        // Only for this line was the library given back during loading, before the box; in every
        // other case the box must come before the unload.
        const bool loaded =
            std::string(opening.line) != "Load WNASPI32.DLL or Get Function Address Fail!!!";
        // The order is checked only when both a box and an unload happened.
        if (loaded && box != timeline.end() && freed != timeline.end()) {
            EXPECT_LT(box, freed);
        }
    }
}

// Each case runs once, on the row its kind selects, named by the case name alone.
INSTANTIATE_TEST_SUITE_P(Rows, FailedOpening, ::testing::ValuesIn(OpeningCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::engine_test
