/*
 * Paints a chip on a circuit board with QPainter and collects the same drawing at six pixel sizes
 * in one QIcon, so no image file is needed.
 */
#include "app/program_icon.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap Drawn(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates are on a 32 by 32 grid: at size 16 the factor is 0.5, so the body from 8 to 24
    // lands on pixels 4 to 12.
    p.scale(size / 32.0, size / 32.0);
    // The board.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x7D, 0x32));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 4, 4);
    // The chip's pins, then its body.
    p.setBrush(QColor(0xE0, 0xC0, 0x60));
    for (int k = 0; k < 4; ++k) {
        // Pins start at 9, 13.5, 18 and 22.5 and reach one unit under the body, which must
        // therefore be painted after them.
        const double at = 9 + k * 4.5;
        p.drawRect(QRectF(at, 5, 2, 4));
        p.drawRect(QRectF(at, 23, 2, 4));
        p.drawRect(QRectF(5, at, 4, 2));
        p.drawRect(QRectF(23, at, 4, 2));
    }
    p.setBrush(QColor(0x21, 0x21, 0x21));
    p.drawRect(QRectF(8, 8, 16, 16));
    // The scan path through it.
    p.setPen(QPen(QColor(0xFF, 0xB3, 0x00), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{11, 12}, {21, 12}, {21, 16}, {11, 16}, {11, 20}, {21, 20}}));
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Drawn(size));
    return icon;
}
