#include <QImage>
#include <filesystem>

#include "gui/gui_fixture.h"
#include "gui/window_screenshots.h"

namespace kestrix::gui::testing {
namespace {

QImage Load(const std::filesystem::path& file) {
    return QImage(QString::fromStdString(file.string()), "PNG");
}

// A run's status dialog that is on the screen is written beside the main dialog, each as
// large as its window; one that is hidden is left out.
TEST(WindowScreenshots, WritesEachVisibleWindowUnderItsOwnName) {
    GuiSession gui;
    ASSERT_TRUE(gui.session->Start());
    QtWindow& window = gui.Window();
    window.MainDialog().show();
    window.CreateStatusDialog();
    const std::filesystem::path shots = gui.workDir / "shots";
    std::filesystem::create_directory(shots);

    ScreenshotResult hidden = WriteScreenshots(window, shots);
    EXPECT_TRUE(hidden.errors.empty());
    EXPECT_EQ(hidden.written, std::vector<std::filesystem::path>{shots / "main.png"});

    window.ShowWindow(platform::StatusDialogId, true);
    const ScreenshotResult shown = WriteScreenshots(window, shots);
    EXPECT_TRUE(shown.errors.empty());
    ASSERT_EQ(shown.written,
              (std::vector<std::filesystem::path>{shots / "main.png", shots / "status.png"}));
    EXPECT_EQ(Load(shown.written[0]).size(), window.MainDialog().size());
    EXPECT_EQ(Load(shown.written[1]).size(), window.CurrentStatusDialog()->size());
}

}  // namespace
}  // namespace kestrix::gui::testing
