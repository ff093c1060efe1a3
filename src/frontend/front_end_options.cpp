/*
 * Checks action names against the dialog's action table plus replug, tells whether any named
 * action runs a command, and parses the lock timeout value.
 */
#include "frontend/front_end_options.h"

#include "app/dialog_actions.h"

namespace kestrix::frontend {

const char* const ActionHelp =
    "actions, run in order after start-up:\n"
    "  isp verify getinfo userispinfo           press that button\n"
    "  close enter escape                       press that button or key\n"
    "  isp-ena ms-fw self-driver                 click that check box\n"
    "  replug                                    unplug the readers and plug them in again\n"
    "  device=TEXT                               choose that Device Sel entry\n"
    "  driver=NAME                               choose that Driver Select entry\n";

bool IsKnownAction(std::string_view action) {
    return action == ReplugAction || app::FindDialogAction(action).action != nullptr;
}

// Names missing from the table are skipped; the first one whose effect runs a command decides.
bool HasCommandAction(const std::vector<std::string>& actions) {
    for (const std::string& name : actions) {
        const app::DialogAction* action = app::FindDialogAction(name).action;
        if (action && action->effect == app::ActionEffect::RunsCommand) return true;
    }
    return false;
}

// Allowing at most five digits keeps stol far from overflow before the 86400 cap. "90" gives 90000
// ms, "99999" passes the digit check but fails the cap, and "-1", "1.5" or "000030" (six
// characters) are rejected before conversion.
std::optional<std::chrono::milliseconds> ParseLockTimeout(const std::string& text) {
    constexpr long MaxSeconds = 86400;
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long seconds = std::stol(text);
    if (seconds > MaxSeconds) return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace kestrix::frontend
