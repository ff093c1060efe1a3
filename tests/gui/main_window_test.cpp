/*
 * Tests the Qt main window that UpgradeSession drives through the GuiSession fixture. Message
 * boxes go into a list instead of being shown. The start-up test runs the same dialog logic a
 * second time against a WindowModel and checks that the Qt controls hold the same texts. Other
 * tests cover the sorted driver list and its selection, choosing a device, check boxes toggling
 * AppState flags, and buttons reaching their commands. They also cover blocking a second command
 * while a box is open, refusing an unsupported OS, the four ways to end the dialog, and texts
 * shown byte for byte. Each case builds a fresh session, so no state carries between cases.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/control_ids.h"
#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "gui/gui_fixture.h"
#include "platform/sim/sim_host.h"
#include "platform/window_model.h"

namespace kestrix::gui::testing {
namespace {

using platform::DialogResult;
using platform::MainDialogId;

// Discards everything written to stdout, so the reference run of the dialog logic prints nothing.
class NullConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

// Returns the combo box texts in the order the box shows them.
std::vector<std::string> Entries(QComboBox& combo) {
    std::vector<std::string> entries;
    for (int i = 0; i < combo.count(); ++i) entries.push_back(combo.itemText(i).toStdString());
    return entries;
}

// Two devices, with slots E and F on the first and G on the second, plus three drivers, given out
// of sorted order.
constexpr const char* TwoReadersOnWin98 = R"({
  "os": "win98", "drives": ["C"], "drivers": ["QXDKPDRV", "ZN_URDR", "QX20DISK"],
  "devices": [
    {"serial": "KX0000000001", "hardwareCode": "100643", "slots": ["E", "F"]},
    {"serial": "KX0000000002", "product": "Single Slot", "hardwareCode": "203541",
     "slots": ["G"]}
  ]
})";

// The window shows exactly what the dialog logic wrote: the same start-up against the model
// window must leave the same texts in the report area, the device name box and the lists.
TEST(MainWindow, StartUpShowsWhatTheLogicWrote) {
    GuiSession gui;
    ASSERT_TRUE(gui.session->Start());

    NullConsole console;
    // The reference: the same dialog logic on the demo world, writing into a model window, gives
    // the texts the Qt controls must hold.
    platform::WindowModel model;
    sim::SimHost simHost(sim::DemoWorld());
    platform::Host host{simHost, simHost, simHost, simHost, console, model, simHost.Memory()};
    auto system = std::make_unique<app::System>(host, gui.workDir);
    app::UpgradeDialog dialog(*system);
    ASSERT_TRUE(dialog.OnInitDialog());

    const std::string report = gui.Control<QLabel>(app::ReportAreaId).text().toStdString();
    EXPECT_EQ(report, model.GetItemText(MainDialogId, app::ReportAreaId));
    // The demo world has one device, so the report counts one and the device list holds the single
    // entry "1".
    EXPECT_NE(report.find("\n Total Device Plug In : 1"), std::string::npos) << report;
    EXPECT_EQ(gui.Control<QLineEdit>(app::DeviceNameBoxId).text().toStdString(),
              model.GetItemText(MainDialogId, app::DeviceNameBoxId));
    EXPECT_NE(gui.Control<QLineEdit>(app::DeviceNameBoxId).text().indexOf("[E:]"), -1);

    auto& deviceSel = gui.Control<QComboBox>(app::DeviceSelListId);
    EXPECT_EQ(Entries(deviceSel), std::vector<std::string>{"1"});
    EXPECT_EQ(deviceSel.currentIndex(), 0);
    EXPECT_EQ(gui.Control<QLabel>(app::DriverSelectLabelId).text(), "Inq.ProductName");
    EXPECT_EQ(gui.Control<QComboBox>(app::DriverSelectListId).count(), 0);
    EXPECT_EQ(gui.Window().MainDialog().windowTitle(),
              "[ Kestrix ] USB Device upgrade F/W  AP  Version 4.3");
}

// Entries are shown in case-insensitive order, and adding one neither selects it nor moves
// the selection off the entry it was on.
TEST(MainWindow, DriverListIsSortedWithTheDefaultSelected) {
    GuiSession gui(WorldFromJson(TwoReadersOnWin98));
    ASSERT_TRUE(gui.session->Start());
    auto& drivers = gui.Control<QComboBox>(app::DriverSelectListId);
    // The drivers appear with ".PDR" added and in sorted order; QXDKPDRV stays selected even
    // though it is not first.
    EXPECT_EQ(Entries(drivers),
              (std::vector<std::string>{"QX20DISK.PDR", "QXDKPDRV.PDR", "ZN_URDR.PDR"}));
    EXPECT_EQ(drivers.currentText(), "QXDKPDRV.PDR");

    QtWindow& window = gui.Window();
    window.ComboResetContent(app::DriverSelectListId);
    // Into an emptied list, adding an entry selects nothing, so the selected text is empty.
    window.ComboAddString(app::DriverSelectListId, "b");
    EXPECT_EQ(window.ComboGetSelectedText(app::DriverSelectListId, 19), "");
    window.ComboSetCurSel(app::DriverSelectListId, 0);
    // "A" sorts ahead of "b", yet the selection stays on "b" rather than on index 0.
    window.ComboAddString(app::DriverSelectListId, "A");
    window.ComboAddString(app::DriverSelectListId, "c");
    EXPECT_EQ(Entries(drivers), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(window.ComboGetSelectedText(app::DriverSelectListId, 19), "b");
    // An index past the end clears the selection, so the selected text is empty again.
    window.ComboSetCurSel(app::DriverSelectListId, 7);
    EXPECT_EQ(window.ComboGetSelectedText(app::DriverSelectListId, 19), "");
}

TEST(MainWindow, ChoosingADeviceSelectsItsRecord) {
    GuiSession gui(WorldFromJson(TwoReadersOnWin98));
    ASSERT_TRUE(gui.session->Start());
    auto& deviceSel = gui.Control<QComboBox>(app::DeviceSelListId);
    ASSERT_EQ(Entries(deviceSel), (std::vector<std::string>{"1", "2"}));

    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run the
    // window's handler. It selects record 1, whose slot G then shows in the device name box.
    deviceSel.setCurrentIndex(1);
    Q_EMIT deviceSel.activated(1);
    EXPECT_EQ(gui.session->System().device.table.selectedIndex, 1);
    EXPECT_NE(gui.Control<QLineEdit>(app::DeviceNameBoxId).text().indexOf("[G:]"), -1);
}

TEST(MainWindow, CheckBoxClicksToggleTheirFlags) {
    struct Case {
        int control;
        // A pointer to an AppState member lets one loop check all three check boxes.
        std::int32_t core::AppState::*flag;
    };
    const Case cases[] = {
        {app::IspEnaCheckBoxId, &core::AppState::ispEnabled},
        {app::IspMsFwCheckBoxId, &core::AppState::msFirmwareMode},
        {app::SelfDriverSelCheckBoxId, &core::AppState::selfDriverSel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        GuiSession gui;
        ASSERT_TRUE(gui.session->Start());
        auto& box = gui.Control<QCheckBox>(c.control);
        // The flags start cleared, so the first click sets the flag to 1 and the second sets it
        // back to 0, each time matching the box's mark.
        for (const bool expected : {true, false}) {
            box.click();
            EXPECT_EQ(gui.App().*c.flag, expected ? 1 : 0);
            EXPECT_EQ(box.isChecked(), expected);
        }
    }
}

// Without ISP_Ena each command answers with its own refusal, which shows that the button
// reached it.
TEST(MainWindow, IspAndVerifyButtonsRunTheirCommands) {
    struct Case {
        int button;
        const char* refusal;
    };
    const Case cases[] = {
        {app::IspButtonId, "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!"},
        {app::VerifyButtonId, "Before Verify Firmware, Please select the [ISP_ena] first!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        GuiSession gui;
        ASSERT_TRUE(gui.session->Start());
        // Any box left from start-up is dropped, so exactly one box, the command's refusal, is
        // counted.
        gui.boxes.clear();
        gui.Control<QPushButton>(c.button).click();
        ASSERT_EQ(gui.boxes.size(), 1u);
        EXPECT_EQ(gui.boxes[0].text, c.refusal);
        EXPECT_EQ(gui.boxes[0].caption, core::ApplicationTitle);
    }
}

TEST(MainWindow, IspShowsItsCountersInTheReportArea) {
    GuiSession gui;
    ASSERT_TRUE(gui.session->Start());
    // With ISP_Ena checked, the ISP button runs; the report label then equals AppState's
    // statusLog, including the success counter line.
    gui.Control<QCheckBox>(app::IspEnaCheckBoxId).click();
    gui.Control<QPushButton>(app::IspButtonId).click();
    const std::string report = gui.Control<QLabel>(app::ReportAreaId).text().toStdString();
    EXPECT_EQ(report, gui.App().statusLog);
    EXPECT_NE(report.find("\n\nSuccess Number Of ISP: "), std::string::npos) << report;
}

// While a command waits for a message box to be answered, the window must not start a
// second command; a check box clicked then keeps its old mark.
TEST(MainWindow, NoCommandStartsWhileAnotherRuns) {
    GuiSession gui;
    ASSERT_TRUE(gui.session->Start());
    gui.boxes.clear();
    auto& ispEna = gui.Control<QCheckBox>(app::IspEnaCheckBoxId);
    // onBox runs while the user ISP info box is open. The click made there must be ignored, so
    // ispEnabled stays 0 and the box stays unchecked.
    gui.onBox = [&] { ispEna.click(); };
    gui.Control<QPushButton>(app::UserIspInfoButtonId).click();
    EXPECT_FALSE(gui.boxes.empty());
    EXPECT_EQ(gui.App().ispEnabled, 0);
    EXPECT_FALSE(ispEna.isChecked());
}

TEST(MainWindow, RefusedSystemShowsItsMessageAndEnds) {
    // win2003 is not among the systems allowed: Start fails after showing one box, and Run returns
    // Cancel without waiting.
    GuiSession gui(WorldFromJson(R"({"os": "win2003"})"));
    EXPECT_FALSE(gui.session->Start());
    ASSERT_EQ(gui.boxes.size(), 1u);
    EXPECT_EQ(gui.boxes[0].text, "This program must run under win9x or WinMe or Win2K or WinXP");
    EXPECT_EQ(gui.session->Run(), DialogResult::Cancel);  // returns at once
}

TEST(MainWindow, WaysToEndTheDialog) {
    enum class Way { CloseButton, Enter, Escape, CloseBox };
    struct Case {
        Way way;
        DialogResult result;
    };
    // The Close button and Enter end the dialog with Ok; Escape and the window's close box end it
    // with Cancel.
    const Case cases[] = {
        {Way::CloseButton, DialogResult::Ok},
        {Way::Enter, DialogResult::Ok},
        {Way::Escape, DialogResult::Cancel},
        {Way::CloseBox, DialogResult::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.way));
        GuiSession gui;
        ASSERT_TRUE(gui.session->Start());
        MainDialogWidget& dialog = gui.Window().MainDialog();
        // The dialog is shown and focused before the key events are sent to it.
        dialog.show();
        dialog.setFocus();
        switch (c.way) {
            case Way::CloseButton:
                gui.Control<QPushButton>(app::CloseButtonId).click();
                break;
            case Way::Enter: {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(&dialog, &key);
                break;
            }
            case Way::Escape: {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&dialog, &key);
                break;
            }
            case Way::CloseBox:
                dialog.close();
                break;
        }
        // Ended reports the result at once, the dialog is hidden, and Run then returns that same
        // result.
        EXPECT_EQ(gui.Window().Ended(), c.result);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(gui.session->Run(), c.result);
    }
}

// Device texts may hold any byte and markup-like characters; the window shows them as they
// are and gives them back unchanged.
TEST(MainWindow, TextsAreShownVerbatim) {
    GuiSession gui;
    struct Case {
        int control;
        std::string text;
    };
    // The bytes include ones that are not valid UTF-8 on their own, plus markup. Each text must
    // come back exactly as written, and the report label must use plain text so the markup is not
    // rendered.
    const Case cases[] = {
        {app::ReportAreaId, "\n<b>bold</b> &amp;\n \xE9\xFF\x01"},
        {app::DriverSelectLabelId, "<i>x</i>\xB5"},
        {app::DeviceNameBoxId, "<b>Reader</b> \xE9\xFF   [E:]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        gui.Window().SetItemText(MainDialogId, c.control, c.text);
        EXPECT_EQ(gui.Window().GetItemText(MainDialogId, c.control), c.text);
    }
    EXPECT_EQ(gui.Control<QLabel>(app::ReportAreaId).textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace kestrix::gui::testing
