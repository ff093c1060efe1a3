/*
 * Drives the Memory Stick firmware flow end to end through the dialog's ISP and Verify buttons.
 * MsWorld builds a simulated host whose first reader takes per-row overrides (revision, flash
 * contents, injected faults). Each MsCase row states the report lines after the banner, the
 * message boxes, how many control blocks reader 0 received, whether its flash ends up holding the
 * file, and the progress steps. MsFlowRun ticks the flags, selects the second reader, clears the
 * event log and records baselines before pressing the button; its accessors read the window event
 * log afterwards. Separate tests cover an empty file, the three driver choices, and how the
 * revision text is decoded from the device info block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/control_ids.h"
#include "engine/ms_firmware_flow.h"
#include "flow_fixture.h"
#include "protocol/ms_control_block.h"

// The Memory Stick run through the ISP and Verify commands on a simulated Windows 98 machine
// with two readers, the second one selected: every request must still reach device 0.
namespace kestrix::app::testing {
namespace {

using engine::MsFlowMode;

// The file name the device text points at under MS_ISP_ROMCODE; rows write their image under it,
// and the banner and open-failure message repeat it.
constexpr const char* MsRomName = "MS1006.BIN";
// The image size most rows use; the file rows use 0 (no file), MsRomCapacity, and one byte more.
constexpr std::size_t MsRomSize = 3000;

std::string MsDeviceTxt() {
    return std::string("MS_ISP_ROMCODE = \"") + MsRomName + "\";\n";
}

// The first reader defaults to hardware code 100643 with slots E and F. A row's JSON object
// replaces any of its top-level keys, while a non-object entry leaves the defaults. The second
// reader is fixed and only has to stay untouched.
Json MsWorld(const Json& firstReader, const std::string& os = "win98") {
    Json reader = {{"hardwareCode", "100643"}, {"slots", {"E", "F"}}};
    if (firstReader.is_object()) reader.update(firstReader);
    // All three driver names are listed so that MsFlowDrivers can pick any of them.
    return {{"os", os},
            {"date", ExampleDate},
            {"drives", {"C"}},
            {"drivers", {"QXDKPDRV", "ZN_URDR", "QX20DISK"}},
            {"devices", {reader, {{"hardwareCode", "203541"}, {"slots", {"G"}}}}}};
}

// The banner opens every MS report: separator, mode title, separator, the ROM and driver line with
// its trailing space, separator. The driver part follows whichever driver is selected.
std::string Banner(MsFlowMode mode, const std::string& driver = "QXDKPDRV.PDR") {
    const char* title = mode == MsFlowMode::Program
                            ? "==  MS Internal System Program Ver1.10                =="
                            : "==  MS Romcode Verify Program  Ver1.10                ==";
    return Separator() + "\n" + title + "\n" + Separator() + "\n==  ROMCODE = " + MsRomName +
           " || VxD DRIVER = " + driver + " \n" + Separator();
}

// Program mode says "[before ISP]" and Verify does not; the revision text follows the colon with
// no space.
std::string MainRevisionLine(MsFlowMode mode, const std::string& revision) {
    return (mode == MsFlowMode::Program ? "MS 32K Revision[before ISP]:" : "MS 32K Revision :") +
           revision;
}

const std::string JumpedIn = "SUCCESS! MS ISP STATUS:9c [F/W jump into MS ISP now]";
const std::string JumpedBack = "SUCCESS! MS STATUS:9c [F/W jump into MS 32K now]";
const std::string Written = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
const std::string Verified = "SUCCESS! ISP STATUS:a5 [Verify Data sucessfull]";
const std::string IspCode = "MS 4K_ISPCode  Revision :verI1.00";
const std::string Retry1 = "Warning! Retry program the Firmware : 1st Time!!!";
const std::string Retry2 = "Warning! Retry program the Firmware : 2st Time!!!";
const std::string FailBox = "Error!!! MS ISP OR Verify Fail!!!";

// The two lines logged for a wrong status after a transfer. The status appears in lower-case hex
// without a prefix, so 0x33 gives "33" and 0x12 gives "12".
std::string Debug(const std::string& status) {
    return "Error!!! DEBUG : MS ISP reponse status : " + status +
           "\nError!!! JMP MS ISP reponse status  != 0xA5 !!!";
}

// Appended only to Program reports; MS runs leave the counters at zero, so the values never change
// here.
std::string CounterLines() {
    return "\n\nSuccess Number Of ISP: 0\nError   Number Of ISP: 0\nTotal   Number Of ISP: 0";
}

// The icon defaults to Error; only the "Write data Error" box of a failed control-block write
// expects None.
struct Box {
    std::string text;
    platform::MessageIcon icon = platform::MessageIcon::Error;
};

// One row; `reader` goes through MsWorld, so fault injection and revision overrides live there.
struct MsCase {
    const char* name;
    MsFlowMode mode;
    Json reader;                     // the first reader's world entry, over the defaults
    std::size_t romSize;             // 0: no file
    std::vector<std::string> lines;  // the report after the banner
    std::vector<Box> boxes;
    // How many control blocks reader 0 received: 2 for jump in and jump back, 1 when the run never
    // returns, 0 when it stops before the jump.
    std::uint32_t controlBlocks;
    bool flashHoldsFile;     // the Memory Stick flash holds the file afterwards
    std::vector<int> steps;  // the progress steps, in order
};

// Lets gtest print a failing row by its name rather than dumping the whole struct.
void PrintTo(const MsCase& c, std::ostream* os) {
    *os << c.name;
}

// Wraps a fault description under the reader's "faults" key. The simulated reader reads "fail" as
// a list of failing commands and "ispStatus" as status values to return, keyed by call number.
Json Faults(const Json& faults) {
    return {{"faults", faults}};
}

// The cases are built once into a function-local static; the locals above it only feed the
// initialisers.
const std::vector<MsCase>& Cases() {
    const auto P = MsFlowMode::Program;
    const auto V = MsFlowMode::Verify;
    // Revision verM1.3a is the default. With it, runs jump back (two control blocks) and wrong
    // statuses are retried up to twice. The older verM1.1a and verM1.2b rows get one attempt and
    // no return, and Verify refuses verM1.2a outright.
    const std::string newRev = MainRevisionLine(P, "verM1.3a");
    const std::string newRevV = MainRevisionLine(V, "verM1.3a");
    const std::string transferP = "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!";
    const std::string transferV = "Error!!! ISP TRANSFER DATA ERROR WHEN Verify CODE!!!";
    // A missing file ends the run at once, with the same text in the report and in the box.
    const std::string cannotOpen =
        std::string("Error!!! Can Not Open ") + MsRomName + " ISP Binary ROM Code";
    const Json unknownIspCode = {{"msIspRevision", "ISP4K"}};
    // FileTooLarge expects "32769", the file's length, one byte past MsRomCapacity. A file of
    // exactly MsRomCapacity still programs normally.
    static const std::vector<MsCase> cases = {
        // The retry-and-return table.
        {"ProgramNewRevision",
         P,
         {},
         MsRomSize,
         {newRev, JumpedIn, IspCode, Written, JumpedBack},
         {},
         2,
         true,
         {1, 3, 2, 2, 2}},
        {"ProgramOldRevisionOneAttemptNoReturn",
         P,
         {{"msRevision", "verM1.1a"}},
         MsRomSize,
         {MainRevisionLine(P, "verM1.1a"), JumpedIn, IspCode, Written},
         {},
         1,
         true,
         {1, 3, 2, 2, 2}},
        {"ProgramUnknownIspCodeOneAttemptNoReturn",
         P,
         unknownIspCode,
         MsRomSize,
         {newRev, JumpedIn, "MS 4K_ISPCode  Revision :Not Support Get Version.", Written},
         {},
         1,
         true,
         {1, 3, 2, 2, 2}},
        {"VerifyOldRevisionRefused",
         V,
         {{"msRevision", "verM1.2a"}},
         MsRomSize,
         {MainRevisionLine(V, "verM1.2a"), "ERROR: Device Not Support Verify Cammand!! "},
         {{"ERROR: Device Not Support Verify Cammand!! "}},
         0,
         false,
         {1}},
        {"VerifyNewRevision",
         V,
         {},
         MsRomSize,
         {newRevV, JumpedIn, IspCode, Verified, JumpedBack},
         {},
         2,
         false,
         {1, 3, 2, 2, 2}},
        {"VerifyMismatchRetriedThenFails",
         V,
         {{"msFirmware", "00"}},
         MsRomSize,
         {newRevV, JumpedIn, IspCode, Debug("33"), Retry1, Debug("33"), Retry2, Debug("33"),
          JumpedBack},
         {{FailBox}},
         2,
         false,
         {1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"VerifyUnknownIspCodeOneAttemptNoReturn",
         V,
         unknownIspCode,
         MsRomSize,
         {newRevV, JumpedIn,
          "MS 4K_ISPCode  Revision :Not Support Get Version!!!\nWarning: Device must remove "
          "from PC, then connect again.",
          Verified},
         {},
         1,
         false,
         {1, 3, 2, 2, 2}},
        // Retries.
        {"ProgramThreeWrongStatusesStillReturns",
         P,
         Faults({{"ispStatus", {{"2", 0x33}, {"3", 0x33}, {"4", 0x33}}}}),
         MsRomSize,
         {newRev, JumpedIn, IspCode, Debug("33"), Retry1, Debug("33"), Retry2, Debug("33"),
          JumpedBack},
         {{FailBox}},
         2,
         true,
         {1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"ProgramSecondAttemptSucceeds",
         P,
         Faults({{"ispStatus", {{"2", 0x12}}}}),
         MsRomSize,
         {newRev, JumpedIn, IspCode, Debug("12"), Retry1, Written, JumpedBack},
         {},
         2,
         true,
         {1, 3, 2, 2, 2, 2, 2, 2}},
        {"ProgramOldRevisionWrongStatusNoRetry",
         P,
         {{"msRevision", "verM1.2b"}, {"faults", {{"ispStatus", {{"2", 0x33}}}}}},
         MsRomSize,
         {MainRevisionLine(P, "verM1.2b"), JumpedIn, IspCode, Debug("33")},
         {{FailBox}},
         1,
         true,
         {1, 3, 2, 2, 2, 2}},
        // The file.
        {"FileMissing", P, {}, 0, {cannotOpen}, {{cannotOpen}}, 0, false, {1}},
        {"FileOfLargestLength",
         P,
         {},
         engine::MsRomCapacity,
         {newRev, JumpedIn, IspCode, Written, JumpedBack},
         {},
         2,
         true,
         {1, 3, 2, 2, 2}},
        {"FileTooLarge",
         P,
         {},
         engine::MsRomCapacity + 1,
         {"Error!!! File too large !!!, 32769"},
         {{"Error!!! File too large !!!, 32769"}},
         0,
         false,
         {1}},
        // Every other failure of the flow ends it at once.
        {"DiscoveryFails",
         P,
         Faults({{"fail", {"ReadBlocksAlt#2", "ReadBlocks", "ReadFirmwareRevision#2"}}}),
         MsRomSize,
         {"ERROR: Device Not Ready for ISP!! \n  P/S: May be the [MS Card not insert] or other "
          "problem!!!"},
         {{"ERROR: Device Not Ready for ISP!! \n  P/S: May be the [MS Card not insert] or other "
           "problem!!!"}},
         0,
         false,
         {1}},
        {"ControlBlockWriteFails",
         P,
         Faults({{"fail", {"WriteBlocks#1"}}}),
         MsRomSize,
         {newRev, "Error!!! JMP MS ISP STATUS ERROR!!!"},
         {{"Write data Error\n", platform::MessageIcon::None},
          {"Error!!! JMP MS ISP STATUS ERROR!!!"}},
         0,
         false,
         {1}},
        {"StatusAfterJumpFails",
         P,
         Faults({{"fail", {"GetIspStatus#1"}}}),
         MsRomSize,
         {newRev, "Error!!! GET MS ISP STATUS ERROR!!!"},
         {{"Error!!! GET MS ISP STATUS ERROR!!!"}},
         1,
         false,
         {1}},
        {"StatusAfterJumpWrong",
         V,
         Faults({{"ispStatus", {{"1", 0x0c}}}}),
         MsRomSize,
         {newRevV,
          "Error!!! DEBUG : JMP MS ISP reponse status : c\nError!!! JMP MS ISP reponse status  "
          "!= 0x9c !!!"},
         {{"Error!!! DEBUG : JMP MS ISP reponse status : c\nError!!! JMP MS ISP reponse status  "
           "!= 0x9c !!!"}},
         1,
         false,
         {1}},
        {"SecondDiscoveryFails",
         P,
         Faults({{"fail", {"ReadBlocksAlt#3", "ReadBlocks", "ReadFirmwareRevision#3"}}}),
         MsRomSize,
         {newRev, JumpedIn,
          "ERROR: Device Not Support Verify Cammand!! \n  P/S: Device must remove from PC, then "
          "connect again."},
         {{"ERROR: Device Not Support Verify Cammand!! \n  P/S: Device must remove from PC, "
           "then connect again."}},
         1,
         false,
         {1, 3}},
        {"ProgramTransferFails",
         P,
         Faults({{"fail", {"WriteIspBlock#1"}}}),
         MsRomSize,
         {newRev, JumpedIn, IspCode, transferP},
         {{transferP}},
         1,
         false,
         {1, 3, 2}},
        {"VerifyTransferFails",
         V,
         Faults({{"fail", {"WriteIspBlock#1"}}}),
         MsRomSize,
         {newRevV, JumpedIn, IspCode, transferV},
         {{transferV}},
         1,
         false,
         {1, 3, 2}},
        {"StatusAfterTransferFails",
         P,
         Faults({{"fail", {"GetIspStatus#2"}}}),
         MsRomSize,
         {newRev, JumpedIn, IspCode, transferP},
         {{transferP}},
         1,
         true,
         {1, 3, 2, 2}},
        {"ReturnControlBlockFails",
         P,
         Faults({{"fail", {"WriteBlocks#2"}}}),
         MsRomSize,
         {newRev, JumpedIn, IspCode, Written, "Error!!! JMP MS 32K STATUS ERROR!!!"},
         {{"Write data Error\n", platform::MessageIcon::None},
          {"Error!!! JMP MS ISP STATUS ERROR!!!"}},
         1,
         true,
         {1, 3, 2, 2, 2}},
        {"ReturnStatusFails",
         P,
         Faults({{"fail", {"GetIspStatus#3"}}}),
         MsRomSize,
         {newRev, JumpedIn, IspCode, Written, "Error!!! GET MS 32K STATUS ERROR!!!"},
         {{"Error!!! GET MS ISP STATUS ERROR!!!"}},
         2,
         true,
         {1, 3, 2, 2, 2}},
        {"ReturnStatusWrong",
         P,
         Faults({{"ispStatus", {{"3", 0x77}}}}),
         MsRomSize,
         {newRev, JumpedIn, IspCode, Written,
          "Error!!! DEBUG : JMP MS ISP reponse status : 77\nError!!! JMP MS 32K reponse status  "
          "!= 0x9c !!!"},
         {{"Error!!! DEBUG : JMP MS ISP reponse status : 77\nError!!! JMP MS 32K reponse status  "
           "!= 0x9c !!!"}},
         2,
         true,
         {1, 3, 2, 2, 2}},
    };
    return cases;
}

// A FlowFixture with the MS device text, plus baselines so that only the pressed command's sleeps
// are counted.
class MsFlowRun : public FlowFixture {
  public:
    explicit MsFlowRun(const Json& world) : FlowFixture(world, MsDeviceTxt()) {}

    // Ticks ISP_Ena and ISP_MS F/W, selects the second reader and presses the button.
    void Press(MsFlowMode mode) {
        // Ticks ISP_Ena and then the MS firmware flag. Selects combo entry "2" and applies it
        // through OnDeviceSelChange, so the run starts with the second reader selected. Events are
        // cleared afterwards, so every accessor sees only the command's output.
        sim.dialog->OnIspEna();
        sim.dialog->OnIspMsFw();
        ASSERT_TRUE(sim.window.ChooseComboEntry(DeviceSelListId, "2"));
        sim.dialog->OnDeviceSelChange();
        sim.window.ClearEvents();
        sleepsBefore = sim.simHost->Sleeps().size();
        callsBefore = sim.simHost->ReaderState(1).calls;
        if (mode == MsFlowMode::Program) {
            sim.dialog->OnIsp();
        } else {
            sim.dialog->OnVerify();
        }
    }

    [[nodiscard]] std::vector<std::pair<std::string, platform::MessageIcon>> AllBoxes() const {
        std::vector<std::pair<std::string, platform::MessageIcon>> boxes;
        for (const platform::WindowEvent& event : sim.window.Events()) {
            if (event.kind == platform::WindowEvent::Kind::MessageBox)
                boxes.emplace_back(event.text, event.icon);
        }
        return boxes;
    }
    // Only progress events with op "step" count; other progress operations are skipped.
    [[nodiscard]] std::vector<int> Steps() const {
        std::vector<int> steps;
        for (const platform::WindowEvent& event : sim.window.Events()) {
            if (event.kind == platform::WindowEvent::Kind::Progress && event.op == "step")
                steps.push_back(event.step);
        }
        return steps;
    }
    // Whether the status dialog was visible when each message box came up.
    [[nodiscard]] std::vector<bool> DialogShownAtBoxes() const {
        std::vector<bool> shown;
        bool visible = false;
        for (const platform::WindowEvent& event : sim.window.Events()) {
            if (event.kind == platform::WindowEvent::Kind::Window &&
                event.dialog == platform::StatusDialogId && event.op != "create")
                visible = event.op == "show";
            if (event.kind == platform::WindowEvent::Kind::MessageBox) shown.push_back(visible);
        }
        return shown;
    }
    // Slices off the sleeps recorded before Press, leaving those of this run.
    [[nodiscard]] std::vector<std::uint32_t> SleepsOfRun() const {
        const auto& all = sim.simHost->Sleeps();
        return {all.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), all.end()};
    }

    std::size_t sleepsBefore = 0;
    std::array<std::uint32_t, reader::CommandCount> callsBefore{};
};

class MsFlowCases : public ::testing::TestWithParam<MsCase> {};

TEST_P(MsFlowCases, ReportBoxesAndDeviceState) {
    const MsCase& c = GetParam();
    const MsCase& expected = c;
    const Bytes rom = MakeImage(0x4D, 0x53, c.romSize, 9);
    // A verify runs against a Memory Stick flash that holds the file, unless the row says.
    Json reader = c.reader;
    // A verify row without its own msFirmware gets the image preloaded as hex, so it compares
    // equal. VerifyMismatch sets "00" instead, which makes every attempt report status 33.
    if (c.mode == MsFlowMode::Verify && !reader.contains("msFirmware"))
        reader["msFirmware"] = HexText(rom);
    MsFlowRun run(MsWorld(reader));
    if (expected.romSize != 0) run.Write(MsRomName, rom);
    run.Press(c.mode);

    // The expected report: the banner, each row line on its own line, and the counter block in
    // Program mode. The report area must match the stored log exactly.
    std::string log = Banner(c.mode);
    for (const std::string& line : expected.lines) log += "\n" + line;
    if (c.mode == MsFlowMode::Program) log += CounterLines();
    EXPECT_EQ(run.Log(), log);
    EXPECT_EQ(run.sim.MainText(ReportAreaId), log);

    std::vector<std::pair<std::string, platform::MessageIcon>> boxes;
    for (const Box& box : expected.boxes) boxes.emplace_back(box.text, box.icon);
    EXPECT_EQ(run.AllBoxes(), boxes);
    // The box of a run whose attempts all failed and that of a failed control-block write come
    // up over the status dialog; every other failure hides it first.
    std::vector<bool> shown;
    // A box is expected over the visible status dialog only if it is FailBox or the None-icon
    // write error. In ReturnControlBlockFails the first box comes while the dialog is shown and
    // the second after it is hidden.
    for (const Box& box : expected.boxes)
        shown.push_back(box.text == FailBox || box.icon == platform::MessageIcon::None);
    EXPECT_EQ(run.DialogShownAtBoxes(), shown);
    EXPECT_EQ(run.Steps(), expected.steps);

    const reader::ReaderModel::State state = run.sim.simHost->ReaderState(0);
    EXPECT_EQ(state.controlBlocks, expected.controlBlocks);
    // Every control block reader 0 last received is 512 bytes: the protocol's Magic, then zeros.
    if (expected.controlBlocks > 0) {
        Bytes block(512, 0);
        std::copy(protocol::ms_control::Magic.begin(), protocol::ms_control::Magic.end(),
                  block.begin());
        EXPECT_EQ(state.lastControlBlock, block);
    }
    // A Program run that fails before writing must leave the flash empty. A Verify run must never
    // record a programmed length.
    if (expected.flashHoldsFile) {
        EXPECT_EQ(state.msFirmware, rom);
    } else if (c.mode == MsFlowMode::Program) {
        EXPECT_TRUE(state.msFirmware.empty());
    } else {
        EXPECT_EQ(state.msProgrammedLength, std::nullopt);
    }
    // Every row, including those that jumped in and never jumped back, must end with reader 0 out
    // of ISP mode.
    EXPECT_FALSE(state.inIsp);
    // Every end of the run has closed the port driver and left device 0 selected; the
    // selected second reader was never addressed; the one wait is the one after the jump.
    EXPECT_EQ(run.sim.simHost->OpenHandleCount(), 0u);
    EXPECT_EQ(run.Sys().device.table.selectedIndex, 0u);
    EXPECT_EQ(run.sim.simHost->ReaderState(1)
                  .calls[static_cast<std::size_t>(reader::Command::GetIspStatus)],
              0u);
    for (const reader::Command command :
         {reader::Command::WriteBlocks, reader::Command::WriteIspBlock, reader::Command::JumpToIsp})
        EXPECT_EQ(run.sim.simHost->ReaderState(1).calls[static_cast<std::size_t>(command)], 0u);
    // A run that got as far as a control block waits once, 100, after the jump; a run that never
    // jumped waits not at all.
    const bool jumped =
        expected.controlBlocks > 0 && std::string(c.name) != "ControlBlockWriteFails";
    EXPECT_EQ(run.SleepsOfRun(),
              jumped ? std::vector<std::uint32_t>{100} : std::vector<std::uint32_t>{});
    EXPECT_TRUE(run.sim.simHost->Rejections().empty());
    // MS runs leave the ISP counters alone, matching the zero counter lines in Program reports.
    EXPECT_EQ(run.Sys().app.counters.totalCount, 0u);

    // The run's result says what the report shows: a success when a transfer was accepted
    // (its success line) and nothing failed after it (the report ends with a success line).
    const bool accepted =
        std::find_if(expected.lines.begin(), expected.lines.end(), [](const std::string& line) {
            return line.starts_with("SUCCESS! ISP STATUS:a5");
        }) != expected.lines.end();
    const bool succeeded = accepted && expected.lines.back().starts_with("SUCCESS!");
    ASSERT_TRUE(run.sim.dialog->LastRun());
    const RunResult& result = *run.sim.dialog->LastRun();
    EXPECT_EQ(result.kind, c.mode == MsFlowMode::Program ? RunKind::MsProgram : RunKind::MsVerify);
    EXPECT_EQ(result.outcome, succeeded ? RunOutcome::Succeeded : RunOutcome::Failed);
    // A success carries no failure; every other outcome carries an MsFailure.
    EXPECT_EQ(std::holds_alternative<std::monostate>(result.failure), succeeded);
    EXPECT_EQ(std::holds_alternative<engine::MsFailure>(result.failure), !succeeded);
}

// Rows are named by `name`, which PrintTo also prints.
INSTANTIATE_TEST_SUITE_P(MsFirmwareFlow, MsFlowCases, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty file: its box and its report line differ.
TEST(MsFirmwareFlow, EmptyFileIsReportedAsUnreadable) {
    // A zero-length file is present but unreadable. Its report line says "ROM code file" and its
    // box just "file"; the counter block is still appended and the driver handle closed.
    MsFlowRun run(MsWorld({}));
    run.Write(MsRomName, Bytes{});
    run.Press(MsFlowMode::Program);
    EXPECT_EQ(run.Log(), Banner(MsFlowMode::Program) +
                             "\nError!!! Problem reading ROM code file!!!" + CounterLines());
    EXPECT_EQ(run.AllBoxes(),
              (std::vector<std::pair<std::string, platform::MessageIcon>>{
                  {"Error!!! Problem reading file!!!", platform::MessageIcon::Error}}));
    EXPECT_EQ(run.sim.simHost->OpenHandleCount(), 0u);
}

// Whichever driver the command opened, the run speaks dialect A to it; on Windows ME it runs
// with the self driver ticked.
struct DriverCase {
    const char* name;
    const char* os;
    const char* driver;
    bool selfDriver;
};

void PrintTo(const DriverCase& c, std::ostream* os) {
    *os << c.name;
}

class MsFlowDrivers : public ::testing::TestWithParam<DriverCase> {};

// Programs and then verifies on the same host. Verify reads back the flash just written, since
// this world preloads no msFirmware.
TEST_P(MsFlowDrivers, ProgramThenVerify) {
    const DriverCase& c = GetParam();
    MsFlowRun run(MsWorld({}, c.os));
    // The self driver is ticked before the driver is chosen. The chosen name then appears in both
    // banners.
    if (c.selfDriver) run.sim.dialog->OnSelfDriverSel();
    ASSERT_TRUE(run.sim.window.ChooseComboEntry(DriverSelectListId, c.driver));
    run.sim.dialog->OnDriverSelectChange();
    const Bytes rom = MakeImage(0x4D, 0x53, MsRomSize, 5);
    run.Write(MsRomName, rom);

    run.Press(MsFlowMode::Program);
    EXPECT_EQ(run.Log(), Banner(MsFlowMode::Program, c.driver) + "\n" +
                             MainRevisionLine(MsFlowMode::Program, "verM1.3a") + "\n" + JumpedIn +
                             "\n" + IspCode + "\n" + Written + "\n" + JumpedBack + CounterLines());
    EXPECT_EQ(run.sim.simHost->ReaderState(0).msFirmware, rom);

    // The verify report replaces the program report rather than extending it, so its banner opens
    // the log again.
    run.sim.window.ClearEvents();
    run.sim.dialog->OnVerify();
    EXPECT_EQ(run.Log(), Banner(MsFlowMode::Verify, c.driver) + "\n" +
                             MainRevisionLine(MsFlowMode::Verify, "verM1.3a") + "\n" + JumpedIn +
                             "\n" + IspCode + "\n" + Verified + "\n" + JumpedBack);
    EXPECT_TRUE(run.AllBoxes().empty());
    EXPECT_EQ(run.sim.simHost->OpenHandleCount(), 0u);
    EXPECT_TRUE(run.sim.simHost->Rejections().empty());
}

INSTANTIATE_TEST_SUITE_P(
    MsFirmwareFlow, MsFlowDrivers,
    ::testing::Values(DriverCase{"Win98DriverA", "win98", "ZN_URDR.PDR", false},
                      DriverCase{"Win98DriverB", "win98", "QX20DISK.PDR", false},
                      DriverCase{"WinMeSelfDriver", "winme", "QXDKPDRV.PDR", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The revision is stored from offset 0x0BC with each byte pair swapped: "ev" "Mr" ".1" "b2" reads
// "verM1.2b". A zero byte is dropped, so clearing 'e' and '2' turns the pairs into "v", "rM",
// "1.", "b" and gives "vrM1.b".
TEST(MsFirmwareFlow, RevisionTextSwapsBytePairsAndSkipsZeros) {
    device::DeviceInfoBlock block{};
    const std::string stored = "evMr.1b2";
    for (std::size_t i = 0; i < stored.size(); ++i)
        block[0x0BC + i] = static_cast<std::uint8_t>(stored[i]);
    EXPECT_EQ(engine::MsRevisionText(block), "verM1.2b");
    block[0x0BC] = 0;
    block[0x0C3] = 0;
    EXPECT_EQ(engine::MsRevisionText(block), "vrM1.b");
}

}  // namespace
}  // namespace kestrix::app::testing
