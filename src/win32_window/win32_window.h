#pragma once

#include <windows.h>
// The window interface's operation, not the A/W macro.
#undef MessageBox

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/window.h"

namespace kestrix::win32_window {

// Shows a message box and returns when it has been answered (MessageBoxA unless a test
// answers it).
using MessageBoxPresenter = std::function<void(
    HWND owner, const std::string& text, const std::string& caption, platform::MessageIcon icon)>;
void PresentMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       platform::MessageIcon icon);

// The dialogs on the Win32 dialog manager, from the program's resources: the main dialog (102)
// modal through DialogBoxParam, each run's status dialog (131) modeless through
// CreateDialogParam, owned by the main dialog. Everything runs on the thread that calls Run: a
// bound handler runs to completion before the next message is handled, and what was clicked
// or typed while it ran is discarded, never replayed after it. Texts are single-byte strings
// in the system's ANSI code page, as the A functions take them.
class Win32Window : public platform::Window {
  public:
    explicit Win32Window(HINSTANCE instance, MessageBoxPresenter presenter = PresentMessageBox);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Binds a control of dialog 102 (a button's or check box's click, a combo box's selection
    // by the user) or a key (the dialog manager's IDOK for Enter, IDCANCEL for Escape and the
    // close box).
    void BindControl(int controlId, std::function<void()> handler);

    // Runs the main dialog modally and returns when it has ended. `onInit` runs as a handler
    // while the dialog is created and still hidden (start-up; it may end the dialog);
    // `onShown` once the dialog is on the screen, as a person would act on it: what it clicks
    // or chooses runs the bound handlers one after the other.
    platform::DialogResult Run(const std::function<void()>& onInit,
                               const std::function<void()>& onShown);

    [[nodiscard]] HWND MainHandle() const { return main_; }
    // The status dialog of the latest run; null before the first run.
    [[nodiscard]] HWND StatusHandle() const { return status_; }
    [[nodiscard]] HINSTANCE Instance() const { return instance_; }
    [[nodiscard]] std::optional<platform::DialogResult> Ended() const { return ended_; }
    // How many message boxes were shown, and the text of the latest.
    [[nodiscard]] std::size_t MessageBoxCount() const { return messageBoxCount_; }
    [[nodiscard]] const std::string& LastMessageBoxText() const { return lastMessageBoxText_; }

    // What a person's click on a control of dialog 102 does: a check box changes its mark,
    // and the dialog is told. Returns whether the control exists.
    bool Click(int controlId);
    // Chooses the entry of a combo box of dialog 102 whose text is exactly `text`, as a person
    // would; false when there is none.
    bool Choose(int controlId, const std::string& text);
    // Enter (IDOK) or Escape (IDCANCEL), as the dialog manager hands them to the dialog.
    void PressKey(int keyId);
    // Runs `work` as a handler: no bound handler runs meanwhile, and the input that arrived
    // during it is discarded. False when another handler is running.
    bool RunAsHandler(const std::function<void()>& work) { return Dispatch(work); }

    void SetItemText(int dialogId, int controlId, const std::string& text) override;
    std::string GetItemText(int dialogId, int controlId) override;
    void ComboResetContent(int controlId) override;
    void ComboAddString(int controlId, const std::string& text) override;
    void ComboSetCurSel(int controlId, int index) override;
    std::string ComboGetSelectedText(int controlId, std::size_t limit) override;
    void MessageBox(const std::string& text, const std::string& caption,
                    platform::MessageIcon icon) override;
    void CreateStatusDialog() override;
    void ShowWindow(int dialogId, bool show) override;
    void SetProgressRange(int low, int high) override;
    void SetProgressStep(int step) override;
    void StepProgress() override;
    void EndDialog(platform::DialogResult result) override;

  private:
    static INT_PTR CALLBACK MainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK StatusProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMainMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int controlId, int notification);
    bool OnPaint();
    // Runs a handler unless another one is still running (a message box's loop must not start
    // a second command); false when it did not run.
    bool Dispatch(const std::function<void()>& handler);
    // Paints what changed now: a run keeps the thread busy and handles no messages.
    void Repaint(HWND window) const;
    [[nodiscard]] HWND Dialog(int dialogId) const;
    [[nodiscard]] HWND StatusProgressBar() const;

    HINSTANCE instance_;
    MessageBoxPresenter presenter_;
    HICON icon_ = nullptr;
    HWND main_ = nullptr;
    HWND status_ = nullptr;
    std::map<int, std::function<void()>> handlers_;
    const std::function<void()>* onInit_ = nullptr;
    const std::function<void()>* onShown_ = nullptr;
    std::optional<platform::DialogResult> ended_;
    bool busy_ = false;
    std::size_t messageBoxCount_ = 0;
    std::string lastMessageBoxText_;
};

}  // namespace kestrix::win32_window
