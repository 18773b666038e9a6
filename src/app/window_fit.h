#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class QWindow;

// The rectangle of at most the given size and as near to wanted as fits inside area.
QRect FitInside(const QRect& wanted, const QRect& area);
// Resizes and moves the top-level widget to fit the available area of its screen.
void FitToScreen(QWidget& window);

// Watches the program's windows: every main window and dialog fits its screen's available
// area, with the frame the window manager gives it, when it shows.
class CScreenFit : public QObject {
public:
    explicit CScreenFit(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitExposed(QWindow* exposed);

    std::vector<QPointer<QWidget>> m_unframed;  // shown, not yet exposed
};
