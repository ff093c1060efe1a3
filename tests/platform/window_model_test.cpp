#include "platform/window_model.h"

#include <gtest/gtest.h>

namespace kestrix::platform {
namespace {

TEST(WindowModel, SortedComboKeepsSelectionOnItsEntry) {
    WindowModel window;
    window.ComboAddString(1027, "ZN_URDR.PDR");
    window.ComboSetCurSel(1027, 0);
    window.ComboAddString(1027, "QXDKPDRV.PDR");
    // The expected order is not byte order, since 'Q' and 'Z' sort before 'q' by byte value.
    // Sorting ignores case here: "qx2" comes before "qxd".
    window.ComboAddString(1027, "qx20disk.pdr");

    EXPECT_EQ(window.ComboState(1027).entries,
              (std::vector<std::string>{"qx20disk.pdr", "QXDKPDRV.PDR", "ZN_URDR.PDR"}));
    // Index 0 was chosen when "ZN_URDR.PDR" was the only entry; after two inserts ahead of it, the
    // selection still names that string.
    EXPECT_EQ(window.ComboGetSelectedText(1027, 19), "ZN_URDR.PDR");
    // The second argument caps the length of the returned text: 4 gives "ZN_U", while 19 covers
    // the 11-character name.
    EXPECT_EQ(window.ComboGetSelectedText(1027, 4), "ZN_U");
}

TEST(WindowModel, SelectingOutsideTheListClearsTheSelection) {
    WindowModel window;
    // Index 0 of an empty combo is outside the list, so nothing is selected and the text is "".
    window.ComboSetCurSel(1030, 0);
    EXPECT_EQ(window.ComboGetSelectedText(1030, 19), "");
    // ChooseComboEntry fails for a string not yet in the list and succeeds once it is added.
    EXPECT_FALSE(window.ChooseComboEntry(1030, "1"));
    window.ComboAddString(1030, "1");
    EXPECT_TRUE(window.ChooseComboEntry(1030, "1"));
    EXPECT_EQ(window.ComboGetSelectedText(1030, 19), "1");
}

TEST(WindowModel, ProgressStepsAndStartsOverPastTheEnd) {
    WindowModel window;
    window.CreateStatusDialog();
    window.SetProgressRange(0, 15);
    window.SetProgressStep(5);
    std::vector<int> positions;
    for (int i = 0; i < 4; ++i) {
        window.StepProgress();
        // Each StepProgress appends an event, so the newest event carries the position after the
        // step.
        positions.push_back(window.Events().back().position);
    }
    // With range 0 to 15 and step 5, the positions go 5, 10, 15; the next step passes 15 and
    // starts over at 0.
    EXPECT_EQ(positions, (std::vector<int>{5, 10, 15, 0}));
}

TEST(WindowModel, StatusTextsGoToTheNewestStatusDialog) {
    WindowModel window;
    window.CreateStatusDialog();
    window.ShowWindow(StatusDialogId, true);
    window.SetItemText(StatusDialogId, 1014, "first");
    window.ShowWindow(StatusDialogId, false);
    // A second CreateStatusDialog adds a new dialog, and StatusDialogId now reaches it rather than
    // the hidden first one.
    window.CreateStatusDialog();
    window.SetItemText(StatusDialogId, 1014, "second");

    ASSERT_EQ(window.StatusDialogs().size(), 2u);
    EXPECT_FALSE(window.StatusDialogs()[0].visible);
    EXPECT_EQ(window.StatusDialogs()[0].texts.at(1014), "first");
    EXPECT_EQ(window.StatusDialogs()[1].texts.at(1014), "second");

    // Forgetting the history keeps the newest dialog, which later operations still reach.
    window.ClearHistory();
    EXPECT_TRUE(window.Events().empty());
    ASSERT_EQ(window.StatusDialogs().size(), 1u);
    EXPECT_EQ(window.GetItemText(StatusDialogId, 1014), "second");
    window.SetItemText(StatusDialogId, 1014, "third");
    EXPECT_EQ(window.StatusDialogs()[0].texts.at(1014), "third");
}

}  // namespace
}  // namespace kestrix::platform
