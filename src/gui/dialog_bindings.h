#pragma once

#include <functional>

#include "app/upgrade_dialog.h"
#include "gui/qt_window.h"

namespace kestrix::gui {

// Binds the main dialog's buttons, check boxes, combo boxes and keys to the dialog logic. The
// ISP and verify buttons run their command only when `commandAllowed` (if given) agrees.
void BindDialogHandlers(QtWindow& window, app::UpgradeDialog& dialog,
                        std::function<bool()> commandAllowed = {});

}  // namespace kestrix::gui
