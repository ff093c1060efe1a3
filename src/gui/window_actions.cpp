#include "gui/window_actions.h"

#include <QAbstractButton>
#include <QComboBox>

#include "app/dialog_actions.h"
#include "frontend/front_end_options.h"
#include "gui/text_conversion.h"

namespace kestrix::gui {

namespace {

void Click(QtWindow& window, int control) {
    if (auto* button = qobject_cast<QAbstractButton*>(window.MainControl(control))) button->click();
}

WindowActionOutcome Choose(QtWindow& window, int control, const std::string& text) {
    auto* combo = qobject_cast<QComboBox*>(window.MainControl(control));
    if (!combo) return WindowActionOutcome::EntryMissing;
    const int index = combo->findText(ToQt(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) return WindowActionOutcome::EntryMissing;
    combo->setCurrentIndex(index);
    // What the list reports when a person picks an entry.
    Q_EMIT combo->activated(index);
    return WindowActionOutcome::Done;
}

// Presses Enter or Escape as the dialog's keyboard handling would take it.
void PressKey(QtWindow& window, int control) {
    if (control == app::EnterKeyId) {
        window.MainDialog().accept();
    } else {
        window.MainDialog().reject();
    }
}

}  // namespace

WindowActionOutcome RunWindowAction(UpgradeSession& session, const std::string& name) {
    QtWindow& window = session.Window();
    if (name == frontend::ReplugAction) {
        // On the real machine a person replugs the readers; there is nothing to do here.
        if (sim::SimHost* simulation = session.Machine().Simulation()) simulation->Replug();
        return WindowActionOutcome::Done;
    }
    const app::NamedAction named = app::FindDialogAction(name);
    if (!named.action) return WindowActionOutcome::Done;
    const app::DialogAction& action = *named.action;
    switch (action.input) {
        case app::ActionInput::Click:
            Click(window, action.control);
            break;
        case app::ActionInput::Choose:
            return Choose(window, action.control, std::string(named.entry));
        case app::ActionInput::Key:
            PressKey(window, action.control);
            break;
    }
    return WindowActionOutcome::Done;
}

}  // namespace kestrix::gui
