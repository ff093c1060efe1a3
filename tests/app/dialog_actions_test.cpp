// The dialog's action table: each name, control and handler once, and a name finds its row (a
// list choice by its prefix, with the entry's text after it).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/dialog_actions.h"

namespace kestrix::app {
namespace {

TEST(DialogActions, NamesAndControlsAreUnique) {
    std::set<std::string_view> names;
    std::set<int> controls;
    for (const DialogAction& action : DialogActions) {
        EXPECT_TRUE(names.insert(action.name).second) << action.name;
        EXPECT_TRUE(controls.insert(action.control).second) << action.name;
        EXPECT_EQ(DialogActionOfControl(action.control), &action);
        EXPECT_EQ(action.name.ends_with("="), action.input == ActionInput::Choose) << action.name;
    }
}

TEST(DialogActions, FindsTheRowOfAName) {
    struct Case {
        const char* name;
        int control;  // 0: no row
        const char* entry;
    };
    const Case cases[] = {
        {"isp", IspButtonId, ""},
        {"verify", VerifyButtonId, ""},
        {"close", CloseButtonId, ""},
        {"escape", EscapeKeyId, ""},
        {"ms-fw", IspMsFwCheckBoxId, ""},
        {"device=2", DeviceSelListId, "2"},
        {"driver=QXDKPDRV.PDR", DriverSelectListId, "QXDKPDRV.PDR"},
        {"driver=", DriverSelectListId, ""},
        {"replug", 0, ""},  // a front end's action, not the dialog's
        {"ispx", 0, ""},
        {"device", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NamedAction named = FindDialogAction(c.name);
        if (c.control == 0) {
            EXPECT_EQ(named.action, nullptr);
            continue;
        }
        ASSERT_NE(named.action, nullptr);
        EXPECT_EQ(named.action->control, c.control);
        EXPECT_EQ(named.entry, c.entry);
    }
}

TEST(DialogActions, OnlyIspAndVerifyRunCommands) {
    for (const DialogAction& action : DialogActions) {
        const bool command =
            action.handler == &UpgradeDialog::OnIsp || action.handler == &UpgradeDialog::OnVerify;
        EXPECT_EQ(action.effect == ActionEffect::RunsCommand, command) << action.name;
    }
}

}  // namespace
}  // namespace kestrix::app
