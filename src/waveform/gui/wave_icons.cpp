/*
 * Draws 16 by 16 pixel toolbar images in code, so no image files are loaded. WaveCommandIcon
 * starts from a transparent pixmap, picks the shape by command id and calls small helpers for the
 * parts that several commands share. The helpers paint over what is already there, so a coloured
 * line has to be drawn before the text that lies on it.
 */
#include "waveform/gui/wave_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include "waveform/gui/wave_commands.h"
#include "waveform/gui/wave_style.h"

namespace {

constexpr int kSize = 16;

void Arrow(QPainter& p, bool up) {
    // The tip is at y = 2 or y = 14, and both heads have their base at y = 8, where the 4 pixel
    // wide shaft joins on the other side.
    QPolygon head;
    if (up)
        head << QPoint(8, 2) << QPoint(3, 8) << QPoint(13, 8);
    else
        head << QPoint(8, 14) << QPoint(3, 8) << QPoint(13, 8);
    p.setBrush(QColor(30, 60, 160));
    p.setPen(Qt::NoPen);
    p.drawPolygon(head);
    p.fillRect(up ? QRect(6, 8, 4, 6) : QRect(6, 2, 4, 6), QColor(30, 60, 160));
}

void Label(QPainter& p, const QString& text, int size = 7) {
    // The size is in pixels, not points, so the text keeps its proportion to the fixed image
    // whatever the screen's resolution.
    QFont font = p.font();
    font.setPixelSize(size);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
}

// A vertical line 3 pixels wide from y = 2 to the image height - 2; the marker-setting
// commands one pixel further left.
void Line(QPainter& p, const QColor& colour, bool setter) {
    // The middle is x = 8, so the line covers columns 7 to 9, or 6 to 8 for a setter.
    const int x = kSize / 2 - (setter ? 1 : 0);
    p.fillRect(x - 1, 2, 3, kSize - 4, colour);
}

}  // namespace

QIcon WaveCommandIcon(int id) {
    // A QPixmap needs a running GUI application, so icons cannot be made during static
    // initialisation.
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (id) {
        case kCmdWaveUp:
            Arrow(p, true);
            break;
        case kCmdWaveDown:
            Arrow(p, false);
            break;
        case kCmdWaveMoveToCursor:
            Line(p, wave_style::kCursor, false);
            Label(p, "<>");
            break;
        case kCmdWaveMoveToMarker1:
            Line(p, wave_style::kMarker1, false);
            Label(p, "<>");
            break;
        case kCmdWaveMoveToMarker2:
            Line(p, wave_style::kMarker2, false);
            Label(p, "<>");
            break;
        case kCmdWaveSetMarker1:
            Line(p, wave_style::kMarker1, true);
            Label(p, "1", 9);
            break;
        case kCmdWaveSetMarker2:
            Line(p, wave_style::kMarker2, true);
            Label(p, "2", 9);
            break;
        case kCmdWaveAdd:
            p.fillRect(7, 3, 2, 10, QColor(0, 128, 0));
            p.fillRect(3, 7, 10, 2, QColor(0, 128, 0));
            break;
        case kCmdWaveDelete:
            p.setPen(QPen(QColor(192, 0, 0), 2));
            p.drawLine(4, 4, 12, 12);
            p.drawLine(12, 4, 4, 12);
            break;
        case kCmdWaveBinary:
            Label(p, "01");
            break;
        case kCmdWaveHex:
            Label(p, "0F");
            break;
        case kCmdWaveZoomIn:
        case kCmdWaveZoomOut:
            p.setPen(QPen(Qt::black, 1.5));
            p.drawEllipse(QRectF(2, 2, 9, 9));
            p.drawLine(10, 10, 14, 14);
            p.drawLine(4, 6, 9, 6);
            // Both zoom images share the lens, handle and horizontal bar; the vertical bar turns
            // the minus into a plus.
            if (id == kCmdWaveZoomIn)
                p.drawLine(6, 4, 6, 9);
            break;
        case kCmdWaveStart: {
            QPolygon play;
            play << QPoint(4, 2) << QPoint(13, 8) << QPoint(4, 14);
            p.setBrush(QColor(0, 150, 0));
            p.setPen(Qt::NoPen);
            p.drawPolygon(play);
            break;
        }
        case kCmdWaveStop:
            p.fillRect(4, 4, 8, 8, QColor(192, 0, 0));
            break;
        default:
            Label(p, "?");
            break;
    }
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}
