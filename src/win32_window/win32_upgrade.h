#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "win32_window/win32_window.h"

namespace kestrix::win32_window {

// Runs kestrix-upgrade.exe with `arguments` (without the program name): the options of
// kestrix-upgrade on Linux (the demo world without --world, --real for this machine's
// readers), its actions after start-up and its exit codes, and kestrix-cli.exe's
// --allow-later-windows beside --real; --screenshot is not offered here (a test takes its
// pictures from the screen). What the real host explains also shows in an error box. Two options
// for tests, not in the usage:
// --check-layout checks both dialogs against their templates once the main dialog is shown
// (see CheckDialogLayout), keeping each on the screen a moment for a picture, then ends with 0
// when everything is where it belongs and 1 when not; --trace-boxes writes each message box's
// icon, caption and text to `out` before showing it.
[[nodiscard]] int RunWin32Upgrade(HINSTANCE instance, std::vector<std::string> arguments,
                                  std::ostream& out, std::ostream& err);

}  // namespace kestrix::win32_window
