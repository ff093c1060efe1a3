#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "dialog_resource/dialog_resource.h"

namespace kestrix::dialog_resource {
namespace {

// A DIALOGEX template with one push button, laid out by hand.
constexpr std::array<std::uint8_t, 78> OneButtonDialog = {
    0x01, 0x00,              // dlgVer 1
    0xFF, 0xFF,              // signature
    0x00, 0x00, 0x00, 0x00,  // help id
    0x00, 0x00, 0x04, 0x00,  // exStyle WS_EX_APPWINDOW
    0xC0, 0x00, 0xC8, 0x90,  // style: pop-up, visible, caption, system menu, modal frame, font
    0x01, 0x00,              // one control
    0x00, 0x00, 0x00, 0x00,  // x 0, y 0
    0x14, 0x00, 0x0A, 0x00,  // 20 x 10 dialog units
    0x00, 0x00,              // no menu
    0x00, 0x00,              // the dialog class
    'K', 0x00, 0x00, 0x00,   // caption "K"
    0x0A, 0x00,              // 10 points
    0x90, 0x01,              // weight 400
    0x00,                    // not italic
    0x80,                    // character set 0x80
    'A', 0x00, 0x00, 0x00,   // face "A"
    // the control, at a 4-byte boundary (offset 44)
    0x00, 0x00, 0x00, 0x00,  // help id
    0x00, 0x02, 0x00, 0x00,  // exStyle WS_EX_CLIENTEDGE
    0x00, 0x00, 0x01, 0x50,  // style: child, visible, tab stop, push button
    0x02, 0x00, 0x03, 0x00,  // x 2, y 3
    0x04, 0x00, 0xFB, 0xFF,  // width 4, height -5 (signed)
    0x08, 0x00, 0x00, 0x00,  // id 8
    0xFF, 0xFF, 0x80, 0x00,  // class: number 0x80, a button
    'C', 0x00, 0x00, 0x00,   // text "C"
    0x00, 0x00,              // no creation data
};

TEST(DialogTemplateTest, ReadsEveryField) {
    const std::optional<DialogTemplateEx> dialog = ParseDialogTemplate(OneButtonDialog);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->style, 0x90C800C0u);
    EXPECT_EQ(dialog->exStyle, ExStyleAppWindow);
    EXPECT_EQ(dialog->width, 20);
    EXPECT_EQ(dialog->height, 10);
    EXPECT_EQ(dialog->caption, "K");
    ASSERT_TRUE(dialog->font);
    EXPECT_EQ(dialog->font->points, 10);
    EXPECT_EQ(dialog->font->weight, 400);
    EXPECT_FALSE(dialog->font->italic);
    EXPECT_EQ(dialog->font->charset, 0x80);
    EXPECT_EQ(dialog->font->face, "A");
    ASSERT_EQ(dialog->items.size(), 1u);
    const ItemTemplate& button = dialog->items[0];
    EXPECT_EQ(button.exStyle, ExStyleClientEdge);
    EXPECT_EQ(button.style, 0x50010000u);
    EXPECT_EQ(button.x, 2);
    EXPECT_EQ(button.y, 3);
    EXPECT_EQ(button.width, 4);
    EXPECT_EQ(button.height, -5);
    EXPECT_EQ(button.id, 8);
    EXPECT_EQ(button.controlClass, ControlClass::Button);
    EXPECT_EQ(button.text, "C");
}

TEST(DialogTemplateTest, RefusesEveryCutTemplate) {
    for (std::size_t length = 0; length < OneButtonDialog.size(); ++length) {
        EXPECT_FALSE(ParseDialogTemplate(std::span(OneButtonDialog).first(length)))
            << "cut at " << length;
    }
}

TEST(DialogTemplateTest, RefusesAnOldDialogTemplate) {
    std::array<std::uint8_t, 78> old = OneButtonDialog;
    old[2] = 0x00;  // an old DIALOG template starts with its style, not the signature
    old[3] = 0x00;
    EXPECT_FALSE(ParseDialogTemplate(old));
}

TEST(DialogTemplateTest, ReadsNonAsciiText) {
    // Caption "ＭＳ" (U+FF2D U+FF33) and a character past the 16-bit range (U+1F600).
    std::array<std::uint8_t, 40> dialog = {
        0x01, 0x00, 0xFF, 0xFF, 0,    0,    0,    0,     // version, signature, help id
        0,    0,    0,    0,    0x00, 0x00, 0x00, 0x80,  // exStyle 0; style WS_POPUP, no font
        0x00, 0x00,                                      // no controls
        0,    0,    0,    0,    0x01, 0x00, 0x01, 0x00,  // 0,0 1x1
        0x00, 0x00, 0x00, 0x00,                          // no menu, the dialog class
        0x2D, 0xFF, 0x33, 0xFF,                          // U+FF2D U+FF33
        0x3D, 0xD8, 0x00, 0xDE,                          // U+1F600 as a surrogate pair
        0x00, 0x00,                                      // end of caption
    };
    const std::optional<DialogTemplateEx> parsed = ParseDialogTemplate(dialog);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->caption, "\xEF\xBC\xAD\xEF\xBC\xB3\xF0\x9F\x98\x80");
    EXPECT_FALSE(parsed->font);
}

}  // namespace
}  // namespace kestrix::dialog_resource
