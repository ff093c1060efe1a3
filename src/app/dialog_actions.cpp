/*
 * Looks up rows of DialogActions by command-line name or by control id, scanning in table order
 * and returning the first match.
 */
#include "app/dialog_actions.h"

namespace kestrix::app {

NamedAction FindDialogAction(std::string_view name) {
    for (const DialogAction& action : DialogActions) {
        if (action.input == ActionInput::Choose) {
            // Example: "device=2" matches the "device=" row with entry "2".
            if (name.starts_with(action.name)) return {&action, name.substr(action.name.size())};
        } else if (name == action.name) {
            return {&action, {}};
        }
    }
    return {};
}

const DialogAction* DialogActionOfControl(int control) {
    for (const DialogAction& action : DialogActions)
        if (action.control == control) return &action;
    return nullptr;
}

}  // namespace kestrix::app
