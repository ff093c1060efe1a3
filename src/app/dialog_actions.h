#pragma once

#include <array>
#include <string_view>

#include "app/control_ids.h"
#include "app/upgrade_dialog.h"

// The main dialog's actions, once: the name the front ends take on their command lines, the
// control of dialog 102 that carries it and the dialog's handler. kestrix-cli dispatches through
// this table and the desktop window binds its controls through it; another window (Win32) binds
// the same rows to its WM_COMMAND notifications.
namespace kestrix::app {

// How a person gives the action: clicks a button or check box, chooses a list entry (the name
// is then a prefix followed by the entry's text, "device=2"), or presses a key.
enum class ActionInput { Click, Choose, Key };

// What the action does beyond its handler, as far as the front ends care: whether it looks for
// readers (afterwards the table tells whether one was found) and whether it is a command whose
// result (LastRun) the front end reports.
enum class ActionEffect { None, FindsReaders, RunsCommand };

struct DialogAction {
    std::string_view name;     // for Choose, the prefix up to and including "="
    std::string_view caption;  // the control's caption, or the label of its list
    int control;               // in dialog 102; keys carry the dialog manager's IDOK and IDCANCEL
    ActionInput input;
    ActionEffect effect;
    void (UpgradeDialog::*handler)();
};

inline constexpr std::array<DialogAction, 12> DialogActions = {{
    // name, caption, control, input, effect, handler
    {"isp", "WIN9xISP", IspButtonId, ActionInput::Click, ActionEffect::RunsCommand,
     &UpgradeDialog::OnIsp},
    {"verify", "WIN9xVER", VerifyButtonId, ActionInput::Click, ActionEffect::RunsCommand,
     &UpgradeDialog::OnVerify},
    {"getinfo", "GetInfo", GetInfoButtonId, ActionInput::Click, ActionEffect::FindsReaders,
     &UpgradeDialog::OnGetInfo},
    {"userispinfo", "UserISPInfo", UserIspInfoButtonId, ActionInput::Click, ActionEffect::None,
     &UpgradeDialog::OnUserIspInfo},
    {"close", "Close", CloseButtonId, ActionInput::Click, ActionEffect::None,
     &UpgradeDialog::OnCloseButton},
    {"enter", "Enter", EnterKeyId, ActionInput::Key, ActionEffect::None, &UpgradeDialog::OnEnter},
    {"escape", "Escape", EscapeKeyId, ActionInput::Key, ActionEffect::None,
     &UpgradeDialog::OnEscape},
    {"isp-ena", "ISP_Ena", IspEnaCheckBoxId, ActionInput::Click, ActionEffect::None,
     &UpgradeDialog::OnIspEna},
    {"ms-fw", "ISP_MS F/W", IspMsFwCheckBoxId, ActionInput::Click, ActionEffect::None,
     &UpgradeDialog::OnIspMsFw},
    {"self-driver", "SelfDriverSel", SelfDriverSelCheckBoxId, ActionInput::Click,
     ActionEffect::None, &UpgradeDialog::OnSelfDriverSel},
    {"device=", "Device Sel", DeviceSelListId, ActionInput::Choose, ActionEffect::None,
     &UpgradeDialog::OnDeviceSelChange},
    {"driver=", "Driver Select", DriverSelectListId, ActionInput::Choose, ActionEffect::None,
     &UpgradeDialog::OnDriverSelectChange},
}};

// An action as a front end was given it: its row and, for a list choice, the entry's text.
struct NamedAction {
    const DialogAction* action = nullptr;  // null when no row has the name
    std::string_view entry;
};

// The row `name` names: a whole name, or a Choose prefix followed by the entry's text.
[[nodiscard]] NamedAction FindDialogAction(std::string_view name);

// The row bound to `control` (a key's IDOK or IDCANCEL included); null when none is.
[[nodiscard]] const DialogAction* DialogActionOfControl(int control);

// Runs the row's handler on the dialog.
inline void Perform(const DialogAction& action, UpgradeDialog& dialog) {
    (dialog.*action.handler)();
}

}  // namespace kestrix::app
