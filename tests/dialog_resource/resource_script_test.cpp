/*
 * Checks the compiled dialog resources against the layout table the desktop window is built from.
 * The fixture reads the whole compiled resource file before each test. Dialog finds a dialog by id
 * and parses it as a DIALOGEX template. The tests then compare it with DifferencesFromLayout or
 * inspect its controls. When the build defines no resource file, SetUp skips every test.
 * FindsEachKindOfDifference also tests the comparison itself: it spoils one property at a time and
 * requires exactly one reported difference that names it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "dialog_resource/dialog_resource.h"
#include "dialog_resource/template_agreement.h"
#include "gui/dialog_layout.h"

// The resource script of kestrix-upgrade.exe, compiled by the build (KESTRIX_DIALOGS_RES) when a
// resource compiler was found, against the layout table the desktop window is built from.
namespace kestrix::dialog_resource {
namespace {

class ResourceScriptTest : public testing::Test {
  protected:
    // A skip or failed assertion here ends the test before its body runs.
    void SetUp() override {
#ifndef KESTRIX_DIALOGS_RES
        GTEST_SKIP() << "no resource compiler (windres) was found when the build was configured";
#else
        std::ifstream file(KESTRIX_DIALOGS_RES, std::ios::binary);
        ASSERT_TRUE(file) << "cannot read " << KESTRIX_DIALOGS_RES;
        // The file is opened in binary mode so that newline translation cannot alter the resource
        // bytes; reading runs from the iterator to end of file.
        bytes_.assign(std::istreambuf_iterator<char>(file), {});
#endif
    }

    // Failures use EXPECT, not ASSERT, because ASSERT cannot return from a function that yields a
    // value; the caller then goes on with an empty default template, and the failure is still
    // recorded.
    [[nodiscard]] DialogTemplateEx Dialog(int id) const {
        const auto found = FindDialogInResFile(bytes_, id);
        EXPECT_TRUE(found) << "no dialog " << id;
        if (!found) return {};
        const std::optional<DialogTemplateEx> dialog = ParseDialogTemplate(*found);
        EXPECT_TRUE(dialog) << "dialog " << id << " is no DIALOGEX template";
        return dialog.value_or(DialogTemplateEx{});
    }

    std::vector<std::uint8_t> bytes_;
};

TEST_F(ResourceScriptTest, DialogsAgreeWithTheLayoutTable) {
    EXPECT_EQ(DifferencesFromLayout(Dialog(102), gui::MainDialogTemplate()),
              std::vector<std::string>{});
    EXPECT_EQ(DifferencesFromLayout(Dialog(131), gui::StatusDialogTemplate()),
              std::vector<std::string>{});
}

TEST_F(ResourceScriptTest, NoPushButtonIsTheDefault) {
    for (const ItemTemplate& item : Dialog(102).items) {
        if (item.controlClass == ControlClass::Button) {
            // The low four bits of a button style hold the button kind, and kind 1 is the default
            // push button.
            EXPECT_NE(item.style & 0x0F, 0x01u) << "control " << item.id;  // BS_DEFPUSHBUTTON
        }
    }
}

// Each change to the compiled main dialog is found, by the words that name it.
TEST_F(ResourceScriptTest, FindsEachKindOfDifference) {
    // Each case gives a label for failure messages, the change to apply and a phrase that the
    // single reported difference must contain.
    struct Case {
        const char* change;
        std::function<void(DialogTemplateEx&)> apply;
        const char* named;
    };
    // Cases reach controls by index, so they depend on the compiled dialog's control order; the
    // "29 controls" phrase is the 30 checked below, less the one removed.
    const std::vector<Case> cases = {
        {"caption", [](DialogTemplateEx& d) { d.caption += " "; }, "caption"},
        {"size", [](DialogTemplateEx& d) { d.width -= 1; }, "size is 308x255"},
        {"font", [](DialogTemplateEx& d) { d.font->face = "MS UI Gothic"; }, "font"},
        {"system menu", [](DialogTemplateEx& d) { d.style &= ~StyleSysMenu; }, "window styles"},
        {"id", [](DialogTemplateEx& d) { d.items[0].id = 9; }, "id is 9"},
        {"text", [](DialogTemplateEx& d) { d.items[0].text = "Cl0se"; }, "text"},
        {"position", [](DialogTemplateEx& d) { d.items[4].x += 1; }, "rectangle is 62,22"},
        {"visible", [](DialogTemplateEx& d) { d.items[1].style |= StyleVisible; }, "visible"},
        {"edge", [](DialogTemplateEx& d) { d.items[5].exStyle = 0; }, "sunken edge"},
        {"tab stop", [](DialogTemplateEx& d) { d.items[8].style |= StyleTabStop; }, "tab stop"},
        {"alignment", [](DialogTemplateEx& d) { d.items[10].style &= ~0x1Fu; }, "alignment"},
        {"kind", [](DialogTemplateEx& d) { d.items[11].style &= ~0x0Fu; }, "kind"},
        {"count", [](DialogTemplateEx& d) { d.items.pop_back(); }, "29 controls"},
    };
    for (const Case& c : cases) {
        DialogTemplateEx dialog = Dialog(102);
        // Cases index items up to 11, so this count check must pass before any case is applied.
        ASSERT_EQ(dialog.items.size(), 30u);
        // Each case starts from a fresh parse, so changes never pile up from one case to the next.
        c.apply(dialog);
        const std::vector<std::string> differences =
            DifferencesFromLayout(dialog, gui::MainDialogTemplate());
        // Exactly one difference shows that the comparison reports the change alone and nothing
        // around it.
        ASSERT_EQ(differences.size(), 1u) << c.change;
        EXPECT_NE(differences[0].find(c.named), std::string::npos)
            << c.change << ": " << differences[0];
    }
}

}  // namespace
}  // namespace kestrix::dialog_resource
