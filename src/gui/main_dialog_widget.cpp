#include "gui/main_dialog_widget.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "app/control_ids.h"
#include "gui/application_icon.h"
#include "gui/control_widgets.h"
#include "gui/dialog_layout.h"
#include "gui/dialog_units.h"

namespace kestrix::gui {

// A top-level window of its own (its own task-bar button) with caption, system menu and close
// box, and a frame that cannot be resized; no minimise or maximise box.
MainDialogWidget::MainDialogWidget()
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    const DialogTemplate entry = MainDialogTemplate();
    setFont(DialogFont(entry.fontFace, entry.fontPoints));
    setWindowTitle(QString::fromLatin1(entry.caption));
    setWindowIcon(ApplicationIcon());
    const DialogUnits units = DialogUnits::ForFont(font());
    setFixedSize(units.X(entry.width), units.Y(entry.height));
    controls_ = BuildControls(*this, entry, units);
    for (const auto& [id, control] : controls_) control->installEventFilter(this);
}

void MainDialogWidget::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // The focus starts on the first tab stop, without making it the default button.
    if (QWidget* first = Control(app::CloseButtonId)) first->setFocus(Qt::OtherFocusReason);
    SetDefaultButton(nullptr);
    ShowFocusMark();
}

void MainDialogWidget::ShowFocusMark() {
    // The style draws the focus mark only once the keyboard has moved the focus.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

QWidget* MainDialogWidget::Control(int controlId) const {
    const auto it = controls_.find(controlId);
    return it == controls_.end() ? nullptr : it->second;
}

void MainDialogWidget::Finish(bool accepted) {
    finished_ = true;
    QDialog::done(accepted ? QDialog::Accepted : QDialog::Rejected);
}

void MainDialogWidget::reject() {
    if (!finished_ && onEscape) onEscape();
}

void MainDialogWidget::accept() {
    if (!finished_ && onEnter) onEnter();
}

void MainDialogWidget::SetDefaultButton(QPushButton* button) {
    if (button == defaultButton_) return;
    if (defaultButton_) defaultButton_->setDefault(false);
    defaultButton_ = button;
    if (defaultButton_) defaultButton_->setDefault(true);
}

bool MainDialogWidget::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        tabKeyPressed_ = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    }
    if (event->type() == QEvent::FocusIn) {
        // The default button follows the focus when the Tab key moves it; a click that gives
        // a control the focus leaves the dialog without a default button. (The toolkit also
        // gives the first focus "by Tab" when the window opens: only a real Tab key counts.)
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool byTab =
            tabKeyPressed_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
        tabKeyPressed_ = false;
        auto* button = qobject_cast<QPushButton*>(object);
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            SetDefaultButton(byTab ? button : nullptr);
        ShowFocusMark();
    }
    return QDialog::eventFilter(object, event);
}

void MainDialogWidget::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (defaultButton_ && defaultButton_->hasFocus()) {
                    defaultButton_->click();
                } else {
                    accept();
                }
                return;
            case Qt::Key_Escape:
                reject();
                return;
            default:
                break;
        }
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kestrix::gui
