/*
 * Checks SetupDriverList against the simulated window: for each operating system kind and
 * selfDriverSel value it checks the label text, the driver file name left in system.app, and the
 * combo's entries and selection. A parameterized table runs each row through a fresh fixture with
 * an empty world. A second test reads the window's event log to check the order of the combo
 * calls, not just the final state.
 */
#include "app/driver_list.h"

#include <gtest/gtest.h>

#include "app/control_ids.h"
#include "sim_fixture.h"

namespace kestrix::app {
namespace {

using core::OsKind;

struct DriverListCase {
    const char* name;
    OsKind os;
    int selfDriverSel;
    const char* label;
    const char* driverFileName;             // after the call, starting from "PREVIOUS.PDR"
    std::vector<std::string> shownEntries;  // in the sorted order the list shows them
    int selected;                           // -1: no selection
};

class SetupDriverListTest : public ::testing::TestWithParam<DriverListCase> {};

TEST_P(SetupDriverListTest, FillsListLabelAndDefault) {
    const DriverListCase& c = GetParam();
    // The second argument is the DEVICE.TXT text; nullopt gives the fixture none, since these
    // tests only need the window and system.app.
    testing::SimFixture fixture(testing::EmptyWorld(), std::nullopt);
    System& system = *fixture.system;
    system.app.osKind = c.os;
    system.app.selfDriverSel = c.selfDriverSel;
    // Seeded before the call so that rows which leave the list empty can show the name unchanged,
    // as the WinMe, Win2K and WinXP rows without a list expect.
    system.app.driverFileName = "PREVIOUS.PDR";

    SetupDriverList(system, DriverSelectListId);

    EXPECT_EQ(fixture.window.GetItemText(platform::MainDialogId, DriverSelectLabelId), c.label);
    EXPECT_EQ(system.app.driverFileName, c.driverFileName);
    const auto& combo = fixture.window.ComboState(DriverSelectListId);
    EXPECT_EQ(combo.entries, c.shownEntries);
    EXPECT_EQ(combo.selected, c.selected);
}

// The sorted order the combo reports; the event test shows them added in the reverse order.
const std::vector<std::string> PortDrivers = {"QX20DISK.PDR", "QXDKPDRV.PDR", "ZN_URDR.PDR"};

// Win98 gets the list whatever selfDriverSel is, WinMe and Win2K only with selfDriverSel 1 (Win2K
// with the single HVBRDG.SYS), and WinXP never; rows without a list keep the "Inq.ProductName"
// label and a selection of -1.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetupDriverListTest,
    ::testing::Values(
        DriverListCase{"Win98", OsKind::Win98, 0, "Driver Select", "QXDKPDRV.PDR", PortDrivers, 1},
        DriverListCase{"Win98Self", OsKind::Win98, 1, "Driver Select", "QXDKPDRV.PDR", PortDrivers,
                       1},
        DriverListCase{"WinMeSelf", OsKind::WinMe, 1, "Driver Select", "QXDKPDRV.PDR", PortDrivers,
                       1},
        DriverListCase{"WinMe", OsKind::WinMe, 0, "Inq.ProductName", "PREVIOUS.PDR", {}, -1},
        DriverListCase{
            "Win2KSelf", OsKind::Win2K, 1, "Driver Select", "HVBRDG.SYS", {"HVBRDG.SYS"}, 0},
        DriverListCase{"Win2K", OsKind::Win2K, 0, "Inq.ProductName", "PREVIOUS.PDR", {}, -1},
        DriverListCase{"WinXP", OsKind::WinXP, 0, "Inq.ProductName", "PREVIOUS.PDR", {}, -1},
        DriverListCase{"WinXPSelf", OsKind::WinXP, 1, "Inq.ProductName", "PREVIOUS.PDR", {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupDriverListEvents, AddsInOrderThenSelectsIndexOne) {
    testing::SimFixture fixture(testing::EmptyWorld(), std::nullopt);
    fixture.system->app.osKind = OsKind::Win98;
    SetupDriverList(*fixture.system, DriverSelectListId);

    std::vector<std::string> ops;
    for (const auto& event : fixture.window.Events()) {
        if (event.kind == platform::WindowEvent::Kind::Combo) {
            // Adds are recorded with their text and every other combo call with its index, so a
            // selection shows up as "select:1".
            ops.push_back(std::string(event.op) + ":" +
                          (event.op == "add" ? event.text : std::to_string(event.index)));
        }
    }
    // Index 1 counts from the start of the sorted list, so it lands on QXDKPDRV.PDR, the same
    // default the Win98 table rows expect in driverFileName.
    EXPECT_EQ(ops, (std::vector<std::string>{"add:ZN_URDR.PDR", "add:QXDKPDRV.PDR",
                                             "add:QX20DISK.PDR", "select:1"}));
    EXPECT_EQ(fixture.window.ComboGetSelectedText(DriverSelectListId, 19), "QXDKPDRV.PDR");
}

}  // namespace
}  // namespace kestrix::app
