/*
 * Compares a parsed DIALOGEX template with the layout table and produces one readable line per
 * difference. At the dialog level it checks the caption, size, font face and points, and the
 * window styles. The expected styles come from one of two definitions, chosen by whether the
 * layout's caption is the main dialog's. Controls are paired by position up to the shorter list,
 * and a count mismatch is reported once. Each pair is compared on id, text, rectangle, visibility
 * and sunken edge. KindOf then maps the compiled style bits to the layout's kind and alignment for
 * further checks.
 */
#include "dialog_resource/template_agreement.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace kestrix::dialog_resource {

namespace {

// Button and static types (the low bits of their styles).
constexpr std::uint32_t ButtonTypeMask = 0x0F;
// Only type 0 maps to a push button, so a default push button (type 1) gets no kind.
constexpr std::uint32_t PushButtonType = 0x00;  // BS_PUSHBUTTON; 1 is the default push button
constexpr std::uint32_t AutoCheckBoxType = 0x03;
constexpr std::uint32_t GroupBoxType = 0x07;
constexpr std::uint32_t StaticTypeMask = 0x1F;
constexpr std::uint32_t StaticCentre = 0x01;  // SS_CENTER; SS_RIGHT is 2, SS_LEFT 0
constexpr std::uint32_t StaticRight = 0x02;
constexpr std::uint32_t EditAlignMask = 0x03;  // ES_CENTER 1, ES_RIGHT 2
constexpr const char* ProgressClassName = "msctls_progress32";

// The window styles compared for the dialogs themselves.
constexpr std::uint32_t StyleChecked =
    StylePopup | StyleVisible | StyleCaption | StyleSysMenu | StyleModalFrame;

// Labels a control by the layout's id and caption: index 3, id 1001, "OK" gives control 3 (id 1001
// "OK").
std::string Named(const gui::ControlTemplate& control, std::size_t index) {
    return "control " + std::to_string(index) + " (id " + std::to_string(control.id) + " \"" +
           control.caption + "\")";
}

// Window class names do not depend on letter case (the resource compiler writes them in
// capitals).
bool SameClassName(std::string_view a, std::string_view b) {
    // ranges::equal is false for different lengths. The unsigned char cast keeps tolower defined
    // for bytes above 0x7F.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The layout's kind of a compiled control, with its alignment; empty for a kind the layout
// does not have.
struct CompiledKind {
    gui::ControlKind kind;
    gui::TextAlign align;
};

// Returns empty for button types other than push button, check box or group box, and for static
// types above 2.
std::optional<CompiledKind> KindOf(const ItemTemplate& item) {
    using gui::ControlKind;
    using gui::TextAlign;
    switch (item.controlClass) {
        case ControlClass::Button:
            switch (item.style & ButtonTypeMask) {
                case PushButtonType:
                    return CompiledKind{ControlKind::PushButton, TextAlign::Centre};
                case AutoCheckBoxType:
                    return CompiledKind{ControlKind::CheckBox, TextAlign::Left};
                case GroupBoxType:
                    return CompiledKind{ControlKind::GroupBox, TextAlign::Left};
                default:
                    return std::nullopt;
            }
        case ControlClass::Static: {
            const std::uint32_t type = item.style & StaticTypeMask;
            // The alignment is worked out before the range test: type 2 gives Right, 1 gives
            // Centre, and 0 gives Left.
            const TextAlign align = type == StaticCentre  ? TextAlign::Centre
                                    : type == StaticRight ? TextAlign::Right
                                                          : TextAlign::Left;
            if (type > StaticRight) return std::nullopt;
            return CompiledKind{ControlKind::Static, align};
        }
        case ControlClass::Edit: {
            // Reuses the static constants because the edit alignments share the same values, 1 for
            // centre and 2 for right.
            const std::uint32_t align = item.style & EditAlignMask;
            return CompiledKind{ControlKind::Edit, align == StaticCentre  ? TextAlign::Centre
                                                   : align == StaticRight ? TextAlign::Right
                                                                          : TextAlign::Left};
        }
        case ControlClass::ComboBox:
            return CompiledKind{ControlKind::ComboBox, TextAlign::Left};
        case ControlClass::Named:
            if (SameClassName(item.className, ProgressClassName))
                return CompiledKind{ControlKind::ProgressBar, TextAlign::Left};
            return std::nullopt;
        // List boxes and scroll bars have no layout kind, so they fall through to empty.
        case ControlClass::ListBox:
        case ControlClass::ScrollBar:
            break;
    }
    return std::nullopt;
}

void CompareControl(const ItemTemplate& item, const gui::ControlTemplate& control,
                    std::size_t index, std::vector<std::string>& differences) {
    const std::string name = Named(control, index);
    // Values are compared as formatted text, and a line is added only when they differ.
    const auto differ = [&](const std::string& what, const std::string& compiled,
                            const std::string& layout) {
        if (compiled != layout)
            differences.push_back(name + ": " + what + " is " + compiled + " in the resource, " +
                                  layout + " in the layout");
    };
    differ("id", std::to_string(item.id), std::to_string(control.id));
    differ("text", "\"" + item.text + "\"", "\"" + std::string(control.caption) + "\"");
    // Formats a rectangle as "x,y widthxheight", for example 7,14 50x14.
    const auto rect = [](int x, int y, int width, int height) {
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
               std::to_string(height);
    };
    differ("rectangle", rect(item.x, item.y, item.width, item.height),
           rect(control.x, control.y, control.width, control.height));
    const auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
    differ("visible", yesNo((item.style & StyleVisible) != 0), yesNo(control.visible));
    differ("sunken edge", yesNo((item.exStyle & ExStyleClientEdge) != 0), yesNo(control.sunken));
    const std::optional<CompiledKind> kind = KindOf(item);
    // With no kind, only the common checks above are reported; kind, alignment and tab stop are
    // skipped.
    if (!kind) {
        differences.push_back(name + ": the resource's control is of no kind the layout has");
        return;
    }
    // Kinds are compared and reported as their enum numbers.
    const auto kindNumber = [](gui::ControlKind value) {
        return std::to_string(static_cast<int>(value));
    };
    differ("kind", kindNumber(kind->kind), kindNumber(control.kind));
    const auto alignNumber = [](gui::TextAlign value) {
        return std::to_string(static_cast<int>(value));
    };
    // Alignment and tab stop are compared only for the layout kinds that carry them.
    if (control.kind == gui::ControlKind::Static || control.kind == gui::ControlKind::Edit)
        differ("alignment", alignNumber(kind->align), alignNumber(control.align));
    if (control.kind == gui::ControlKind::PushButton)
        differ("tab stop", yesNo((item.style & StyleTabStop) != 0), yesNo(control.tabStop));
}

}  // namespace

DialogStyles MainDialogStyles() {
    return {StylePopup | StyleVisible | StyleCaption | StyleSysMenu | StyleModalFrame,
            ExStyleAppWindow};
}

DialogStyles StatusDialogStyles() {
    // Leaves out the visible and system-menu bits, and expects no task-bar extended style.
    return {StylePopup | StyleCaption | StyleModalFrame, 0};
}

std::vector<std::string> DifferencesFromLayout(const DialogTemplateEx& compiled,
                                               const gui::DialogTemplate& layout) {
    std::vector<std::string> differences;
    const std::string dialog = std::string("dialog \"") + layout.caption + "\": ";
    if (compiled.caption != layout.caption)
        differences.push_back(dialog + "caption is \"" + compiled.caption + "\"");
    if (compiled.width != layout.width || compiled.height != layout.height) {
        differences.push_back(dialog + "size is " + std::to_string(compiled.width) + "x" +
                              std::to_string(compiled.height) + ", the layout's " +
                              std::to_string(layout.width) + "x" + std::to_string(layout.height));
    }
    // A template without a font block is reported as "not given".
    if (!compiled.font || compiled.font->face != layout.fontFace ||
        compiled.font->points != layout.fontPoints) {
        differences.push_back(
            dialog + "font is " +
            (compiled.font
                 ? "\"" + compiled.font->face + "\" " + std::to_string(compiled.font->points)
                 : std::string("not given")) +
            ", the layout's \"" + layout.fontFace + "\" " + std::to_string(layout.fontPoints));
    }
    // Any layout whose caption is not the main dialog's is judged against the status dialog's
    // styles.
    const bool isMain =
        std::string_view(layout.caption) == std::string_view(gui::MainDialogTemplate().caption);
    const DialogStyles styles = isMain ? MainDialogStyles() : StatusDialogStyles();
    // Only the StyleChecked bits and the app-window extended bit are compared; all other style
    // bits are ignored.
    if ((compiled.style & StyleChecked) != styles.style ||
        (compiled.exStyle & ExStyleAppWindow) != styles.exStyle) {
        differences.push_back(dialog + "window styles differ from the dialog's definition");
    }
    if (compiled.items.size() != layout.controls.size()) {
        differences.push_back(dialog + std::to_string(compiled.items.size()) +
                              " controls in the resource, " +
                              std::to_string(layout.controls.size()) + " in the layout");
    }
    // Pairs are compared up to the shorter list; extra controls on either side appear only in the
    // count line.
    for (std::size_t i = 0; i < compiled.items.size() && i < layout.controls.size(); ++i)
        CompareControl(compiled.items[i], layout.controls[i], i, differences);
    return differences;
}

}  // namespace kestrix::dialog_resource
