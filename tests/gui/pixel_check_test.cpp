// The dialogs as an X server shows them (run by tests/gui/run_pixel_check.sh under Xvfb):
// screenshots of dialog 102 after start-up and of dialog 131 in the middle of a run on a slow
// world, whose drawn edges must lie within 2 pixels of the template's rectangles. With
// KESTRIX_SCREENSHOT_DIR set the screenshots are kept there (docs/screenshots).
#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/control_ids.h"
#include "gui/dialog_layout.h"
#include "gui/dialog_units.h"
#include "gui/gui_fixture.h"

namespace kestrix::gui::testing {
namespace {

constexpr int Tolerance = 2;

bool Wanted() {
    return qEnvironmentVariableIsSet("KESTRIX_PIXEL_CHECK") &&
           QGuiApplication::platformName() == "xcb";
}

// What the X server shows of the window's client area.
QImage Screenshot(QWidget& window) {
    QCoreApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage();
}

void Keep(const QImage& image, const char* name) {
    const char* dir = std::getenv("KESTRIX_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    EXPECT_TRUE(image.save(QString::fromLocal8Bit(dir) + "/" + name, "PNG")) << name;
}

bool Differs(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b)) >
           24;
}

// The edge nearest the expected one, within the tolerance: the first pixel, going inwards
// (`inward` is one pixel's step into the control), that differs from the background while the
// pixel just outside it does not. Nothing when there is none.
std::optional<int> EdgeNear(const QImage& image, QPoint expected, QPoint inward, QRgb background) {
    for (int offset = -Tolerance; offset <= Tolerance; ++offset) {
        const QPoint at = expected + inward * offset;
        const QPoint outside = at - inward;
        if (!image.rect().contains(at) || !image.rect().contains(outside)) continue;
        if (Differs(image.pixel(at), background) && !Differs(image.pixel(outside), background))
            return inward.x() != 0 ? at.x() : at.y();
    }
    return std::nullopt;
}

// Which edges of a control the check measures, and where its frame's top lies.
struct Checked {
    QRect rect;   // the template's rectangle in pixels (a group box: its frame)
    bool bottom;  // a drop-down list's box is lower than its template height: no bottom
    int scanX;    // the column along which top and bottom are measured
    int scanY;    // the row along which left and right are measured
};

void ExpectEdges(const QImage& image, const Checked& c, QRgb background, const char* name) {
    SCOPED_TRACE(name);
    const QRect& r = c.rect;
    const auto left = EdgeNear(image, {r.left(), c.scanY}, {1, 0}, background);
    const auto right = EdgeNear(image, {r.right(), c.scanY}, {-1, 0}, background);
    const auto top = EdgeNear(image, {c.scanX, r.top()}, {0, 1}, background);
    EXPECT_TRUE(left) << "no left edge within " << Tolerance << " px of " << r.left();
    EXPECT_TRUE(right) << "no right edge within " << Tolerance << " px of " << r.right();
    EXPECT_TRUE(top) << "no top edge within " << Tolerance << " px of " << r.top();
    if (!c.bottom) return;
    const auto bottom = EdgeNear(image, {c.scanX, r.bottom()}, {0, -1}, background);
    EXPECT_TRUE(bottom) << "no bottom edge within " << Tolerance << " px of " << r.bottom();
}

// Every shown control of `dialog` that draws its own edges, measured in `image`.
void ExpectTemplateRectangles(const QImage& image, const DialogTemplate& dialog,
                              const DialogUnits& units, int lineHeight) {
    // The dialog's face, left of the first control.
    const QRgb background = image.pixel(2, 2);
    for (const ControlTemplate& entry : dialog.controls) {
        if (!entry.visible) continue;
        const QRect rect = units.Rect(entry);
        Checked c{rect, true, rect.center().x(), rect.center().y()};
        switch (entry.kind) {
            case ControlKind::PushButton:
            case ControlKind::Edit:
            case ControlKind::ProgressBar:
                break;
            case ControlKind::ComboBox:
                // The closed box is as high as its font needs, below its template top.
                c.bottom = false;
                c.scanY = rect.top() + lineHeight / 2;
                break;
            case ControlKind::GroupBox:
                // The frame starts half a line down; measured right of the caption.
                c.rect.setTop(rect.top() + lineHeight / 2 - 1);
                c.scanX = rect.right() - 6;
                break;
            case ControlKind::Static:
                if (!entry.sunken) continue;
                break;
            case ControlKind::CheckBox:
                continue;
        }
        ExpectEdges(image, c, background,
                    entry.caption[0] ? entry.caption : std::to_string(entry.id).c_str());
    }
}

TEST(PixelCheck, MainDialogMatchesTheTemplate) {
    if (!Wanted()) GTEST_SKIP() << "run by tests/gui/run_pixel_check.sh under Xvfb";
    GuiSession gui;
    ASSERT_TRUE(gui.session->Start());
    MainDialogWidget& dialog = gui.Window().MainDialog();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = Screenshot(dialog);
    Keep(image, "main-dialog.png");
    ASSERT_EQ(image.size(), dialog.size());
    ExpectTemplateRectangles(image, MainDialogTemplate(), DialogUnits::ForFont(dialog.font()),
                             dialog.fontMetrics().height());
}

constexpr const char* SlowWorld = R"({"os": "winxp", "date": "2009-07-15", "drives": ["C"],
    "realTime": true, "devices": [{"hardwareCode": "100147"}]})";

TEST(PixelCheck, StatusDialogMidRunMatchesTheTemplate) {
    if (!Wanted()) GTEST_SKIP() << "run by tests/gui/run_pixel_check.sh under Xvfb";
    GuiSession gui(WorldFromJson(SlowWorld),
                   "FA_Inquiry_Product = \"USB Reader\";\nISP_ROMCODE = \"FW01.BIN\";\n");
    std::string image(4096, '\0');
    image[0] = 1;
    image[1] = static_cast<char>(0xFE);
    std::ofstream(gui.workDir / "FW01.BIN", std::ios::binary) << image;
    std::ofstream(gui.workDir / "FW01.adr", std::ios::binary)
        << std::string("\x00\x01\x00\x00\x03\x00\x00\x00\x1a\x00\x00\x00", 12);
    std::ofstream(gui.workDir / "SERIAL.TXT", std::ios::binary) << "0x0 0x12 0x34";
    ASSERT_TRUE(gui.session->Start());
    MainDialogWidget& dialog = gui.Window().MainDialog();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    gui.Control<QAbstractButton>(app::SelfDriverSelCheckBoxId).click();
    gui.Control<QAbstractButton>(app::IspEnaCheckBoxId).click();

    // Taken while the run waits for the reader, once the dialog shows some progress.
    QImage shot;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        StatusDialog* status = gui.Window().CurrentStatusDialog();
        if (!shot.isNull() || !status || !status->isVisible() ||
            !status->windowHandle()->isExposed() || status->Progress().position == 0)
            return;
        shot = Screenshot(*status);
    });
    watcher.start(10);
    gui.Control<QAbstractButton>(app::IspButtonId).click();
    watcher.stop();
    ASSERT_FALSE(shot.isNull()) << "the status dialog was never seen with progress";
    EXPECT_EQ(gui.App().counters.successCount, 1u);
    Keep(shot, "status-dialog.png");
    StatusDialog& status = *gui.Window().CurrentStatusDialog();
    ASSERT_EQ(shot.size(), status.size());
    ExpectTemplateRectangles(shot, StatusDialogTemplate(), DialogUnits::ForFont(status.font()),
                             status.fontMetrics().height());
}

}  // namespace
}  // namespace kestrix::gui::testing
