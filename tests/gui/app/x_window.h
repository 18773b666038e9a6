#pragma once

#include <QPoint>
#include <QRect>

#include <chrono>
#include <thread>

class QWidget;

// The program's windows as the X server and its window manager see them.

// The outermost X window of the widget's window below the root, in root coordinates: the
// window manager's frame once it has framed the window.
struct XFrame {
    QRect geometry;
    bool framed = false;
};

XFrame FrameOf(const QWidget& window);

// Asks the window manager to close the window, as its close box does: the window manager
// then sends the window its delete request.
void AskWindowManagerToClose(const QWidget& window);

// Asks the window manager to move the window's frame to topLeft, as a drag of its title bar
// does; the program hears of it only when it next serves its events.
void AskWindowManagerToMove(const QWidget& window, QPoint topLeft);

// The same close request sent after the pause over a connection of its own: it reaches the window
// manager while the program serves no events.
std::thread AskWindowManagerToCloseAfter(const QWidget& window, std::chrono::milliseconds pause);
