// The ISP and verify commands on the simulated host: every refusal, the driver failures with
// their counter lines, and the rows of the per-system table that reach the preparation flows.
// For those rows only what the command itself does is checked; the flows have tests of their
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "app/control_ids.h"
#include "sim_fixture.h"

namespace kestrix::app {
namespace {

using Kind = platform::WindowEvent::Kind;
using platform::MessageIcon;

// Present lists the two drivers the driver-failure report lines name, HVBRDG and QXDKPDRV; Missing
// gives an empty list, so any command that has to open one of them fails.
enum class Drivers { Present, Missing };

// One machine of the given system; every reader gets one drive letter and an ASPI address,
// `codes` are their hardware codes.
std::string World(const std::string& os, Drivers drivers, const std::vector<std::string>& codes) {
    // Builds the world JSON by splicing strings. With codes {"203541", "230241"}, the readers get
    // serials ending 1 and 2, slots E and F, and ASPI adapters 0 and 1, each with target 0.
    std::string devices;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // The comma goes only between entries, so an empty `codes` gives "devices": [], which the
        // no-device row relies on.
        if (i != 0) devices += ",";
        devices += R"({"serial": "KX000000000)" + std::to_string(i + 1) + R"(", "slots": [")" +
                   std::string(1, static_cast<char>('E' + i)) + R"("], "aspi": {"adapter": )" +
                   std::to_string(i) + R"(, "targets": [0]}, "hardwareCode": ")" + codes[i] +
                   R"("})";
    }
    // Every world has the single fixed drive C and the same ASPI library entry with two adapters;
    // only the system name, the driver list and the readers vary.
    return R"({"os": ")" + os + R"(", "drives": ["C"], "drivers": )" +
           (drivers == Drivers::Present ? R"(["HVBRDG", "QXDKPDRV"])" : "[]") +
           R"(, "aspi": {"library": "present", "adapters": 2}, "devices": [)" + devices + "]}";
}

// The device text handed to every fixture here; its one entry sets the product inquiry string.
const char* const DeviceTxt = "FA_Inquiry_Product = \"USB Reader\";\n";

// Chooses whether the test calls OnIsp or OnVerify.
enum class Command { Isp, Verify };

// What the case expects of the command.
enum class Outcome {
    Refused,       // one message box with `text` and `icon`; the report area is not touched
    Reported,      // no box; the report area shows exactly `text`
    ReachesFlows,  // the work was handed over: no refusal of the command
};

// One row of the table. The three flags stand for dialog toggles the test applies before the
// command. `ispEnabled` defaults to true, so only the two flag rows leave ISP_Ena off.
struct CommandCase {
    const char* name;
    std::string world;
    Command command;
    // When set, the test also presses OnGetInfo after ticking the self driver, so identification
    // runs under it.
    bool selfDriver = false;
    bool msFirmware = false;
    bool ispEnabled = true;
    Outcome outcome = Outcome::ReachesFlows;
    // For Refused rows, the exact box text; for Reported rows, the whole report area text;
    // ReachesFlows rows leave it empty.
    std::string text;
    // Only the two ISP_E7 rows expect Information; every other refusal expects no icon.
    MessageIcon icon = MessageIcon::None;
};

// Every message box either command shows by itself.
const std::vector<std::string> CommandRefusals = {
    "ISP_E1: ISP must run under win98 or WinMe or Win2K or WinXP",
    "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!",
    "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.",
    "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install.",
    "Error: Unknow error happen!!!",
    "ISP_E7: There are more then one USB device were detected!!!\n"
    "        ISP can't process normally!!! ",
    "Verify must run under win98 or WinMe or Win2K Oor WinXP with self-driver",
    "Before Verify Firmware, Please select the [ISP_ena] first!!!",
    "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install.",
};

// The counter block an ISP report ends with while the counters are all zero. It starts with two
// newlines. Of the driver-failure rows, only ISP_E3 and ISP_E4 append it.
const std::string ZeroCounters =
    "\n\nSuccess Number Of ISP: 0\nError   Number Of ISP: 0\nTotal   Number Of ISP: 0";

class IspVerifyCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(IspVerifyCommands, FollowTheTableOfTheSystem) {
    const CommandCase& c = GetParam();
    // Each row builds its own simulated host from its world, so no state carries over between
    // rows.
    testing::SimFixture fixture(c.world, DeviceTxt);
    UpgradeDialog& dialog = *fixture.dialog;
    // Every handler below runs on an initialised dialog; if start-up refuses the world, the row
    // stops here.
    ASSERT_TRUE(dialog.OnInitDialog());
    // The self driver is ticked and identification run before the ISP flags, the same order a user
    // would follow.
    if (c.selfDriver) {
        dialog.OnSelfDriverSel();
        dialog.OnGetInfo();
    }
    if (c.ispEnabled) dialog.OnIspEna();
    if (c.msFirmware) dialog.OnIspMsFw();
    // Taken after setup and just before ClearEvents, so the checks below see only what the command
    // itself did.
    const std::string reportBefore = fixture.MainText(ReportAreaId);
    fixture.window.ClearEvents();

    if (c.command == Command::Isp) {
        dialog.OnIsp();
    } else {
        dialog.OnVerify();
    }

    // Collects the command's message boxes and notes whether it set the report area of the main
    // dialog. A SetText on any other control or dialog does not count.
    std::vector<platform::WindowEvent> boxes;
    bool reportShown = false;
    for (const auto& event : fixture.window.Events()) {
        if (event.kind == Kind::MessageBox) boxes.push_back(event);
        reportShown |= event.kind == Kind::SetText && event.dialog == platform::MainDialogId &&
                       event.control == ReportAreaId;
    }
    const std::string report = fixture.MainText(ReportAreaId);
    // The dialog keeps the command's result: a refusal is one of the command's own.
    ASSERT_TRUE(dialog.LastRun());
    const RunResult& run = *dialog.LastRun();
    // The run kind depends only on the command and the MS firmware flag, and it is recorded even
    // for refused runs. ISP maps to Program or MsProgram, Verify to Verify or MsVerify.
    const bool ms = c.msFirmware;
    EXPECT_EQ(run.kind, c.command == Command::Isp ? (ms ? RunKind::MsProgram : RunKind::Program)
                                                  : (ms ? RunKind::MsVerify : RunKind::Verify));
    switch (c.outcome) {
        // A refusal shows exactly one box, captioned with the application title. It never writes
        // the report area, so the text is still what it was before the command.
        case Outcome::Refused:
            EXPECT_EQ(run.outcome, RunOutcome::Refused);
            EXPECT_TRUE(std::holds_alternative<CommandRefusal>(run.failure));
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].caption, core::ApplicationTitle);
            EXPECT_EQ(boxes[0].icon, c.icon);
            EXPECT_FALSE(reportShown);
            EXPECT_EQ(report, reportBefore);
            break;
        // A driver that cannot be opened is recorded as the DriverNotLoaded refusal, but with
        // outcome Failed. It shows no box and leaves its message in the report area instead.
        case Outcome::Reported:
            EXPECT_EQ(run, Refusal(run.kind, CommandRefusal::DriverNotLoaded));
            EXPECT_EQ(run.outcome, RunOutcome::Failed);
            // gtest evaluates the streamed text only when the expectation fails, so boxes[0] is
            // read only when a box exists.
            EXPECT_TRUE(boxes.empty()) << boxes[0].text;
            EXPECT_EQ(report, c.text);
            // The driver status kept in the app state must record the failure, not Success.
            EXPECT_NE(fixture.system->app.lastDriverStatus, core::DriverStatus::Success);
            break;
        // Once the work is handed over, any box that comes up must belong to the flows. None may
        // match a text from CommandRefusals.
        case Outcome::ReachesFlows:
            EXPECT_FALSE(std::holds_alternative<CommandRefusal>(run.failure));
            for (const auto& box : boxes) {
                EXPECT_EQ(std::find(CommandRefusals.begin(), CommandRefusals.end(), box.text),
                          CommandRefusals.end())
                    << box.text;
            }
            EXPECT_TRUE(reportShown);
            // Counters are never touched on these rows, so an ISP report that reaches the flows
            // still ends with the zero counter block.
            if (c.command == Command::Isp) {
                EXPECT_TRUE(report.ends_with(ZeroCounters)) << report;
            }
            break;
    }
}

// Named by how the rows use them: without the self driver, WinXP, WinMe and Win2K program Accepted
// and refuse NotAccepted with ISP_E5. Win98 checks no code, and "230141" is also programmed on
// WinXP.
const std::string Accepted = "203541";
const std::string NotAccepted = "230241";

// Test names come from each row's `name` field. The rows cover the ISP_Ena flag, the hardware-code
// check, MS firmware per system, the Win2K device count, driver failures and Verify's lack of code
// and count checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, IspVerifyCommands,
    ::testing::Values(
        // The flags.
        CommandCase{.name = "IspWithoutIspEna",
                    .world = World("winxp", Drivers::Present, {Accepted}),
                    .command = Command::Isp,
                    .ispEnabled = false,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!"},
        CommandCase{.name = "VerifyWithoutIspEna",
                    .world = World("win98", Drivers::Present, {Accepted}),
                    .command = Command::Verify,
                    .ispEnabled = false,
                    .outcome = Outcome::Refused,
                    .text = "Before Verify Firmware, Please select the [ISP_ena] first!!!"},
        // Hardware codes without a driver.
        CommandCase{.name = "WinXPRefusesCodeWithoutSelfDriver",
                    .world = World("winxp", Drivers::Present, {NotAccepted}),
                    .command = Command::Isp,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER "
                            "Install."},
        CommandCase{.name = "WinXPProgramsAcceptedCode",
                    .world = World("winxp", Drivers::Present, {"230141"}),
                    .command = Command::Isp},
        CommandCase{.name = "WinXPSelfDriverProgramsAnyCode",
                    .world = World("winxp", Drivers::Present, {NotAccepted}),
                    .command = Command::Isp,
                    .selfDriver = true},
        CommandCase{.name = "WinMeRefusesCodeWithoutSelfDriver",
                    .world = World("winme", Drivers::Present, {NotAccepted}),
                    .command = Command::Isp,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER "
                            "Install."},
        CommandCase{.name = "Win2KRefusesCodeWithoutSelfDriver",
                    .world = World("win2k", Drivers::Present, {NotAccepted}),
                    .command = Command::Isp,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER "
                            "Install."},
        CommandCase{.name = "Win98ChecksNoCode",
                    .world = World("win98", Drivers::Present, {NotAccepted}),
                    .command = Command::Isp},
        CommandCase{.name = "WinMeAspiProgramsAcceptedCode",
                    .world = World("winme", Drivers::Present, {Accepted}),
                    .command = Command::Isp},
        CommandCase{.name = "WinMeSelfDriverProgramsAnyCode",
                    .world = World("winme", Drivers::Present, {NotAccepted}),
                    .command = Command::Isp,
                    .selfDriver = true},
        // The Memory Stick firmware.
        CommandCase{.name = "IspMsOnWin2K",
                    .world = World("win2k", Drivers::Present, {Accepted}),
                    .command = Command::Isp,
                    .msFirmware = true,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install."},
        CommandCase{.name = "IspMsOnWin2KSelfDriver",
                    .world = World("win2k", Drivers::Present, {NotAccepted}),
                    .command = Command::Isp,
                    .selfDriver = true,
                    .msFirmware = true,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install."},
        CommandCase{.name = "IspMsOnWinXP",
                    .world = World("winxp", Drivers::Present, {Accepted}),
                    .command = Command::Isp,
                    .msFirmware = true,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install."},
        CommandCase{.name = "IspMsOnWinMeWithoutSelfDriver",
                    .world = World("winme", Drivers::Present, {Accepted}),
                    .command = Command::Isp,
                    .msFirmware = true,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install."},
        CommandCase{.name = "IspMsOnWinMeSelfDriver",
                    .world = World("winme", Drivers::Present, {NotAccepted}),
                    .command = Command::Isp,
                    .selfDriver = true,
                    .msFirmware = true},
        CommandCase{.name = "IspMsOnWin98",
                    .world = World("win98", Drivers::Present, {Accepted}),
                    .command = Command::Isp,
                    .msFirmware = true},
        CommandCase{.name = "VerifyMsOnWin2K",
                    .world = World("win2k", Drivers::Present, {Accepted}),
                    .command = Command::Verify,
                    .msFirmware = true,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install."},
        CommandCase{.name = "VerifyMsOnWinXP",
                    .world = World("winxp", Drivers::Present, {Accepted}),
                    .command = Command::Verify,
                    .selfDriver = true,
                    .msFirmware = true,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install."},
        CommandCase{.name = "VerifyMsOnWinMeWithoutSelfDriver",
                    .world = World("winme", Drivers::Present, {Accepted}),
                    .command = Command::Verify,
                    .msFirmware = true,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install."},
        CommandCase{.name = "VerifyMsOnWinMeSelfDriver",
                    .world = World("winme", Drivers::Present, {Accepted}),
                    .command = Command::Verify,
                    .selfDriver = true,
                    .msFirmware = true},
        // The device count on Windows 2000.
        CommandCase{.name = "Win2KOneDevice",
                    .world = World("win2k", Drivers::Present, {Accepted}),
                    .command = Command::Isp},
        CommandCase{.name = "Win2KSelfDriverOneDevice",
                    .world = World("win2k", Drivers::Present, {NotAccepted}),
                    .command = Command::Isp,
                    .selfDriver = true},
        CommandCase{.name = "Win2KTwoDevices",
                    .world = World("win2k", Drivers::Present, {Accepted, Accepted}),
                    .command = Command::Isp,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E7: There are more then one USB device were detected!!!\n"
                            "        ISP can't process normally!!! ",
                    .icon = MessageIcon::Information},
        CommandCase{.name = "Win2KSelfDriverTwoDevices",
                    .world = World("win2k", Drivers::Present, {NotAccepted, Accepted}),
                    .command = Command::Isp,
                    .selfDriver = true,
                    .outcome = Outcome::Refused,
                    .text = "ISP_E7: There are more then one USB device were detected!!!\n"
                            "        ISP can't process normally!!! ",
                    .icon = MessageIcon::Information},
        CommandCase{.name = "Win2KSelfDriverNoDevice",
                    .world = World("win2k", Drivers::Present, {}),
                    .command = Command::Isp,
                    .selfDriver = true,
                    .outcome = Outcome::Refused,
                    .text = "Error: Unknow error happen!!!"},
        // Drivers that cannot be opened.
        CommandCase{.name = "IspWin98DriverMissing",
                    .world = World("win98", Drivers::Missing, {Accepted}),
                    .command = Command::Isp,
                    .outcome = Outcome::Reported,
                    .text = "\nISP_E3: Can't Load the Driver : QXDKPDRV.PDR" + ZeroCounters},
        CommandCase{.name = "IspWinMeDriverMissing",
                    .world = World("winme", Drivers::Missing, {Accepted}),
                    .command = Command::Isp,
                    .selfDriver = true,
                    .outcome = Outcome::Reported,
                    .text = "\nISP_E4: Can't Load the Driver : QXDKPDRV.PDR" + ZeroCounters},
        CommandCase{.name = "IspWin2KDriverMissing",
                    .world = World("win2k", Drivers::Missing, {Accepted}),
                    .command = Command::Isp,
                    .selfDriver = true,
                    .outcome = Outcome::Reported,
                    .text = "\nISP_E6: Can't Load the Driver : HVBRDG.SYS"},
        CommandCase{.name = "VerifyWin98DriverMissing",
                    .world = World("win98", Drivers::Missing, {Accepted}),
                    .command = Command::Verify,
                    .outcome = Outcome::Reported,
                    .text = "\nCan't Load the Driver : QXDKPDRV.PDR"},
        CommandCase{.name = "VerifyWinMeDriverMissing",
                    .world = World("winme", Drivers::Missing, {Accepted}),
                    .command = Command::Verify,
                    .selfDriver = true,
                    .outcome = Outcome::Reported,
                    .text = "\nCan't Load the Driver : QXDKPDRV.PDR"},
        CommandCase{.name = "VerifyWin2KDriverMissing",
                    .world = World("win2k", Drivers::Missing, {Accepted}),
                    .command = Command::Verify,
                    .selfDriver = true,
                    .outcome = Outcome::Reported,
                    .text = "\nCan't Load the Driver : HVBRDG.SYS"},
        // Verify checks no hardware code and counts no devices.
        CommandCase{.name = "VerifyWinXPAnyCode",
                    .world = World("winxp", Drivers::Present, {NotAccepted}),
                    .command = Command::Verify},
        CommandCase{.name = "VerifyWin2KTwoDevices",
                    .world = World("win2k", Drivers::Present, {Accepted, Accepted}),
                    .command = Command::Verify},
        CommandCase{.name = "VerifyWinMeAspi",
                    .world = World("winme", Drivers::Present, {NotAccepted}),
                    .command = Command::Verify},
        CommandCase{.name = "VerifyWin98",
                    .world = World("win98", Drivers::Present, {Accepted}),
                    .command = Command::Verify}),
    [](const auto& info) { return std::string(info.param.name); });

// `handler` is the UpgradeDialog member to call, so one test body covers both commands.
struct UnknownSystemCase {
    const char* name;
    void (UpgradeDialog::*handler)();
    const char* text;
};

class CommandsOnUnknownSystem : public ::testing::TestWithParam<UnknownSystemCase> {};

// Start-up refuses such a system; the commands refuse it too, and change nothing.
TEST_P(CommandsOnUnknownSystem, RefuseAndChangeNothing) {
    // The world names WinXP so that OnInitDialog succeeds; the unknown system is forced
    // afterwards.
    testing::SimFixture fixture(World("winxp", Drivers::Present, {NotAccepted}), DeviceTxt);
    UpgradeDialog& dialog = *fixture.dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.OnIspEna();
    core::AppState& app = fixture.system->app;
    // With the system set to Unknown after start-up, the command alone must refuse. The sentinel
    // "kept" shows it does not rebuild the hardware code text, unlike an ISP on a known system.
    app.osKind = core::OsKind::Unknown;
    app.hardwareCodeText = "kept";
    fixture.window.ClearEvents();

    (dialog.*GetParam().handler)();

    const auto& events = fixture.window.Events();
    // Exactly one event, the box itself: no report text, progress or window change comes before or
    // after it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::MessageBox);
    EXPECT_EQ(events[0].text, GetParam().text);
    EXPECT_EQ(events[0].caption, core::ApplicationTitle);
    EXPECT_EQ(app.hardwareCodeText, "kept");
}

// ISP and Verify each have their own text for an unknown system.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandsOnUnknownSystem,
    ::testing::Values(
        UnknownSystemCase{"Isp", &UpgradeDialog::OnIsp,
                          "ISP_E1: ISP must run under win98 or WinMe or Win2K or WinXP"},
        UnknownSystemCase{
            "Verify", &UpgradeDialog::OnVerify,
            "Verify must run under win98 or WinMe or Win2K Oor WinXP with self-driver"}),
    [](const auto& info) { return std::string(info.param.name); });

// The three counter values are printed in lower-case hex without a prefix, each after the driver
// failure line.
TEST(IspCommand, CounterLinesAreLowerCaseHexAfterADriverFailure) {
    testing::SimFixture fixture(World("win98", Drivers::Missing, {Accepted}), DeviceTxt);
    UpgradeDialog& dialog = *fixture.dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.OnIspEna();
    // Picked so that hex and decimal differ: 10 prints as "a", 0x1f as "1f", 0x29 as "29".
    fixture.system->app.counters =
        core::IspCounters{.successCount = 10, .errorCount = 0x1f, .totalCount = 0x29};

    dialog.OnIsp();

    EXPECT_EQ(fixture.MainText(ReportAreaId),
              "\nISP_E3: Can't Load the Driver : QXDKPDRV.PDR\n"
              "\nSuccess Number Of ISP: a"
              "\nError   Number Of ISP: 1f"
              "\nTotal   Number Of ISP: 29");
    // The report area shows the stored status log verbatim.
    EXPECT_EQ(fixture.system->app.statusLog, fixture.MainText(ReportAreaId));
}

// ISP replaces whatever the hardware code text holds with the text it rebuilds, here "000000",
// before it judges the code. The test shows the preset string is not what it keeps.
TEST(IspCommand, RebuildsTheHardwareCodeTextBeforeItsChecks) {
    testing::SimFixture fixture(World("winxp", Drivers::Present, {NotAccepted}), DeviceTxt);
    UpgradeDialog& dialog = *fixture.dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.OnIspEna();
    // Identification left the code as the device reported it; the record holds the code
    // the table accepted, which is what ISP judges.
    fixture.system->app.hardwareCodeText = "230241";

    dialog.OnIsp();

    // On WinXP with NotAccepted and no self driver, this run ends in the ISP_E5 refusal, yet the
    // text has already been rebuilt.
    EXPECT_EQ(fixture.system->app.hardwareCodeText, "000000");
}

// Presets a stale log and a stale device count. On Win2K the command must clear the log and
// recount the readers itself, not trust the stored count.
TEST(IspCommand, Win2KDiscoveryEmptiesTheReportBeforeCounting) {
    testing::SimFixture fixture(World("win2k", Drivers::Present, {Accepted, Accepted}), DeviceTxt);
    UpgradeDialog& dialog = *fixture.dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.OnIspEna();
    fixture.system->app.statusLog = "\nold text";
    fixture.system->device.table.deviceCount = 1;

    dialog.OnIsp();

    // The stored log is emptied, although the ISP_E7 refusal this world leads to leaves the shown
    // report area as it was.
    EXPECT_EQ(fixture.system->app.statusLog, "");
    // Two readers in the world give a count of 2, replacing the preset 1.
    EXPECT_EQ(fixture.system->device.table.deviceCount, 2u);
}

}  // namespace
}  // namespace kestrix::app
