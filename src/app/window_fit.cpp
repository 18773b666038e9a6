#include "app/window_fit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect FitInside(const QRect& wanted, const QRect& area) {
    QRect fitted(wanted.topLeft(), wanted.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() - fitted.height() + 1));
    return fitted;
}

void FitToScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame (title bar, borders) counts: the client area gets what the frame leaves.
    const QRect frame = window.frameGeometry();
    const QSize margins = frame.size() - window.geometry().size();
    const QRect fitted = FitInside(frame, area);
    if (fitted == frame)
        return;
    window.resize(fitted.size() - margins);
    window.move(fitted.topLeft());
}

CScreenFit::CScreenFit(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

bool CScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        const Qt::WindowType type = window->windowType();
        if (window->isWindow() && (type == Qt::Window || type == Qt::Dialog))
            FitToScreen(*window);
    }
    return QObject::eventFilter(watched, event);
}
