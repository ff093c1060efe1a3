#include "gui/control_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <vector>

#include "gui/dialog_controls.h"
#include "gui/text_conversion.h"

namespace kestrix::gui {

namespace {

Qt::Alignment HorizontalAlignment(TextAlign align) {
    switch (align) {
        case TextAlign::Centre:
            return Qt::AlignHCenter;
        case TextAlign::Right:
            return Qt::AlignRight;
        case TextAlign::Left:
            break;
    }
    return Qt::AlignLeft;
}

QWidget* CreateControl(QWidget& parent, const ControlTemplate& entry) {
    const QString caption = QString::fromLatin1(entry.caption);
    switch (entry.kind) {
        case ControlKind::PushButton: {
            auto* button = new QPushButton(caption, &parent);
            // No push button is a default button: Enter goes to the dialog.
            button->setAutoDefault(false);
            button->setDefault(false);
            // Tab visits the tab stops only; every button takes the focus when clicked.
            button->setFocusPolicy(entry.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            return button;
        }
        case ControlKind::Static: {
            auto* label = new QLabel(&parent);
            label->setTextFormat(Qt::PlainText);
            label->setText(caption);
            // Static texts start at the top and break lines at line feeds and at word ends.
            label->setAlignment(HorizontalAlignment(entry.align) | Qt::AlignTop);
            label->setWordWrap(entry.align == TextAlign::Left);
            if (!entry.sunken) return label;
            // The report areas: a text longer than the area scrolls, and each new text is
            // shown from its end, where a run's result and counters are.
            label->setMargin(2);
            auto* area = new QScrollArea(&parent);
            area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            area->setWidgetResizable(true);
            area->setFocusPolicy(Qt::NoFocus);
            area->viewport()->setBackgroundRole(QPalette::Window);
            area->setWidget(label);
            QScrollBar* bar = area->verticalScrollBar();
            QObject::connect(bar, &QScrollBar::rangeChanged, bar,
                             [bar](int, int maximum) { bar->setValue(maximum); });
            return area;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(&parent);
            edit->setReadOnly(true);
            edit->setAlignment(HorizontalAlignment(entry.align) | Qt::AlignVCenter);
            edit->setFocusPolicy(Qt::ClickFocus);
            // A read-only edit is drawn on the dialog's face colour, not on a writable white.
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            edit->setPalette(palette);
            return edit;
        }
        case ControlKind::ComboBox: {
            auto* combo = new DialogComboBox(&parent);
            combo->setEditable(false);
            combo->setFocusPolicy(Qt::ClickFocus);
            return combo;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(caption, &parent);
            box->setFocusPolicy(Qt::ClickFocus);
            return box;
        }
        case ControlKind::GroupBox:
            return new GroupFrame(caption, &parent);
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(&parent);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            bar->setAccessibleName(caption);
            return bar;
        }
    }
    return new QWidget(&parent);
}

}  // namespace

std::map<int, QWidget*> BuildControls(QWidget& parent, const DialogTemplate& dialog,
                                      const DialogUnits& units) {
    std::map<int, QWidget*> byId;
    std::vector<QWidget*> frames;
    std::vector<QComboBox*> lists;
    for (const ControlTemplate& entry : dialog.controls) {
        QWidget* control = CreateControl(parent, entry);
        QRect rect = units.Rect(entry);
        // A drop-down list's template height includes the opened list; the closed box is as
        // high as the font needs.
        if (entry.kind == ControlKind::ComboBox) rect.setHeight(control->sizeHint().height());
        control->setGeometry(rect);
        control->setVisible(entry.visible);
        if (entry.kind == ControlKind::GroupBox) frames.push_back(control);
        if (auto* combo = qobject_cast<QComboBox*>(control)) lists.push_back(combo);
        if (entry.id != NoControlId) {
            // A scrolling report area is addressed through the text it shows.
            QWidget* addressed = control;
            if (auto* area = qobject_cast<QScrollArea*>(control)) addressed = area->widget();
            addressed->setObjectName(QStringLiteral("control%1").arg(entry.id));
            byId[entry.id] = addressed;
        }
    }
    // Frames only draw around the controls they group: keep them beneath, out of the way of
    // the mouse.
    for (QWidget* frame : frames) {
        frame->lower();
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Made after the controls, so that it outlives them when the dialog goes.
    if (!lists.empty()) {
        // On top of a style of its own of the application's kind (a proxy takes ownership of
        // its base).
        auto* style = new DialogStyle(QApplication::style()->name());
        style->setParent(&parent);
        for (QComboBox* combo : lists) combo->setStyle(style);
    }
    return byId;
}

void SetControlText(QWidget& control, const std::string& text) {
    const QString value = ToQt(text);
    if (auto* label = qobject_cast<QLabel*>(&control)) {
        label->setText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
        edit->setText(value);
        edit->setCursorPosition(0);
    } else if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
        button->setText(value);
    } else if (auto* frame = qobject_cast<QGroupBox*>(&control)) {
        frame->setTitle(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(&control)) {
        // A drop-down list shows the text of an entry; select the entry that has it.
        combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly));
    }
}

std::string ControlText(const QWidget& control) {
    if (const auto* label = qobject_cast<const QLabel*>(&control)) return FromQt(label->text());
    if (const auto* edit = qobject_cast<const QLineEdit*>(&control)) return FromQt(edit->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
        return FromQt(button->text());
    if (const auto* frame = qobject_cast<const QGroupBox*>(&control)) return FromQt(frame->title());
    if (const auto* combo = qobject_cast<const QComboBox*>(&control))
        return FromQt(combo->currentText());
    return {};
}

}  // namespace kestrix::gui
