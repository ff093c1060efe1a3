#pragma once

#include <QDialog>
#include <functional>
#include <map>

class QPushButton;

namespace kestrix::gui {

// The main dialog's window (template 102) with its controls. Enter and Escape, and the
// caption's close box, are handed to the callbacks; the window closes only through Finish.
//
// Keys as in a dialog of the system the template comes from: Tab visits the tab stops (Close,
// GetInfo, UserISPInfo) in template order; the focus starts on Close, with its focus mark
// shown. A push button that Tab moved the focus to becomes the default button and Enter
// clicks it; otherwise no push button is the default and Enter ends the dialog with OK (a
// button that merely took the focus from a click does not take Enter). Space clicks the
// focused button or check box.
class MainDialogWidget : public QDialog {
  public:
    MainDialogWidget();

    [[nodiscard]] QWidget* Control(int controlId) const;
    [[nodiscard]] const std::map<int, QWidget*>& Controls() const { return controls_; }
    // The push button Enter clicks; none unless Tab moved the focus to a push button.
    [[nodiscard]] QPushButton* DefaultButton() const { return defaultButton_; }

    std::function<void()> onEnter;
    std::function<void()> onEscape;

    // Closes the window and ends a running Exec with `accepted`.
    void Finish(bool accepted);

    // Escape and the close box both arrive here.
    void reject() override;
    void accept() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void SetDefaultButton(QPushButton* button);
    void ShowFocusMark();

    std::map<int, QWidget*> controls_;
    QPushButton* defaultButton_ = nullptr;
    bool finished_ = false;
    bool shown_ = false;
    bool tabKeyPressed_ = false;  // a Tab key is being handled
};

}  // namespace kestrix::gui
