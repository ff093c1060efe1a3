#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QProxyStyle>
#include <QRect>

namespace kestrix::gui {

// A drop-down list as the dialogs have it: the mouse wheel turns it only while it has the
// keyboard focus (a wheel turned over a list nobody chose must not change the device or the
// driver), and its list opens below the box (with DialogStyle).
class DialogComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

  protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A group box drawn as the template's frame: the etched frame fills the control's rectangle
// from half a text line below its top, and the caption interrupts the frame's top line.
class GroupFrame : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

    // The frame's outer rectangle in the control's coordinates.
    [[nodiscard]] QRect FrameRect() const;
    // Where the caption goes, in the control's coordinates; empty without a caption.
    [[nodiscard]] QRect CaptionRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The style details of the dialogs on top of the application's style: drop-down lists open
// below their box.
class DialogStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

}  // namespace kestrix::gui
