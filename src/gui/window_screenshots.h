#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gui/qt_window.h"

namespace kestrix::gui {

// The file each window's picture is written to, whatever its caption says.
inline constexpr const char* MainDialogScreenshotName = "main.png";
inline constexpr const char* StatusDialogScreenshotName = "status.png";

struct ScreenshotResult {
    std::vector<std::filesystem::path> written;  // in the order main, status
    std::vector<std::string> errors;             // one per file that could not be written
};

// Writes a PNG of each visible window of `window` (its client area, as the window draws it)
// into `directory`. A file is replaced whole or not at all. Call it while no command runs.
[[nodiscard]] ScreenshotResult WriteScreenshots(QtWindow& window,
                                                const std::filesystem::path& directory);

}  // namespace kestrix::gui
