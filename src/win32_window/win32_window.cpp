/*
 * Runs the main dialog modally from its resource template and a modeless status dialog beside it,
 * routing control commands to handlers bound by control id. Run stores the two callbacks, and
 * DialogBoxParamA passes the object through WM_INITDIALOG into DWLP_USER. MainProc forwards every
 * later message to OnMainMessage. Handlers run through Dispatch, which refuses to nest and throws
 * away input queued while a handler ran. Click, Choose and PressKey send the same WM_COMMAND a
 * person's input would. EndDialog records the result once in ended_, which Run returns in
 * preference to the dialog's own result.
 */
#include "win32_window/win32_window.h"

#include <commctrl.h>

#include <vector>

#include "app/control_ids.h"
#include "gui/dialog_layout.h"

namespace kestrix::win32_window {

namespace {

constexpr int IconResourceId = 128;
// Posted from WM_INITDIALOG; handled once the modal loop runs and the dialog is shown.
constexpr UINT DialogShownMessage = WM_APP + 1;

// None, and any value outside the listed cases, gives no icon style.
UINT IconStyle(platform::MessageIcon icon) {
    switch (icon) {
        case platform::MessageIcon::Error:
            return MB_ICONERROR;
        case platform::MessageIcon::Information:
            return MB_ICONINFORMATION;
        case platform::MessageIcon::None:
            break;
    }
    return 0;
}

std::string WindowText(HWND window) {
    if (!window) return {};
    const int length = GetWindowTextLengthA(window);
    // One extra byte for the terminator; a copy of zero or fewer characters, as for an empty or
    // vanished window, gives an empty string.
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(window, text.data(), length + 1);
    return std::string(text.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

std::string ComboEntry(HWND combo, int index) {
    // An index outside the list makes CB_GETLBTEXTLEN return CB_ERR, and the entry is then empty.
    const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return {};
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT copied = SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(text.data()));
    return std::string(text.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

// Clicks and keys that arrived while a handler ran go nowhere. The thread has no other
// windows than the dialogs and their message boxes.
void DiscardQueuedInput() {
    MSG message;
    // Keyboard, client-area mouse and non-client mouse messages are removed with empty loop
    // bodies; paint, timer and posted messages stay queued.
    while (PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageA(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    while (PeekMessageA(&message, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
    }
}

}  // namespace

void PresentMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       platform::MessageIcon icon) {
    MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | IconStyle(icon));
}

Win32Window::Win32Window(HINSTANCE instance, MessageBoxPresenter presenter)
    : instance_(instance), presenter_(std::move(presenter)) {
    // The progress bar class must be registered before StatusProc creates the working bar.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    icon_ = LoadIconA(instance_, MAKEINTRESOURCEA(IconResourceId));
}

Win32Window::~Win32Window() {
    // The main dialog ends with its modal loop; only a status dialog still alive needs destroying
    // here.
    if (status_) DestroyWindow(status_);
}

void Win32Window::BindControl(int controlId, std::function<void()> handler) {
    handlers_[controlId] = std::move(handler);
}

platform::DialogResult Win32Window::Run(const std::function<void()>& onInit,
                                        const std::function<void()>& onShown) {
    // The pointers refer to the caller's functions and are valid only while DialogBoxParamA runs,
    // so they are cleared afterwards.
    onInit_ = &onInit;
    onShown_ = &onShown;
    // The main dialog has no owner; `this` travels as the init parameter and is read back in
    // MainProc.
    const INT_PTR result = DialogBoxParamA(instance_, MAKEINTRESOURCEA(platform::MainDialogId),
                                           nullptr, MainProc, reinterpret_cast<LPARAM>(this));
    onInit_ = nullptr;
    onShown_ = nullptr;
    if (status_) {
        DestroyWindow(status_);
        status_ = nullptr;
    }
    main_ = nullptr;
    // A result given to EndDialog wins; otherwise only IDOK counts as Ok, and closing the dialog
    // any other way counts as Cancel.
    if (ended_) return *ended_;
    return result == IDOK ? platform::DialogResult::Ok : platform::DialogResult::Cancel;
}

INT_PTR CALLBACK Win32Window::MainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Messages arriving before WM_INITDIALOG find no pointer in DWLP_USER and get FALSE.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        auto* self = reinterpret_cast<Win32Window*>(lParam);
        self->main_ = dialog;
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(dialog, DWLP_USER));
    return self ? self->OnMainMessage(message, wParam, lParam) : FALSE;
}

INT_PTR Win32Window::OnMainMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // If start ended the dialog, FALSE is returned and neither the icon nor the shown
            // message is set up.
            if (onInit_ && *onInit_) Dispatch(*onInit_);
            if (ended_) return FALSE;
            SendMessageA(main_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
            SendMessageA(main_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
            // Posted rather than called so onShown runs from the modal loop once the dialog is on
            // the screen.
            PostMessageA(main_, DialogShownMessage, 0, 0);
            return TRUE;
        case DialogShownMessage:
            Repaint(main_);
            // Not a handler itself: what it does goes to the handlers one by one.
            if (onShown_ && *onShown_ && !ended_) (*onShown_)();
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_PAINT:
            // Returning FALSE lets the dialog paint normally whenever it is not minimised.
            return OnPaint() ? TRUE : FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(icon_);
        default:
            return FALSE;
    }
}

void Win32Window::OnCommand(int controlId, int notification) {
    const auto handler = handlers_.find(controlId);
    if (handler == handlers_.end()) return;
    const HWND control = GetDlgItem(main_, controlId);
    char className[32] = {};
    // With no such control className stays empty, so the command is treated as a button's.
    if (control) GetClassNameA(control, className, sizeof className);
    const bool combo = lstrcmpiA(className, "ComboBox") == 0;
    // Keys (IDOK, IDCANCEL) come as plain commands; buttons as clicks; lists as selections.
    if (combo ? notification != CBN_SELCHANGE : notification != BN_CLICKED) return;
    // Dispatch refuses while another handler runs. An automatic check box has already toggled
    // itself, so it is toggled back to the mark the flag still matches.
    if (!Dispatch(handler->second) && control && !combo) {
        // A check box whose click was not handled keeps its old mark, so mark and flag agree.
        const LRESULT state = SendMessageA(control, BM_GETCHECK, 0, 0);
        if ((GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX)
            SendMessageA(control, BM_SETCHECK, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED,
                         0);
    }
}

bool Win32Window::OnPaint() {
    if (!IsIconic(main_)) return false;
    // Minimised: the icon, centred in the client area.
    PAINTSTRUCT paint;
    const HDC context = BeginPaint(main_, &paint);
    SendMessageA(main_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
    RECT client;
    GetClientRect(main_, &client);
    // Centring with rounding up: a client area 37 pixels wide and a 32-pixel icon give x = (37 -
    // 32 + 1) / 2 = 3.
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(context, x, y, icon_);
    EndPaint(main_, &paint);
    return true;
}

bool Win32Window::Dispatch(const std::function<void()>& handler) {
    // busy_ blocks nesting, so a command sent from inside a handler, such as a Click, reaches no
    // other handler and returns false.
    if (busy_ || !handler) return false;
    busy_ = true;
    handler();
    // Input that piled up while the handler ran is dropped before busy_ clears, so it cannot reach
    // the next handler.
    DiscardQueuedInput();
    busy_ = false;
    return true;
}

void Win32Window::Repaint(HWND window) const {
    if (window) RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

HWND Win32Window::Dialog(int dialogId) const {
    // Any id other than the status dialog's gives the main dialog.
    return dialogId == platform::StatusDialogId ? status_ : main_;
}

HWND Win32Window::StatusProgressBar() const {
    // Null when there is no status dialog; the progress messages then go to a null window and do
    // nothing.
    return status_ ? GetDlgItem(status_, gui::WorkingProgressBarId) : nullptr;
}

bool Win32Window::Click(int controlId) {
    const HWND control = GetDlgItem(main_, controlId);
    if (!control) return false;
    // A click toggles an automatic check box, then tells the dialog.
    if ((GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        const LRESULT state = SendMessageA(control, BM_GETCHECK, 0, 0);
        SendMessageA(control, BM_SETCHECK, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    }
    SendMessageA(main_, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
    return true;
}

bool Win32Window::Choose(int controlId, const std::string& text) {
    const HWND combo = GetDlgItem(main_, controlId);
    if (!combo) return false;
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    // A count of CB_ERR is negative, so the loop does not run and the choice fails.
    for (int index = 0; index < count; ++index) {
        // Exactly that text: the list's own search ignores letter case.
        if (ComboEntry(combo, index) != text) continue;
        // Selects the entry, then sends the same CBN_SELCHANGE a person's choice would, since
        // CB_SETCURSEL alone sends no notification.
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageA(main_, WM_COMMAND, MAKEWPARAM(controlId, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        return true;
    }
    return false;
}

void Win32Window::PressKey(int keyId) {
    // BN_CLICKED is 0, so this equals the plain command a key sends; OnCommand accepts it unless
    // the id belongs to a combo box.
    SendMessageA(main_, WM_COMMAND, MAKEWPARAM(keyId, BN_CLICKED), 0);
}

void Win32Window::SetItemText(int dialogId, int controlId, const std::string& text) {
    const HWND dialog = Dialog(dialogId);
    if (!dialog) return;
    SetDlgItemTextA(dialog, controlId, text.c_str());
    // The status dialog is repainted at once, since its text changes while a handler runs and no
    // message loop paints meanwhile.
    if (dialog == status_) Repaint(status_);
}

std::string Win32Window::GetItemText(int dialogId, int controlId) {
    const HWND dialog = Dialog(dialogId);
    return dialog ? WindowText(GetDlgItem(dialog, controlId)) : std::string();
}

void Win32Window::ComboResetContent(int controlId) {
    SendDlgItemMessageA(main_, controlId, CB_RESETCONTENT, 0, 0);
}

void Win32Window::ComboAddString(int controlId, const std::string& text) {
    SendDlgItemMessageA(main_, controlId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Win32Window::ComboSetCurSel(int controlId, int index) {
    // An index outside the list clears the selection.
    SendDlgItemMessageA(main_, controlId, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string Win32Window::ComboGetSelectedText(int controlId, std::size_t limit) {
    const HWND combo = GetDlgItem(main_, controlId);
    if (!combo) return {};
    const LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return {};
    // Cut to at most `limit` characters.
    return ComboEntry(combo, static_cast<int>(index)).substr(0, limit);
}

void Win32Window::MessageBox(const std::string& text, const std::string& caption,
                             platform::MessageIcon icon) {
    // Counted and recorded before the presenter runs, so both are set while its modal box is still
    // open.
    ++messageBoxCount_;
    lastMessageBoxText_ = text;
    presenter_(main_, text, caption, icon);
}

void Win32Window::CreateStatusDialog() {
    // The dialog of a finished run is hidden and never shown again: let it go.
    if (status_) DestroyWindow(status_);
    // Owned by the main dialog and given no init parameter, since StatusProc needs nothing from
    // the object.
    status_ = CreateDialogParamA(instance_, MAKEINTRESOURCEA(platform::StatusDialogId), main_,
                                 StatusProc, 0);
}

INT_PTR CALLBACK Win32Window::StatusProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    // The working progress bar, over exactly the placeholder's rectangle and above it.
    const HWND placeholder = GetDlgItem(dialog, gui::ProgressPlaceholderId);
    RECT area{};
    GetWindowRect(placeholder, &area);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
    // Created with WS_CHILD only and shown last, once its z-order and the placeholder's clipping
    // are set.
    const HWND bar = CreateWindowExA(
        0, PROGRESS_CLASSA, "", WS_CHILD, area.left, area.top, area.right - area.left,
        area.bottom - area.top, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(gui::WorkingProgressBarId)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE)), nullptr);
    // HWND_TOP puts the bar first among the children; layout_check's Controls skips it so template
    // pairing is not shifted.
    SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The placeholder never paints over the working bar.
    SetWindowLongA(placeholder, GWL_STYLE,
                   GetWindowLongA(placeholder, GWL_STYLE) | WS_CLIPSIBLINGS);
    // Every status dialog starts with the bar at position 0.
    SendMessageA(bar, PBM_SETPOS, 0, 0);
    ::ShowWindow(bar, SW_SHOW);
    return TRUE;
}

void Win32Window::ShowWindow(int dialogId, bool show) {
    const HWND dialog = Dialog(dialogId);
    if (!dialog) return;
    ::ShowWindow(dialog, show ? SW_SHOW : SW_HIDE);
    Repaint(dialog);
    // What a hidden status dialog uncovered.
    if (!show && dialog == status_) Repaint(main_);
}

void Win32Window::SetProgressRange(int low, int high) {
    // MAKELPARAM packs each end in 16 bits, so the range must lie within 0 to 65535.
    SendMessageA(StatusProgressBar(), PBM_SETRANGE, 0, MAKELPARAM(low, high));
    Repaint(status_);
}

void Win32Window::SetProgressStep(int step) {
    SendMessageA(StatusProgressBar(), PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

void Win32Window::StepProgress() {
    SendMessageA(StatusProgressBar(), PBM_STEPIT, 0, 0);
    Repaint(status_);
}

void Win32Window::EndDialog(platform::DialogResult result) {
    // Only the first end counts; with no main dialog there is nothing to end.
    if (ended_ || !main_) return;
    ended_ = result;
    // The status dialog is hidden, not destroyed; Run destroys it once the modal loop returns.
    if (status_) ::ShowWindow(status_, SW_HIDE);
    ::EndDialog(main_, result == platform::DialogResult::Ok ? IDOK : IDCANCEL);
}

}  // namespace kestrix::win32_window
