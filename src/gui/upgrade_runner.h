#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/exit_codes.h"
#include "gui/qt_window.h"

namespace kestrix::gui {

using frontend::ExitNoReader;
using frontend::ExitOk;
using frontend::ExitUsage;
inline constexpr int ExitScreenshotFailed = 1;

// The answer to a command line that needs no window (--help, --version): printed to `out`,
// with the exit code; nothing when the command line needs the window. Needs no QApplication,
// so that it works without a display.
[[nodiscard]] std::optional<int> AnswerWithoutWindow(const std::vector<std::string>& arguments,
                                                     std::ostream& out);

// Runs kestrix-upgrade with `arguments` (without the program name and the toolkit's own
// options): reads the world, starts the main dialog, shows it, performs the actions and
// returns when the dialog has ended. With --screenshot it answers every message box itself
// (`presenter` is not used), writes the pictures of the visible windows after the actions and
// returns at once: ExitScreenshotFailed when a picture could not be written. The tool's
// standard output, and with --screenshot the actions and message boxes, go to `out`; usage,
// world-file and picture errors go to `err`. ExitUsage, besides bad arguments, when --reader
// names no single reader or, without it, programming or verifying is asked for on the real
// machine with more than one reader (the dialog is then not shown), and when a selection action
// names no entry or is refused (the actions after it do not run; the window stays as it is).
// ExitNoReader when a getinfo, isp or verify action found no reader (`err` says what it found).
// Needs a QApplication.
[[nodiscard]] int RunUpgrade(const std::vector<std::string>& arguments, std::ostream& out,
                             std::ostream& err, MessageBoxPresenter presenter = PresentMessageBox);

}  // namespace kestrix::gui
