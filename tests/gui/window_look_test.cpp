// How the dialogs look: their size from the template font, the group frames, the message
// box font, the frame buttons and icon, the lists and the read-only edits.
#include <QCoreApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <map>
#include <sstream>

#include "app/control_ids.h"
#include "gui/dialog_controls.h"
#include "gui/dialog_layout.h"
#include "gui/dialog_units.h"
#include "gui/gui_fixture.h"
#include "gui/painting_kernel.h"
#include "gui/upgrade_runner.h"

namespace kestrix::gui::testing {
namespace {

bool StandInInstalled() {
    return QFontInfo(DialogFont("MS Gothic", 10)).family() == "IPAGothic";
}

// With the stand-in font both dialogs come out at the template's size: base units 7 x 13,
// the main dialog 541 x 414 pixels, the status dialog 446 x 241.
TEST(WindowLook, DialogsHaveTheTemplateSize) {
    if (!StandInInstalled()) GTEST_SKIP() << "IPAGothic (fonts-ipafont-gothic) is not installed";
    GuiSession gui;
    QtWindow& window = gui.Window();
    const DialogUnits units = DialogUnits::ForFont(window.MainDialog().font());
    EXPECT_EQ(units.baseX, 7);
    EXPECT_EQ(units.baseY, 13);
    EXPECT_EQ(window.MainDialog().size(), QSize(541, 414));
    window.CreateStatusDialog();
    EXPECT_EQ(window.CurrentStatusDialog()->size(), QSize(446, 241));
}

// Each group box fills its template rectangle; its frame's top line runs through the middle
// of the caption, which sits on that line.
TEST(WindowLook, GroupFramesSitAtTheTemplateRectangle) {
    GuiSession gui;
    MainDialogWidget& dialog = gui.Window().MainDialog();
    const DialogUnits units = DialogUnits::ForFont(dialog.font());
    std::map<QString, QRect> expected;
    for (const ControlTemplate& entry : MainDialogTemplate().controls)
        if (entry.kind == ControlKind::GroupBox) expected[entry.caption] = units.Rect(entry);
    const QList<GroupFrame*> frames = dialog.findChildren<GroupFrame*>();
    ASSERT_EQ(frames.size(), 2);
    for (const GroupFrame* shown : frames) {
        const GroupFrame& frame = *shown;
        SCOPED_TRACE(frame.title().toStdString());
        EXPECT_EQ(frame.geometry(), expected[frame.title()]);
        const int lineHeight = frame.fontMetrics().height();
        EXPECT_EQ(frame.FrameRect().top(), lineHeight / 2 - 1);
        EXPECT_EQ(frame.FrameRect().bottom(), frame.height() - 1);
        EXPECT_EQ(frame.CaptionRect().top(), 0);
        EXPECT_LE(std::abs(frame.CaptionRect().center().y() - frame.FrameRect().top()), 1);
    }
}

// UserISPInfo's box lines values up with blanks: every character of the box text is as wide
// as every other.
TEST(WindowLook, MessageBoxTextIsFixedPitch) {
    const std::string text = "VID   : 1234\nPID: 5678\nString: iiiiWWWW";
    const auto box =
        MakeMessageBox(nullptr, text, core::ApplicationTitle, platform::MessageIcon::Information);
    const QLabel* label = nullptr;
    for (const QLabel* candidate : box->findChildren<QLabel*>())
        if (candidate->text() == QString::fromStdString(text)) label = candidate;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    const QFontMetrics metrics(label->font());
    for (const char* sample : {"i", "W", ":", " ", "1"})
        EXPECT_EQ(metrics.horizontalAdvance(sample), metrics.horizontalAdvance("m")) << sample;
}

TEST(WindowLook, FrameButtonsIconListsAndEdits) {
    GuiSession gui;
    QtWindow& window = gui.Window();
    const Qt::WindowFlags main = window.MainDialog().windowFlags();
    EXPECT_TRUE(main.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(main.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(main.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(main.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(main & Qt::WindowType_Mask, Qt::Window);  // its own task-bar button
    EXPECT_FALSE(window.MainDialog().windowIcon().isNull());

    window.CreateStatusDialog();
    const Qt::WindowFlags status = window.CurrentStatusDialog()->windowFlags();
    EXPECT_TRUE(status.testFlag(Qt::WindowTitleHint));
    for (const Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                        Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        EXPECT_FALSE(status.testFlag(button)) << button;

    for (const int list : {app::DeviceSelListId, app::DriverSelectListId}) {
        const QWidget& combo = *window.MainControl(list);
        EXPECT_EQ(combo.style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, &combo), 0)
            << "the list opens below box " << list;
    }
    const QPalette palette = gui.Control<QLineEdit>(app::DeviceNameBoxId).palette();
    EXPECT_EQ(palette.color(QPalette::Base), palette.color(QPalette::Window));
}

// A report longer than its area is shown from its end, where the outcome is.
TEST(WindowLook, ReportScrollsToItsEnd) {
    GuiSession gui;
    ASSERT_TRUE(gui.session->Start());
    gui.Window().MainDialog().show();
    QCoreApplication::processEvents();
    auto* area = qobject_cast<QScrollArea*>(
        gui.Control<QLabel>(app::ReportAreaId).parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->geometry(),
              DialogUnits::ForFont(gui.Window().MainDialog().font())
                  .Rect(MainDialogTemplate().controls[5]));  // control 1021
    const QScrollBar& bar = *area->verticalScrollBar();
    EXPECT_GT(bar.maximum(), 0) << "the demo's report is longer than the area";
    EXPECT_EQ(bar.value(), bar.maximum());
}

TEST(WindowLook, HelpAndVersionNeedNoWindow) {
    struct Case {
        const char* argument;
        const char* begins;
    };
    for (const Case& c :
         {Case{"--help", "usage: kestrix-upgrade"}, Case{"-h", "usage: kestrix-upgrade"},
          Case{"--version", "kestrix-upgrade 4.3\n"}}) {
        std::ostringstream out;
        EXPECT_EQ(AnswerWithoutWindow({"--world", "x.json", c.argument}, out), ExitOk);
        EXPECT_TRUE(out.str().starts_with(c.begins)) << out.str();
    }
    std::ostringstream out;
    EXPECT_EQ(AnswerWithoutWindow({"isp-ena", "isp"}, out), std::nullopt);
    EXPECT_EQ(out.str(), "");
}

// A sleeping kernel that counts.
class SlowKernel : public platform::Kernel {
  public:
    std::uint32_t GetVersion() override { return 0; }
    platform::Handle CreateFileA(std::string_view, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t) override {
        return 0;
    }
    bool DeviceIoControl(platform::Handle, std::uint32_t, std::span<const std::uint8_t>,
                         std::span<std::uint8_t>, std::uint32_t&) override {
        return false;
    }
    bool CloseHandle(platform::Handle) override { return true; }
    std::uint32_t GetLogicalDrives() override { return 0; }
    void Sleep(std::uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    std::vector<std::uint32_t> sleeps;
};

// A long wait paints while it passes; every sleep reaches the machine once, as asked.
TEST(WindowLook, LongWaitsKeepPainting) {
    SlowKernel slow;
    int paints = 0;
    PaintingKernel kernel(slow, [&] { ++paints; });
    kernel.Sleep(0);
    kernel.Sleep(5);
    EXPECT_EQ(paints, 0);
    kernel.Sleep(150);
    EXPECT_GE(paints, 5);
    EXPECT_EQ(slow.sleeps, (std::vector<std::uint32_t>{0, 5, 150}));
}

}  // namespace
}  // namespace kestrix::gui::testing
