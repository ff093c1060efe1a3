/*
 * Compares a live dialog window with the DIALOGEX template it was built from and with a layout
 * table, writing one line per finding to a stream and counting checks and mismatches.
 * CheckDialogLayout loads its own copy of the template from the module's resources. It first lets
 * DifferencesFromLayout compare the template with the table, then reads the dialog's base units
 * and font. It then walks the child windows in z-order, pairing each with the template item at the
 * same index. Expected rectangles come from MapDialogRect on the dialog itself, so they use the
 * font the dialog really got. The working progress bar, which the walk leaves out, is checked on
 * its own against its placeholder.
 */
#include "win32_window/layout_check.h"

#include <string>
#include <vector>

#include "dialog_resource/dialog_resource.h"
#include "dialog_resource/template_agreement.h"

namespace kestrix::win32_window {

namespace {

// Formats as "(left,top,right,bottom)", for example "(10,20,110,43)".
std::string RectText(const RECT& rect) {
    return "(" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom) + ")";
}

// Exact equality of all four edges with no tolerance, so a one-pixel shift counts as a mismatch.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Where the dialog manager puts a control: its position and its size, each mapped on its own.
RECT MappedRect(HWND dialog, const dialog_resource::ItemTemplate& item) {
    // Mapping origin and extent separately keeps the rounding the dialog manager applies to each.
    // The sum of two rounded values can differ from the rounded sum: with a horizontal base unit
    // of 7, x=7 and width=7 map to 12 and 12, so right is 24, while mapping a right edge of 14
    // directly gives 25.
    RECT position{item.x, item.y, 0, 0};
    RECT size{0, 0, item.width, item.height};
    MapDialogRect(dialog, &position);
    MapDialogRect(dialog, &size);
    // The right and bottom edges are the mapped origin plus the mapped extent, not a mapped far
    // corner.
    return {position.left, position.top, position.left + size.right, position.top + size.bottom};
}

RECT ClientRectOf(HWND dialog, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // Turns the screen rectangle into the dialog's client coordinates; RECT's two corners are
    // passed as two POINTs, which its layout allows.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::optional<dialog_resource::DialogTemplateEx> OwnTemplate(HINSTANCE instance, int id) {
    // Looks the template up by numeric id among the standard dialog resources (RT_DIALOG is type
    // 5); with no such resource the caller reports a mismatch and checks nothing.
    const HRSRC resource = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
    if (!resource) return std::nullopt;
    const HGLOBAL loaded = LoadResource(instance, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return std::nullopt;
    // The span covers exactly SizeofResource bytes of the locked resource, and whatever
    // ParseDialogTemplate returns becomes the result.
    return dialog_resource::ParseDialogTemplate(
        std::span(static_cast<const std::uint8_t*>(data), SizeofResource(instance, resource)));
}

// The child windows in creation order (the dialog manager creates them in template order,
// each below the one before), without the working progress bar laid over the placeholder.
std::vector<HWND> Controls(HWND dialog) {
    std::vector<HWND> controls;
    // GW_CHILD gives the topmost child and GW_HWNDNEXT each one below it; the order matters
    // because CheckDialogLayout pairs the i-th window with the i-th template item.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // StatusProc raises the working bar to the top of the z-order, so without this skip it
        // would come first and shift every pairing by one.
        if (GetDlgCtrlID(child) != gui::WorkingProgressBarId) controls.push_back(child);
    }
    return controls;
}

std::string FontText(HWND dialog) {
    // WM_GETFONT gives null when the dialog uses the system font; that case prints "none".
    const auto font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    LOGFONTA requested{};
    if (!font || !GetObjectA(font, sizeof requested, &requested)) return "none";
    const HDC context = GetDC(dialog);
    // Only a font selected into a device context reveals the face GDI actually matched and its
    // metrics; the previous object is put back before the context is released.
    const HGDIOBJ old = SelectObject(context, font);
    char face[LF_FACESIZE] = {};
    GetTextFaceA(context, sizeof face, face);
    TEXTMETRICA metrics{};
    GetTextMetricsA(context, &metrics);
    SelectObject(context, old);
    ReleaseDC(dialog, context);
    // "requested" is the logical font's face and height, "used" the face after font matching; they
    // differ when the requested face is not installed.
    return std::string("requested=\"") + requested.lfFaceName +
           "\" height=" + std::to_string(requested.lfHeight) + " used=\"" + face +
           "\" average_width=" + std::to_string(metrics.tmAveCharWidth) +
           " line_height=" + std::to_string(metrics.tmHeight);
}

}  // namespace

LayoutCheckResult CheckDialogLayout(HWND dialog, HINSTANCE instance, int templateId,
                                    const gui::DialogTemplate& layout, std::ostream& out) {
    LayoutCheckResult result;
    const std::string name = "dialog=" + std::to_string(templateId);
    const std::optional<dialog_resource::DialogTemplateEx> compiled =
        OwnTemplate(instance, templateId);
    // Without a window or a template there is nothing to compare: one mismatch, no controls
    // checked.
    if (!dialog || !compiled) {
        out << "LAYOUT " << name << " MISMATCH: no window or no DIALOGEX template\n";
        ++result.mismatches;
        return result;
    }
    // Each difference between template and table costs one mismatch, before any window is looked
    // at.
    for (const std::string& difference :
         dialog_resource::DifferencesFromLayout(*compiled, layout)) {
        out << "TEMPLATE " << name << " MISMATCH: " << difference << "\n";
        ++result.mismatches;
    }
    // Mapping 4 by 8 dialog units yields exactly the horizontal and vertical base units in pixels,
    // since MapDialogRect scales x by base/4 and y by base/8.
    RECT units{0, 0, 4, 8};
    MapDialogRect(dialog, &units);
    POINT origin{0, 0};
    // The client origin on the screen is printed so a picture of the screen can be matched with
    // the client coordinates in the CONTROL lines.
    ClientToScreen(dialog, &origin);
    out << "LAYOUT " << name << " base_units=(" << units.right << "," << units.bottom
        << ") client_origin_screen=(" << origin.x << "," << origin.y << ") font "
        << FontText(dialog) << "\n";
    // Only the face name is compared with the template's. A template without a font entry, or a
    // dialog without a font, counts as one mismatch.
    LOGFONTA requested{};
    const auto font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    if (!font || !GetObjectA(font, sizeof requested, &requested) || !compiled->font ||
        compiled->font->face != requested.lfFaceName) {
        out << "LAYOUT " << name << " MISMATCH: the dialog's font is not the template's\n";
        ++result.mismatches;
    }

    const std::vector<HWND> controls = Controls(dialog);
    // A count difference costs one mismatch. The loop below still pairs the common prefix, so one
    // missing or extra window also mismatches every later pair.
    if (controls.size() != compiled->items.size()) {
        out << "LAYOUT " << name << " MISMATCH: " << controls.size() << " control windows, "
            << compiled->items.size() << " in the template\n";
        ++result.mismatches;
    }
    for (std::size_t i = 0; i < controls.size() && i < compiled->items.size(); ++i) {
        const dialog_resource::ItemTemplate& item = compiled->items[i];
        const HWND control = controls[i];
        const RECT expected = MappedRect(dialog, item);
        RECT actual = ClientRectOf(dialog, control);
        char className[32] = {};
        GetClassNameA(control, className, sizeof className);
        const bool combo = lstrcmpiA(className, "ComboBox") == 0;
        std::string comboNote;
        if (combo) {
            // A combo box's template height is the extent of its dropped list, which the
            // window system fits to its items; the closed box is as high as its font. Its
            // position and width are compared, its height is shown.
            RECT dropped{};
            SendMessageA(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
            comboNote = " closed_height=" + std::to_string(actual.bottom - actual.top) +
                        " dropped=" + RectText(dropped);
            // Copying the expected bottom into actual makes the rectangle comparison cover only
            // left, top and right of a combo box.
            actual.bottom = expected.bottom;
        }
        const int id = GetDlgCtrlID(control);
        // A template id of -1 is accepted when the window reports 0xFFFF, the same value in 16
        // bits.
        const bool sameId = id == item.id || (item.id == -1 && id == 0xFFFF);
        // Uses the control's own WS_VISIBLE bit, not whether it is on the screen, so the result
        // does not depend on whether the dialog itself is shown.
        const bool visible = (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0;
        const bool templateVisible = (item.style & dialog_resource::StyleVisible) != 0;
        const bool ok = sameId && visible == templateVisible && SameRect(expected, actual);
        RECT screen{};
        // Screen coordinates are printed only, never compared.
        GetWindowRect(control, &screen);
        out << "CONTROL " << name << " index=" << i << " id=" << item.id << " class=" << className
            << " template=(" << item.x << "," << item.y << "," << item.width << "," << item.height
            << ") expected=" << RectText(expected) << " actual=" << RectText(actual)
            << " screen=" << RectText(screen) << comboNote << " visible=" << (visible ? 1 : 0)
            << (ok ? " ok" : " MISMATCH") << "\n";
        ++result.checked;
        if (!ok) ++result.mismatches;
    }

    // When the dialog has no working bar, this block adds nothing to either count.
    if (const HWND bar = GetDlgItem(dialog, gui::WorkingProgressBarId)) {
        const RECT placeholder =
            ClientRectOf(dialog, GetDlgItem(dialog, gui::ProgressPlaceholderId));
        const RECT working = ClientRectOf(dialog, bar);
        // StatusProc placed the bar on the placeholder's client rectangle, so any difference means
        // something moved or resized one of them afterwards.
        const bool ok = SameRect(placeholder, working);
        out << "CONTROL " << name << " id=" << gui::WorkingProgressBarId
            << " working_bar=" << RectText(working) << " placeholder=" << RectText(placeholder)
            << (ok ? " ok" : " MISMATCH") << "\n";
        ++result.checked;
        if (!ok) ++result.mismatches;
    }
    return result;
}

}  // namespace kestrix::win32_window
