#pragma once

#include <string>
#include <vector>

#include "dialog_resource/dialog_resource.h"
#include "gui/dialog_layout.h"

namespace kestrix::dialog_resource {

// How a compiled dialog template differs from the layout table the desktop window is built
// from: caption, size, font, and per control (in template order) its id, kind, text, position,
// size, visibility, alignment, sunken edge and tab stop; also the window styles the two
// dialogs are defined with. One line per difference, empty when they agree.
[[nodiscard]] std::vector<std::string> DifferencesFromLayout(const DialogTemplateEx& compiled,
                                                             const gui::DialogTemplate& layout);

// The window styles each dialog is defined with (all of them set, none of the others listed
// in StyleChecked): 102 a visible pop-up with caption, system menu and modal frame and its own
// task-bar button; 131 a pop-up with caption and modal frame, hidden, without system menu.
struct DialogStyles {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
};
[[nodiscard]] DialogStyles MainDialogStyles();
[[nodiscard]] DialogStyles StatusDialogStyles();

}  // namespace kestrix::dialog_resource
