#pragma once

// The actions a window's command line names, performed in order as clicks and choices: one loop
// for every window front end, each giving one action to its own window.
#include <string>
#include <vector>

#include "app/dialog_actions.h"
#include "frontend/exit_codes.h"
#include "frontend/reader_session.h"

namespace kestrix::frontend {

struct ActionsOutcome {
    std::string stopped;   // why the list ended early; empty when every action ran
    std::string noReader;  // what a getinfo, isp or verify found instead of a reader
};

enum class ActionPerformed { Done, EntryMissing };

// Performs the actions in order until the dialog ends. A selection that names no entry of its
// list, or that the dialog refused with a message box, ends the list there. `perform(action)`
// gives one action to the window as a person would; `session` offers the window (Ended,
// MessageBoxCount, LastMessageBoxText), the machine and the system.
template <typename Session, typename Perform>
[[nodiscard]] ActionsOutcome RunActionList(Session& session,
                                           const std::vector<std::string>& actions,
                                           Perform&& perform) {
    ActionsOutcome result;
    for (const std::string& action : actions) {
        if (session.Window().Ended()) return result;
        const std::size_t boxes = session.Window().MessageBoxCount();
        const ActionPerformed performed = perform(action);
        const app::NamedAction named = app::FindDialogAction(action);
        if (result.noReader.empty() && named.action &&
            named.action->effect != app::ActionEffect::None) {
            const std::string problem = NoReaderProblem(session.Machine(), session.System());
            if (!problem.empty()) result.noReader = action + ": " + problem;
        }
        if (performed == ActionPerformed::EntryMissing) {
            result.stopped = action + ": no " + std::string(named.action->caption) + " entry \"" +
                             std::string(named.entry) + "\"; the actions after it were not run\n";
            return result;
        }
        // The dialog refuses a Device Sel choice with a message box and keeps its device.
        if (named.action && named.action->control == app::DeviceSelListId &&
            session.Window().MessageBoxCount() != boxes) {
            result.stopped = action + ": the dialog refused the Device Sel choice: \"" +
                             session.Window().LastMessageBoxText() +
                             "\"; the actions after it were not run\n";
            return result;
        }
    }
    return result;
}

// A list that stopped early is a usage error; one that found no reader says so.
[[nodiscard]] inline int ExitCodeOf(const ActionsOutcome& outcome) {
    if (!outcome.stopped.empty()) return ExitUsage;
    return outcome.noReader.empty() ? ExitOk : ExitNoReader;
}

}  // namespace kestrix::frontend
