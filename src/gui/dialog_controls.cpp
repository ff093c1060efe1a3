#include "gui/dialog_controls.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWheelEvent>

namespace kestrix::gui {

namespace {
// The caption starts this far right of the frame's left edge, with a pixel of space either side.
constexpr int CaptionIndent = 8;
constexpr int CaptionSpace = 1;
}  // namespace

void DialogComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

QRect GroupFrame::FrameRect() const {
    // The frame's top line runs through the middle of the caption, as the system draws it.
    const int top = fontMetrics().height() / 2 - 1;
    return QRect(0, top, width(), height() - top);
}

QRect GroupFrame::CaptionRect() const {
    if (title().isEmpty()) return {};
    const QFontMetrics metrics = fontMetrics();
    return QRect(CaptionIndent - CaptionSpace, 0,
                 metrics.horizontalAdvance(title()) + 2 * CaptionSpace, metrics.height());
}

void GroupFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = FrameRect();
    // An etched edge: a shadow line with a light line one pixel inside and below it.
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    painter.setPen(shadow);
    painter.drawRect(frame.adjusted(0, 0, -2, -2));
    painter.setPen(light);
    painter.drawLine(frame.left() + 1, frame.top() + 1, frame.right() - 2, frame.top() + 1);
    painter.drawLine(frame.left() + 1, frame.top() + 1, frame.left() + 1, frame.bottom() - 2);
    painter.drawLine(frame.left(), frame.bottom(), frame.right(), frame.bottom());
    painter.drawLine(frame.right(), frame.top(), frame.right(), frame.bottom());
    const QRect caption = CaptionRect();
    if (caption.isEmpty()) return;
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title());
}

int DialogStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    // The list opens below the box instead of over it, at the box's width.
    if (hint == QStyle::SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace kestrix::gui
