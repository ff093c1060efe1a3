/*
 * Tests the upgrade dialog's start-up and command handlers on a simulated machine with nothing
 * attached; from test to test, only the reported Windows version changes. Each test first calls
 * OnInitDialog and checks it before using any handler. It then inspects the window model's ordered
 * event log, control texts, combo entries and end result, along with the System's AppState.
 */
#include "app/upgrade_dialog.h"

#include <gtest/gtest.h>

#include "app/control_ids.h"
#include "sim_fixture.h"

namespace kestrix::app {
namespace {

using Kind = platform::WindowEvent::Kind;
using core::OsKind;

// Raw GetVersion values passed to EmptyWorld; the dialog works out OsKind from them, and the
// start-up test checks that WinXPVersion gives OsKind::WinXP.
constexpr std::uint32_t Win98Version = 0xC0000A04u;
constexpr std::uint32_t Win2KVersion = 0x08930005u;
constexpr std::uint32_t WinXPVersion = 0x0A280105u;
constexpr std::uint32_t Win2003Version = 0x0ECE0205u;

// Filters the window's event log down to message boxes, keeping their order.
std::vector<platform::WindowEvent> MessageBoxes(const platform::WindowModel& window) {
    std::vector<platform::WindowEvent> boxes;
    for (const auto& event : window.Events()) {
        if (event.kind == Kind::MessageBox) boxes.push_back(event);
    }
    return boxes;
}

// An unrecognized system ends the dialog with Cancel right after its one box. There is not even a
// box for the missing DEVICE.TXT, unlike on WinXP.
TEST(UpgradeDialogStartUp, RefusesAnUnknownSystemWithOneBoxAndNothingElse) {
    testing::SimFixture fixture(testing::EmptyWorld(Win2003Version), std::nullopt);
    UpgradeDialog& dialog = *fixture.dialog;

    EXPECT_FALSE(dialog.OnInitDialog());

    const auto& events = fixture.window.Events();
    // Exactly two events: anything more would mean start-up went further than the refusal.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::MessageBox);
    EXPECT_EQ(events[0].text, "This program must run under win9x or WinMe or Win2K or WinXP");
    EXPECT_EQ(events[0].caption, core::ApplicationTitle);
    EXPECT_EQ(events[0].icon, platform::MessageIcon::None);
    EXPECT_EQ(events[1].kind, Kind::End);
    EXPECT_EQ(fixture.window.Ended(), platform::DialogResult::Cancel);
}

// The order matters: the DEVICE.TXT error box and the summary box both come before the label text
// is set.
TEST(UpgradeDialogStartUp, ReadsDeviceTxtFirstThenFillsListAndReports) {
    testing::SimFixture fixture(testing::EmptyWorld(WinXPVersion), std::nullopt);
    UpgradeDialog& dialog = *fixture.dialog;

    ASSERT_TRUE(dialog.OnInitDialog());

    const auto& events = fixture.window.Events();
    ASSERT_GE(events.size(), 3u);
    // DEVICE.TXT is missing: its box, then the summary, before anything else.
    EXPECT_EQ(events[0].kind, Kind::MessageBox);
    EXPECT_EQ(events[0].text, "Error: Cannot open [DEVICE.TXT]");
    EXPECT_EQ(events[0].caption, MessageDialogCaption);
    EXPECT_EQ(events[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(events[1].kind, Kind::MessageBox);
    EXPECT_EQ(events[1].caption, "User ISP Update Data Dialog");
    EXPECT_EQ(events[2].kind, Kind::SetText);
    EXPECT_EQ(events[2].control, DriverSelectLabelId);
    EXPECT_EQ(events[2].text, "Inq.ProductName");
    // Nothing attached: GetInfo reports that the device did not answer.
    EXPECT_TRUE(fixture.window.GetItemText(platform::MainDialogId, ReportAreaId)
                    .starts_with("\nERROR: Device Not Ready when GET DEVICE VERSION!! "
                                 "\n  P/S: After ISP/Verify Device must plug-out first!\n"));
    EXPECT_FALSE(fixture.window.Ended());
    EXPECT_EQ(fixture.system->app.osKind, OsKind::WinXP);
}

// Each handler flips its flag from the value the dialog starts with: IspEna once gives 1, MsFw
// twice gives 0, and IspEna again gives 0.
TEST(UpgradeDialogCommands, CheckBoxesToggleTheirFlags) {
    testing::SimFixture fixture(testing::EmptyWorld(WinXPVersion), std::nullopt);
    UpgradeDialog& dialog = *fixture.dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    const core::AppState& app = fixture.system->app;

    dialog.OnIspEna();
    dialog.OnIspMsFw();
    dialog.OnIspMsFw();
    EXPECT_EQ(app.ispEnabled, 1);
    EXPECT_EQ(app.msFirmwareMode, 0);
    dialog.OnIspEna();
    EXPECT_EQ(app.ispEnabled, 0);
}

TEST(UpgradeDialogCommands, SelfDriverOnWin2KRefillsListAndKeepsDriverWhenUnticked) {
    testing::SimFixture fixture(testing::EmptyWorld(Win2KVersion), std::nullopt);
    UpgradeDialog& dialog = *fixture.dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    // Old log text is seeded first, so the check below that the report starts with the separator
    // shows the area is rebuilt from an empty report.
    fixture.system->app.statusLog = "\nold";

    // The first toggle on Win2K fills the list with one driver and selects it. The second toggle
    // empties the list and restores the label, but driverFileName keeps the chosen driver.
    dialog.OnSelfDriverSel();
    EXPECT_EQ(fixture.window.ComboState(DriverSelectListId).entries,
              std::vector<std::string>{"HVBRDG.SYS"});
    EXPECT_EQ(fixture.system->app.driverFileName, "HVBRDG.SYS");
    EXPECT_EQ(fixture.window.GetItemText(platform::MainDialogId, DriverSelectLabelId),
              "Driver Select");
    // The report is shown again with an empty report text.
    EXPECT_TRUE(fixture.window.GetItemText(platform::MainDialogId, ReportAreaId)
                    .starts_with("\n" + std::string(53, '=')));

    dialog.OnSelfDriverSel();
    EXPECT_TRUE(fixture.window.ComboState(DriverSelectListId).entries.empty());
    EXPECT_EQ(fixture.window.GetItemText(platform::MainDialogId, DriverSelectLabelId),
              "Inq.ProductName");
    EXPECT_EQ(fixture.system->app.driverFileName, "HVBRDG.SYS");
}

// On Win98 with no driver present, the last box and the report both name the driver that could not
// be loaded. lastDriverStatus is not Success, and the Device Sel combo sees no event at all.
TEST(UpgradeDialogCommands, Win98DriverThatCannotBeOpenedIsReported) {
    testing::SimFixture fixture(testing::EmptyWorld(Win98Version), std::nullopt);
    UpgradeDialog& dialog = *fixture.dialog;
    ASSERT_TRUE(dialog.OnInitDialog());

    const auto boxes = MessageBoxes(fixture.window);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Error!!! Device not ready Or Error Driver select");
    EXPECT_EQ(boxes.back().caption, MessageDialogCaption);
    EXPECT_EQ(boxes.back().icon, platform::MessageIcon::Error);
    EXPECT_TRUE(fixture.window.GetItemText(platform::MainDialogId, ReportAreaId)
                    .starts_with("\nError: Can't Load the Driver QXDKPDRV.PDR"
                                 "\n  P/S: Device Not Ready Or Error Driver select.\n"));
    EXPECT_NE(fixture.system->app.lastDriverStatus, core::DriverStatus::Success);
    // The Device Sel list was not touched.
    for (const auto& event : fixture.window.Events()) {
        EXPECT_FALSE(event.kind == Kind::Combo && event.control == DeviceSelListId);
    }
}

TEST(UpgradeDialogCommands, DeviceSelOnWinXPIsRefused) {
    testing::SimFixture fixture(testing::EmptyWorld(WinXPVersion), std::nullopt);
    UpgradeDialog& dialog = *fixture.dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    // A selection is forced and earlier events are cleared, so the handler's single refusal box
    // must be the only event it produced.
    fixture.system->device.table.selectedIndex = 0;
    fixture.window.ClearEvents();

    dialog.OnDeviceSelChange();

    const auto boxes = MessageBoxes(fixture.window);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "AP must run under win98 or WinMe with self-driver");
    EXPECT_EQ(fixture.window.Events().size(), 1u);
}

// One way of closing the dialog: a handler given as a member pointer, the DialogResult it must end
// with, and a name used as the test-instance suffix.
struct EndCase {
    const char* name;
    void (UpgradeDialog::*handler)();
    platform::DialogResult result;
};

class UpgradeDialogEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(UpgradeDialogEnds, EndsWithItsResult) {
    testing::SimFixture fixture(testing::EmptyWorld(WinXPVersion), std::nullopt);
    UpgradeDialog& dialog = *fixture.dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    (dialog.*GetParam().handler)();
    EXPECT_EQ(fixture.window.Ended(), GetParam().result);
}

// Close and Enter end with Ok, and Escape ends with Cancel. The lambda names each instance after
// its case, for example EndsWithItsResult/Escape.
INSTANTIATE_TEST_SUITE_P(
    Ways, UpgradeDialogEnds,
    ::testing::Values(EndCase{"Close", &UpgradeDialog::OnCloseButton, platform::DialogResult::Ok},
                      EndCase{"Enter", &UpgradeDialog::OnEnter, platform::DialogResult::Ok},
                      EndCase{"Escape", &UpgradeDialog::OnEscape, platform::DialogResult::Cancel}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::app
