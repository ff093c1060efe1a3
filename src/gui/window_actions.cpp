#include "gui/window_actions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <array>
#include <string_view>

#include "app/control_ids.h"
#include "gui/text_conversion.h"

namespace kestrix::gui {

namespace {

struct ClickAction {
    std::string_view action;
    int control;
};

constexpr std::array ClickActions = {
    ClickAction{"isp", app::IspButtonId},
    ClickAction{"verify", app::VerifyButtonId},
    ClickAction{"getinfo", app::GetInfoButtonId},
    ClickAction{"userispinfo", app::UserIspInfoButtonId},
    ClickAction{"close", app::CloseButtonId},
    ClickAction{"isp-ena", app::IspEnaCheckBoxId},
    ClickAction{"ms-fw", app::IspMsFwCheckBoxId},
    ClickAction{"self-driver", app::SelfDriverSelCheckBoxId},
};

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

}  // namespace

WindowActionOutcome RunWindowAction(UpgradeSession& session, const std::string& action) {
    QtWindow& window = session.Window();
    for (const ClickAction& click : ClickActions) {
        if (action == click.action) {
            Click(window, click.control);
            return WindowActionOutcome::Done;
        }
    }
    if (action == "enter") {
        window.MainDialog().accept();
    } else if (action == "escape") {
        window.MainDialog().reject();
    } else if (action == "replug") {
        // On the real machine a person replugs the readers; there is nothing to do here.
        if (sim::SimHost* simulation = session.Machine().Simulation()) simulation->Replug();
    } else if (action.starts_with("device=")) {
        return Choose(window, app::DeviceSelListId, action.substr(7));
    } else if (action.starts_with("driver=")) {
        return Choose(window, app::DriverSelectListId, action.substr(7));
    }
    return WindowActionOutcome::Done;
}

}  // namespace kestrix::gui
