/*
 * Tests the status dialog that QtWindow creates for a run: that it starts hidden with its progress
 * bar laid over the placeholder, that texts can be set and read, how progress steps wrap within
 * their range, and that calls made before any dialog exists do nothing. Each case opens its own
 * GuiSession, so no window state carries over between cases. PaintCounter is an event filter that
 * counts Paint events on one control; it is used to check that a change is painted before the call
 * that made it returns, since a run blocks the event loop.
 */
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QWindow>
#include <functional>

#include "app/control_ids.h"
#include "gui/dialog_layout.h"
#include "gui/gui_fixture.h"

namespace kestrix::gui::testing {
namespace {

using platform::StatusDialogId;

TEST(StatusWindow, IsCreatedHiddenWithItsBarOverThePlaceholder) {
    GuiSession gui;
    QtWindow& window = gui.Window();
    window.CreateStatusDialog();
    StatusDialog* dialog = window.CurrentStatusDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "PROCESS STATUS DIALOG");
    EXPECT_EQ(dialog->WorkingBar().value(), 0);
    // The working bar takes the placeholder control's geometry, so the two are the same rectangle.
    EXPECT_EQ(dialog->WorkingBar().geometry(), dialog->Control(ProgressPlaceholderId)->geometry());

    window.ShowWindow(StatusDialogId, true);
    EXPECT_TRUE(dialog->isVisible());
    window.SetItemText(StatusDialogId, app::StatusLabelId, "    ISP status : ");
    window.SetItemText(StatusDialogId, app::StatusLogAreaId, "\nline one\nline two");
    EXPECT_EQ(window.GetItemText(StatusDialogId, app::StatusLabelId), "    ISP status : ");
    EXPECT_EQ(qobject_cast<QLabel*>(dialog->Control(app::StatusLogAreaId))->text(),
              "\nline one\nline two");
    window.ShowWindow(StatusDialogId, false);
    EXPECT_FALSE(dialog->isVisible());

    // A new run gets a dialog of its own, hidden and back at the start.
    window.CreateStatusDialog();
    // CreateStatusDialog replaces the previous dialog; the label shows its initial text "Static"
    // again, so nothing from the last run is left in it.
    EXPECT_FALSE(window.CurrentStatusDialog()->isVisible());
    EXPECT_EQ(window.GetItemText(StatusDialogId, app::StatusLabelId), "Static");
}

// Traced cases: the default range 0 to 100 with step 10 gives 10 and then 20. Range 0 to 15 with
// step 10 gives 10, then 20 is past 15 so it goes to 0, then 10. Range 5 to 10 moves position 0 up
// to 5; step 3 gives 8, then 11 goes to 5. Step 4 and then -6 gives 4, then -2 goes to 0.
TEST(StatusWindow, ProgressSteps) {
    struct Op {
        // For Range, a and b are the low and high ends; for Step, a is the step; StepIt uses
        // neither.
        enum { Range, Step, StepIt } kind;
        int a = 0;
        int b = 0;
    };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::vector<int> positions;  // after each StepIt
        int low;
        int high;
    };
    const Case cases[] = {
        {"default range and step", {{Op::StepIt}, {Op::StepIt}}, {10, 20}, 0, 100},
        {"steps up to the end",
         {{Op::Range, 0, 15}, {Op::Step, 5}, {Op::StepIt}, {Op::StepIt}, {Op::StepIt}},
         {5, 10, 15},
         0,
         15},
        {"stepping past the end starts at the low end",
         {{Op::Range, 0, 15}, {Op::Step, 10}, {Op::StepIt}, {Op::StepIt}, {Op::StepIt}},
         {10, 0, 10},
         0,
         15},
        {"a range above the position moves it to the low end",
         {{Op::Range, 5, 10}, {Op::Step, 3}, {Op::StepIt}, {Op::StepIt}},
         {8, 5},
         5,
         10},
        {"a step back below the low end starts at the low end",
         {{Op::Range, 0, 10}, {Op::Step, 4}, {Op::StepIt}, {Op::Step, -6}, {Op::StepIt}},
         {4, 0},
         0,
         10},
    };
    // A fresh session for each case, so the range and step of one case never carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiSession gui;
        QtWindow& window = gui.Window();
        window.CreateStatusDialog();
        QProgressBar& bar = window.CurrentStatusDialog()->WorkingBar();
        std::vector<int> positions;
        for (const Op& op : c.ops) {
            switch (op.kind) {
                case Op::Range:
                    window.SetProgressRange(op.a, op.b);
                    break;
                case Op::Step:
                    window.SetProgressStep(op.a);
                    break;
                case Op::StepIt:
                    window.StepProgress();
                    // The bar value is read right after each step, before any event processing.
                    positions.push_back(bar.value());
                    break;
            }
        }
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(bar.minimum(), c.low);
        EXPECT_EQ(bar.maximum(), c.high);
    }
}

// Before any run has created its dialog there is nothing to update; nothing must break.
TEST(StatusWindow, CallsWithoutADialogAreHarmless) {
    GuiSession gui;
    QtWindow& window = gui.Window();
    window.SetProgressRange(0, 15);
    window.SetProgressStep(5);
    window.StepProgress();
    window.ShowWindow(StatusDialogId, true);
    window.SetItemText(StatusDialogId, app::StatusLogAreaId, "text");
    // With no dialog, reading a text gives an empty string instead of failing.
    EXPECT_EQ(window.GetItemText(StatusDialogId, app::StatusLogAreaId), "");
    // No dialog exists until CreateStatusDialog is called; none of the calls above created one.
    EXPECT_EQ(window.CurrentStatusDialog(), nullptr);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    // The filter is installed on the widget passed in; the counter is destroyed at the end of each
    // case's scope.
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the paint reach the widget, so counting never changes what is
        // drawn.
        return false;
    }
};

// A run blocks the event loop while it waits for the device, so each change must be on the
// screen by the time the call that made it returns.
TEST(StatusWindow, EachChangeIsPaintedBeforeTheCallReturns) {
    using Operation = std::function<void(QtWindow&)>;
    struct Case {
        const char* name;
        // Empty for most cases; the range case steps first so the new range moves the bar visibly.
        Operation before;  // brings the dialog into the state the change starts from
        Operation change;
        int control;  // the control that must have been painted
    };
    const Operation nothing = [](QtWindow&) {};
    const Case cases[] = {
        {"status label", nothing,
         [](QtWindow& w) {
             w.SetItemText(StatusDialogId, app::StatusLabelId, "    ISP status : ");
         },
         app::StatusLabelId},
        {"log area", nothing,
         [](QtWindow& w) { w.SetItemText(StatusDialogId, app::StatusLogAreaId, "\nSUCCESS!"); },
         app::StatusLogAreaId},
        {"progress step", nothing, [](QtWindow& w) { w.StepProgress(); }, WorkingProgressBarId},
        // At 10 of 100 a range of 0 to 15 fills two thirds of the bar.
        {"progress range", [](QtWindow& w) { w.StepProgress(); },
         [](QtWindow& w) { w.SetProgressRange(0, 15); }, WorkingProgressBarId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiSession gui;
        QtWindow& window = gui.Window();
        window.CreateStatusDialog();
        window.ShowWindow(StatusDialogId, true);
        c.before(window);
        // Pending paints are flushed first, so the counter sees only paints that the change itself
        // causes.
        QCoreApplication::processEvents();  // whatever was left to paint is done now
        QWidget* control = window.CurrentStatusDialog()->Control(c.control);
        ASSERT_NE(control, nullptr);
        // Installed after the flush and before the change, so paints left over from showing the
        // dialog are not counted.
        PaintCounter counter(*control);
        c.change(window);
        // Events are not processed between the change and this check, so the paint must have
        // happened inside the call itself.
        EXPECT_GE(counter.paints, 1);
    }
}

TEST(StatusWindow, ShowingPaintsItAndHidingTakesItOffTheScreenAtOnce) {
    GuiSession gui;
    QtWindow& window = gui.Window();
    window.CreateStatusDialog();
    StatusDialog& dialog = *window.CurrentStatusDialog();
    // Installed before showing, so paints done while the dialog is shown are counted.
    PaintCounter counter(*dialog.Control(app::StatusLogAreaId));
    window.ShowWindow(StatusDialogId, true);
    EXPECT_GE(counter.paints, 1);
    ASSERT_NE(dialog.windowHandle(), nullptr);
    // The window handle is checked for null first because isExposed is read through it; hiding
    // must also unexpose the window at once.
    EXPECT_TRUE(dialog.windowHandle()->isExposed());
    window.ShowWindow(StatusDialogId, false);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.windowHandle()->isExposed());
}

}  // namespace
}  // namespace kestrix::gui::testing
