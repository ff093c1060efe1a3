#include "gui/window_screenshots.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <array>
#include <optional>

namespace kestrix::gui {

namespace {

QString ToQtPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The reason the picture could not be written, or nothing when it was.
std::optional<std::string> WritePng(QWidget& widget, const std::filesystem::path& file) {
    const QImage image = widget.grab().toImage();
    const std::string failure = "cannot write " + file.string() + ": ";
    if (image.isNull()) return failure + "the window could not be drawn";
    // Written beside the target and renamed over it on success: an old picture is never
    // left half overwritten.
    QSaveFile output(ToQtPath(file));
    if (!output.open(QIODevice::WriteOnly)) return failure + output.errorString().toStdString();
    QImageWriter writer(&output, "png");
    if (!writer.write(image)) {
        output.cancelWriting();
        return failure + writer.errorString().toStdString();
    }
    if (!output.commit()) return failure + output.errorString().toStdString();
    return std::nullopt;
}

}  // namespace

ScreenshotResult WriteScreenshots(QtWindow& window, const std::filesystem::path& directory) {
    // Let the windows take in what the last command changed before they are drawn.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    struct Shot {
        QWidget* widget;
        const char* name;
    };
    const std::array shots = {
        Shot{&window.MainDialog(), MainDialogScreenshotName},
        Shot{window.CurrentStatusDialog(), StatusDialogScreenshotName},
    };
    ScreenshotResult result;
    for (const Shot& shot : shots) {
        if (!shot.widget || !shot.widget->isVisible()) continue;
        const std::filesystem::path file = directory / shot.name;
        if (std::optional<std::string> error = WritePng(*shot.widget, file)) {
            result.errors.push_back(std::move(*error));
        } else {
            result.written.push_back(file);
        }
    }
    return result;
}

}  // namespace kestrix::gui
