#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Extended dialog templates (DIALOGEX) as the resource compiler writes them into a program
// or a .res file, read field by field. kestrix-upgrade.exe reads its own templates with this
// to check where its controls landed; the tests read the compiled resource script with it to
// compare it with the desktop window's layout table.
namespace kestrix::dialog_resource {

// Window style bits the checks look at (their values in the window system's headers).
inline constexpr std::uint32_t StyleVisible = 0x10000000;       // WS_VISIBLE
inline constexpr std::uint32_t StyleTabStop = 0x00010000;       // WS_TABSTOP
inline constexpr std::uint32_t StyleBorder = 0x00800000;        // WS_BORDER
inline constexpr std::uint32_t StyleSysMenu = 0x00080000;       // WS_SYSMENU
inline constexpr std::uint32_t StyleCaption = 0x00C00000;       // WS_CAPTION
inline constexpr std::uint32_t StylePopup = 0x80000000;         // WS_POPUP
inline constexpr std::uint32_t StyleModalFrame = 0x00000080;    // DS_MODALFRAME
inline constexpr std::uint32_t StyleSetFont = 0x00000040;       // DS_SETFONT
inline constexpr std::uint32_t StyleVScroll = 0x00200000;       // WS_VSCROLL
inline constexpr std::uint32_t ExStyleClientEdge = 0x00000200;  // WS_EX_CLIENTEDGE
inline constexpr std::uint32_t ExStyleStaticEdge = 0x00020000;  // WS_EX_STATICEDGE
inline constexpr std::uint32_t ExStyleAppWindow = 0x00040000;   // WS_EX_APPWINDOW

// The predefined window classes a template names by number.
enum class ControlClass { Button, Edit, Static, ListBox, ScrollBar, ComboBox, Named };

struct ItemTemplate {
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int id = -1;  // -1 for controls nothing addresses
    ControlClass controlClass = ControlClass::Named;
    std::string className;  // for Named: the class name, UTF-8
    std::string text;       // the initial text, UTF-8 (empty when given by number)
};

struct FontTemplate {
    int points = 0;
    int weight = 0;
    bool italic = false;
    int charset = 0;
    std::string face;  // UTF-8
};

struct DialogTemplateEx {
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string caption;  // UTF-8
    std::optional<FontTemplate> font;
    std::vector<ItemTemplate> items;  // in template order
};

// Reads one DIALOGEX template; empty when the bytes are not one (an old DIALOG template
// included) or end before it does.
[[nodiscard]] std::optional<DialogTemplateEx> ParseDialogTemplate(
    std::span<const std::uint8_t> bytes);

// The bytes of the dialog resource numbered `id` in a compiled resource file (.res); empty
// when it holds none.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> FindDialogInResFile(
    std::span<const std::uint8_t> resFile, int id);

}  // namespace kestrix::dialog_resource
