/*
 * Connects each control-bound row of the dialog action table to its window control, and Enter and
 * Escape to the actions registered under their key ids, all acting on the same dialog.
 */
#include "gui/dialog_bindings.h"

#include "app/dialog_actions.h"

namespace kestrix::gui {

void BindDialogHandlers(QtWindow& window, app::UpgradeDialog& dialog,
                        std::function<bool()> commandAllowed) {
    // An empty commandAllowed lets every command run.
    const auto allowed = [commandAllowed] { return !commandAllowed || commandAllowed(); };
    // Every row of the dialog's action table: its control, or its key.
    for (const app::DialogAction& action : app::DialogActions) {
        if (action.input == app::ActionInput::Key) continue;
        // Captures the dialog and the table row by reference.
        window.BindControl(action.control, [&dialog, &action, allowed] {
            if (action.effect == app::ActionEffect::RunsCommand && !allowed()) return;
            app::Perform(action, dialog);
        });
    }
    const auto key = [&dialog](int control) {
        const app::DialogAction* action = app::DialogActionOfControl(control);
        return [&dialog, action] { app::Perform(*action, dialog); };
    };
    window.BindKeys(key(app::EnterKeyId), key(app::EscapeKeyId));
}

}  // namespace kestrix::gui
