// The main dialog driven as a person drives it, through the real widgets: the mouse wheel,
// clicks and keys during a run, Tab, Enter and Space.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <fstream>
#include <optional>

#include "app/control_ids.h"
#include "gui/gui_fixture.h"

namespace kestrix::gui::testing {
namespace {

constexpr const char* TwoReadersOnWin98 = R"({
  "os": "win98", "drives": ["C"], "drivers": ["QXDKPDRV", "ZN_URDR", "QX20DISK"],
  "devices": [
    {"serial": "KX0000000001", "hardwareCode": "100643", "slots": ["E"]},
    {"serial": "KX0000000002", "hardwareCode": "203541", "slots": ["G"]}
  ]
})";

// The dialog on the screen and active, so that the focus and the keys work as for a person.
void ShowActive(GuiSession& gui) {
    MainDialogWidget& dialog = gui.Window().MainDialog();
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// One notch of the wheel, turned towards the user, over the middle of `widget`.
void WheelDown(QWidget& widget) {
    const QPointF centre = QRectF(widget.rect()).center();
    QWheelEvent wheel(centre, widget.mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &wheel);
}

// A wheel over a list reaches it only while the list has the focus; then it changes the
// choice as a person's choice does.
TEST(WindowBehaviour, WheelTurnsOnlyTheFocusedList) {
    struct Case {
        int list;
        int indexAfterFocusedNotch;
    };
    const Case cases[] = {{app::DeviceSelListId, 1}, {app::DriverSelectListId, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        GuiSession gui(WorldFromJson(TwoReadersOnWin98));
        ASSERT_TRUE(gui.session->Start());
        ShowActive(gui);
        auto& list = gui.Control<QComboBox>(c.list);
        const int before = list.currentIndex();
        const std::string driver = gui.App().driverFileName;
        gui.boxes.clear();

        ASSERT_FALSE(list.hasFocus());
        WheelDown(list);
        WheelDown(list);
        EXPECT_EQ(list.currentIndex(), before);
        EXPECT_EQ(gui.session->System().device.table.selectedIndex, 0);
        EXPECT_EQ(gui.App().driverFileName, driver);
        EXPECT_TRUE(gui.boxes.empty());

        list.setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(list.hasFocus());
        WheelDown(list);
        EXPECT_EQ(list.currentIndex(), c.indexAfterFocusedNotch);
        if (c.list == app::DeviceSelListId) {
            EXPECT_EQ(gui.session->System().device.table.selectedIndex, 1);
        } else {
            EXPECT_EQ(gui.App().driverFileName, "ZN_URDR.PDR");
        }
    }
}

// A reader of hardware 10 01 47 on Windows XP whose waits really pass.
constexpr const char* SlowXpWorld = R"({"os": "winxp", "date": "2009-07-15", "drives": ["C"],
    "realTime": true, "devices": [{"hardwareCode": "100147"}]})";

// Clicks and keys during an ISP run reach nothing, neither during the run nor
// after it: the report keeps the run's result with its counters, one run was counted, the
// dialog stays open. Meanwhile the status dialog went on painting.
TEST(WindowBehaviour, InputDuringARunIsDiscarded) {
    GuiSession gui(WorldFromJson(SlowXpWorld), RunDeviceTxt);
    WriteFirmwareFiles(gui.workDir);
    ASSERT_TRUE(gui.session->Start());
    ShowActive(gui);
    MainDialogWidget& dialog = gui.Window().MainDialog();
    gui.Control<QAbstractButton>(app::SelfDriverSelCheckBoxId).click();
    gui.Control<QAbstractButton>(app::IspEnaCheckBoxId).click();
    auto& ispEna = gui.Control<QCheckBox>(app::IspEnaCheckBoxId);

    int paintsDuringRun = 0;
    bool pressed = false;
    // The clicks must not even reach the buttons (which would refuse them during the run).
    int buttonsReached = 0;
    for (const int id : {app::GetInfoButtonId, app::IspButtonId})
        QObject::connect(&gui.Control<QPushButton>(id), &QAbstractButton::pressed,
                         [&] { ++buttonsReached; });
    // Runs in the first event processing of the run: a person's clicks and keys.
    QTimer::singleShot(0, &dialog, [&] {
        pressed = true;
        QTest::mouseClick(&gui.Control<QPushButton>(app::GetInfoButtonId), Qt::LeftButton);
        QTest::mouseClick(&gui.Control<QPushButton>(app::IspButtonId), Qt::LeftButton);
        QTest::mouseClick(&ispEna, Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] { ++paintsDuringRun; });
    painter.start(5);
    gui.boxes.clear();
    QTest::mouseClick(&gui.Control<QPushButton>(app::IspButtonId), Qt::LeftButton);
    painter.stop();
    QCoreApplication::processEvents();

    EXPECT_TRUE(pressed);
    EXPECT_EQ(buttonsReached, 1);   // the click that started the run
    EXPECT_GT(paintsDuringRun, 3);  // the event loop ran during the device's waits
    EXPECT_EQ(gui.App().counters.totalCount, 1u);
    EXPECT_EQ(gui.App().counters.successCount, 1u);
    EXPECT_TRUE(ispEna.isChecked());
    EXPECT_EQ(gui.App().ispEnabled, 1);
    EXPECT_FALSE(gui.Window().Ended());
    EXPECT_TRUE(dialog.isVisible());
    const std::string report = gui.Control<QLabel>(app::ReportAreaId).text().toStdString();
    EXPECT_NE(report.find("\nTotal   Number Of ISP: 1"), std::string::npos) << report;
    EXPECT_TRUE(gui.boxes.empty());
}

// Tab visits the three tab stops in template order; the focus starts on Close with its
// focus mark shown, and no button is the default then.
TEST(WindowBehaviour, TabVisitsTheTemplateTabStops) {
    GuiSession gui;
    ASSERT_TRUE(gui.session->Start());
    ShowActive(gui);
    MainDialogWidget& dialog = gui.Window().MainDialog();
    EXPECT_EQ(dialog.focusWidget(), dialog.Control(app::CloseButtonId));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_KeyboardFocusChange));  // the mark is drawn
    EXPECT_EQ(dialog.DefaultButton(), nullptr);

    const int expected[] = {app::GetInfoButtonId, app::UserIspInfoButtonId, app::CloseButtonId,
                            app::GetInfoButtonId};
    for (const int id : expected) {
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(dialog.focusWidget(), dialog.Control(id)) << id;
        EXPECT_EQ(dialog.DefaultButton(), dialog.Control(id)) << id;
    }
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(dialog.focusWidget(), dialog.Control(app::CloseButtonId));
}

// Enter clicks the button Tab went to, and otherwise ends the dialog with OK; a button that
// took the focus from a click does not take Enter (no second ISP from it). Space clicks the
// focused button or check box.
TEST(WindowBehaviour, EnterAndSpaceAsTheSystemDialog) {
    enum class Step { Tab, ClickIsp, ClickIspEna, Enter, Space };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::size_t boxes;  // the UserISPInfo box, or ISP_E2 from the ISP button
        std::optional<platform::DialogResult> ended;
        std::int32_t ispEnabled;
    };
    const Case cases[] = {
        {"Enter at start ends with OK", {Step::Enter}, 0, platform::DialogResult::Ok, 0},
        {"Space at start clicks Close", {Step::Space}, 0, platform::DialogResult::Ok, 0},
        {"Enter on a tabbed-to button clicks it",
         {Step::Tab, Step::Tab, Step::Enter},
         1,
         std::nullopt,
         0},
        {"Enter after a click on WIN9xISP does not run it again",
         {Step::ClickIsp, Step::Enter},
         1,
         platform::DialogResult::Ok,
         0},
        {"Space after a click on WIN9xISP runs it again",
         {Step::ClickIsp, Step::Space},
         2,
         std::nullopt,
         0},
        {"Space toggles a clicked check box", {Step::ClickIspEna, Step::Space}, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiSession gui;
        ASSERT_TRUE(gui.session->Start());
        ShowActive(gui);
        MainDialogWidget& dialog = gui.Window().MainDialog();
        gui.boxes.clear();
        for (const Step step : c.steps) {
            switch (step) {
                case Step::Tab:
                    QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
                    break;
                case Step::ClickIsp:
                    QTest::mouseClick(&gui.Control<QPushButton>(app::IspButtonId), Qt::LeftButton);
                    break;
                case Step::ClickIspEna:
                    QTest::mouseClick(&gui.Control<QCheckBox>(app::IspEnaCheckBoxId),
                                      Qt::LeftButton);
                    break;
                case Step::Enter:
                    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
                    break;
                case Step::Space:
                    QTest::keyClick(dialog.focusWidget(), Qt::Key_Space);
                    break;
            }
        }
        EXPECT_EQ(gui.boxes.size(), c.boxes);
        EXPECT_EQ(gui.Window().Ended(), c.ended);
        EXPECT_EQ(gui.App().ispEnabled, c.ispEnabled);
    }
}

// On a simulated machine a run's status dialog stays on the screen long enough to be seen,
// even when the run is over at once.
TEST(WindowBehaviour, StatusDialogIsSeenForAMinimumTime) {
    GuiSession gui(WorldFromJson(R"({"os": "winxp", "date": "2009-07-15", "drives": ["C"],
        "devices": [{"hardwareCode": "100147"}]})"),
                   RunDeviceTxt);
    WriteFirmwareFiles(gui.workDir);
    ASSERT_TRUE(gui.session->Start());
    ShowActive(gui);
    gui.Control<QAbstractButton>(app::SelfDriverSelCheckBoxId).click();
    gui.Control<QAbstractButton>(app::IspEnaCheckBoxId).click();
    QElapsedTimer timer;
    timer.start();
    gui.Control<QPushButton>(app::IspButtonId).click();
    EXPECT_GE(timer.elapsed(), UpgradeSession::StatusMinimumShown.count());
    ASSERT_NE(gui.Window().CurrentStatusDialog(), nullptr);
    EXPECT_FALSE(gui.Window().CurrentStatusDialog()->isVisible());
    EXPECT_EQ(gui.App().counters.successCount, 1u);
}

}  // namespace
}  // namespace kestrix::gui::testing
