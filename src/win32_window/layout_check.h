#pragma once

#include <ostream>

#include "gui/dialog_layout.h"
#include "win32_window/win32_window.h"

namespace kestrix::win32_window {

struct LayoutCheckResult {
    int checked = 0;     // controls compared
    int mismatches = 0;  // controls, fonts or template fields that differ
};

// Checks a dialog window the dialog manager made from template `templateId` of the program's
// resources: the template against the layout table `layout` (ids, kinds, texts, dialog units,
// styles, font), then every control window against its template entry. Position and size are
// each mapped from dialog units with MapDialogRect, as the dialog manager places controls, and
// compared with where the control is (GetWindowRect, in the dialog's client coordinates); of a
// combo box, whose template height is its dropped list's, position and width. The status dialog's
// working progress bar must lie exactly over its placeholder. Writes one line per control and per
// difference to `out` (with screen rectangles, for a test that clicks or draws them).
[[nodiscard]] LayoutCheckResult CheckDialogLayout(HWND dialog, HINSTANCE instance, int templateId,
                                                  const gui::DialogTemplate& layout,
                                                  std::ostream& out);

}  // namespace kestrix::win32_window
