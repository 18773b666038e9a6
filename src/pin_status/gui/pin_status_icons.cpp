/*
 * Supplies the toolbar images by command id, painting them in code at each call except for the
 * save image, which comes from the current Qt style. Label, Arrow and PlusOrMinus only say what to
 * paint; Drawn gives them a transparent canvas and turns it into an icon.
 */
#include "pin_status/gui/pin_status_icons.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QStyle>

#include <functional>

#include "pin_status/gui/pin_status_commands.h"

namespace {

constexpr int kSize = 16;
const QColor kInk(30, 60, 160);

QIcon Drawn(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // The painter is still in scope when the pixmap is read, so painting has to be ended
    // explicitly first.
    p.end();
    return QIcon(pixmap);
}

// A short bold text centred in the image.
QIcon Label(const QString& text, int pixels, const QColor& colour) {
    return Drawn([&](QPainter& p) {
        QFont font = p.font();
        font.setPixelSize(pixels);
        font.setBold(true);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
    });
}

QIcon Arrow(bool up) {
    return Drawn([up](QPainter& p) {
        QPolygon head;
        if (up)
            head << QPoint(8, 2) << QPoint(3, 8) << QPoint(13, 8);
        else
            head << QPoint(8, 14) << QPoint(3, 8) << QPoint(13, 8);
        p.setBrush(kInk);
        p.setPen(Qt::NoPen);
        p.drawPolygon(head);
        // Head and shaft meet at y = 8 and together cover y 2 to 14, which makes the down arrow
        // the mirror image of the up arrow.
        p.fillRect(up ? QRect(6, 8, 4, 6) : QRect(6, 2, 4, 6), kInk);
    });
}

QIcon PlusOrMinus(bool plus) {
    return Drawn([plus](QPainter& p) {
        p.fillRect(2, 7, 12, 3, plus ? QColor(20, 130, 40) : QColor(190, 30, 30));
        if (plus)
            p.fillRect(7, 2, 3, 12, QColor(20, 130, 40));
    });
}

}  // namespace

QIcon PinStatusCommandIcon(int id) {
    switch (id) {
        case kCmdSaveCsv:
            return QApplication::style()->standardIcon(QStyle::SP_DialogSaveButton);
        case kCmdSample:
            return Label("S", 12, QColor(20, 110, 40));
        case kCmdExtest:
            return Label("E", 12, QColor(190, 30, 30));
        case kCmdAddPort:
            return PlusOrMinus(true);
        case kCmdDeletePort:
            return PlusOrMinus(false);
        case kCmdMoveUp:
            return Arrow(true);
        case kCmdMoveDown:
            return Arrow(false);
        case kCmdDisplayBinary:
            return Label("01", 8, Qt::black);
        case kCmdDisplayHex:
            return Label("0F", 8, Qt::black);
        default:
            // kCmdCreateGroup ends here too, as it has no toolbar button.
            return {};
    }
}
