// The status dialog as a person sees it during programming and verify runs on the simulated
// host.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QWindow>
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "gui/gui_fixture.h"

namespace kestrix::gui::testing {
namespace {

// A reader of hardware 10 01 47 on Windows XP with the given reader faults (JSON).
std::string OneReaderWorld(const std::string& faults) {
    return R"({"os": "winxp", "date": "2009-07-15", "drives": ["C"], "devices": [
        {"hardwareCode": "100147", "faults": )" +
           faults + "}]}";
}

// What happened to the status dialogs, in order: shown, hidden, a control painted (with what
// it showed then).
class StatusRecorder : public QObject {
  public:
    StatusRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    ~StatusRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
    StatusRecorder(const StatusRecorder&) = delete;
    StatusRecorder& operator=(const StatusRecorder&) = delete;

    std::vector<std::string> events;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        auto* dialog = widget ? dynamic_cast<StatusDialog*>(widget->window()) : nullptr;
        if (!dialog) return false;
        if (widget == dialog && event->type() == QEvent::Show) events.push_back("show");
        if (widget == dialog && event->type() == QEvent::Hide) events.push_back("hide");
        if (event->type() != QEvent::Paint) return false;
        if (widget == dialog->Control(app::StatusLabelId)) {
            events.push_back("label " + dialog->Text(app::StatusLabelId));
        } else if (widget == dialog->Control(app::StatusLogAreaId)) {
            events.push_back("log " + dialog->Text(app::StatusLogAreaId));
        } else if (widget == &dialog->WorkingBar()) {
            events.push_back("bar " + std::to_string(dialog->WorkingBar().value()));
        }
        return false;
    }
};

bool Contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

// The dialog is on the screen from the start of the run to its end, shows each state the run
// puts it in, the last one included, and is off the screen before a failure is reported.
TEST(StatusRun, DialogShowsTheRunAndIsHiddenBeforeAFailureBox) {
    enum class Outcome { Succeeds, FailureBox };
    struct Case {
        const char* name;
        const char* faults;
        int button;
        const char* label;
        Outcome outcome;
    };
    const Case cases[] = {
        {"programming", "{}", app::IspButtonId, "    ISP status : ", Outcome::Succeeds},
        {"programming with a failing block write", R"({"fail": ["WriteIspBlock"]})",
         app::IspButtonId, "    ISP status : ", Outcome::FailureBox},
        {"verify of a reader holding other firmware", "{}", app::VerifyButtonId,
         "Verify status : ", Outcome::FailureBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiSession gui(WorldFromJson(OneReaderWorld(c.faults)), RunDeviceTxt);
        WriteFirmwareFiles(gui.workDir);
        ASSERT_TRUE(gui.session->Start());
        gui.Window().MainDialog().show();
        // On Windows XP the self driver choice lets any hardware code be programmed.
        gui.Control<QAbstractButton>(app::SelfDriverSelCheckBoxId).click();
        gui.Control<QAbstractButton>(app::IspEnaCheckBoxId).click();
        gui.boxes.clear();

        StatusRecorder recorder;
        bool dialogGoneAtBox = true;
        gui.onBox = [&] {
            recorder.events.push_back("box");
            const StatusDialog* dialog = gui.Window().CurrentStatusDialog();
            dialogGoneAtBox &=
                dialog != nullptr && !dialog->isVisible() && !dialog->windowHandle()->isExposed();
        };
        gui.Control<QAbstractButton>(c.button).click();

        const std::vector<std::string>& events = recorder.events;
        std::vector<std::string> expectedEnd = {"hide"};
        if (c.outcome == Outcome::FailureBox) expectedEnd.push_back("box");
        ASSERT_GT(events.size(), expectedEnd.size());
        EXPECT_EQ(events.front(), "show");
        EXPECT_EQ(std::vector(events.end() - static_cast<std::ptrdiff_t>(expectedEnd.size()),
                              events.end()),
                  expectedEnd);
        EXPECT_EQ(std::count(events.begin(), events.end(), "show"), 1);
        EXPECT_EQ(std::count(events.begin(), events.end(), "hide"), 1);
        EXPECT_TRUE(dialogGoneAtBox);

        StatusDialog& dialog = *gui.Window().CurrentStatusDialog();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(Contains(events, std::string("label ") + c.label));
        EXPECT_TRUE(Contains(events, "log " + dialog.Text(app::StatusLogAreaId)));
        EXPECT_TRUE(Contains(events, "bar " + std::to_string(dialog.WorkingBar().value())));
        EXPECT_GT(dialog.WorkingBar().value(), 0);
    }
}

}  // namespace
}  // namespace kestrix::gui::testing
