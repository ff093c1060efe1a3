/*
 * Paints the application icon with QPainter onto transparent pixmaps, once for each size, and
 * gathers them into one QIcon so the window system can pick the size it needs.
 */
#include "gui/application_icon.h"

#include <QPainter>
#include <QPixmap>
#include <array>

namespace kestrix::gui {

namespace {

QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every shape is placed on a 16-by-16 grid and scaled by this unit; at size 32 a unit is 2
    // pixels, so the card's rectangle starts at x = 4.5 * 2 = 9 and its outline is 1 pixel wide.
    const qreal unit = size / 16.0;
    // The card, standing out of the reader's slot.
    painter.setPen(QPen(QColor(0x20, 0x30, 0x60), unit * 0.5));
    painter.setBrush(QColor(0x3a, 0x7b, 0xd5));
    painter.drawRoundedRect(QRectF(unit * 4.5, unit * 1, unit * 7, unit * 8), unit, unit);
    painter.setBrush(QColor(0xf2, 0xc1, 0x2e));
    painter.drawRect(QRectF(unit * 6, unit * 2.5, unit * 2, unit * 1.5));
    // The reader.
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), unit * 0.5));
    painter.setBrush(QColor(0x8a, 0x8f, 0x98));
    painter.drawRoundedRect(QRectF(unit * 1, unit * 7, unit * 14, unit * 7.5), unit * 1.5,
                            unit * 1.5);
    painter.setBrush(QColor(0x30, 0x30, 0x30));
    painter.drawRect(QRectF(unit * 4, unit * 8.5, unit * 8, unit * 1));
    // Its lamp.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3c, 0xd0, 0x4a));
    painter.drawEllipse(QRectF(unit * 11.5, unit * 11.5, unit * 1.5, unit * 1.5));
    return pixmap;
}

}  // namespace

QIcon ApplicationIcon() {
    QIcon icon;
    constexpr std::array Sizes = {16, 24, 32, 48, 64, 128};
    // Each size is drawn afresh from the grid, so outlines and corners scale with it.
    for (const int size : Sizes) icon.addPixmap(DrawIcon(size));
    return icon;
}

}  // namespace kestrix::gui
