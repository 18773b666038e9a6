/*
 * Keeps top-level windows and dialogs within the usable area of their screen. An application-wide
 * event filter fits each one when it is shown and once more at its first exposure, when the
 * frame's real size is known.
 */
#include "app/window_fit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QRect FitInside(const QRect& wanted, const QRect& area) {
    QRect fitted(wanted.topLeft(), wanted.size().boundedTo(area.size()));
    // right() is the last column inside, hence the + 1: in an area 0 to 999, a width of 300 allows
    // a left edge up to 700. Trimming the size first keeps the upper limit from falling below the
    // lower one, as clamp requires.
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
    // resize() takes the size without the frame, while move() places the frame's corner.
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
        if (window->isWindow() && (type == Qt::Window || type == Qt::Dialog)) {
            FitToScreen(*window);
            // A window manager frames the window only once it is mapped: until then its
            // frame counts as nothing, so the window fits again when it is first exposed.
            m_unframed.emplace_back(window);
        }
    } else if (event->type() == QEvent::Expose && watched->isWindowType()) {
        FitExposed(static_cast<QWindow*>(watched));
    }
    return QObject::eventFilter(watched, event);
}

void CScreenFit::FitExposed(QWindow* exposed) {
    if (!exposed->isExposed())
        return;
    // Windows deleted meanwhile go first, because the search below dereferences every entry.
    std::erase_if(m_unframed, [](const QPointer<QWidget>& w) { return w.isNull(); });
    const auto at = std::find_if(m_unframed.begin(), m_unframed.end(), [exposed](const auto& w) {
        return w->windowHandle() == exposed;
    });
    if (at == m_unframed.end())
        return;
    const QPointer<QWidget> window = *at;
    // Forgotten once fitted, so later exposures leave the window where the user puts it.
    m_unframed.erase(at);
    FitToScreen(*window);
}
