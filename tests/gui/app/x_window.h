#pragma once

#include <QPoint>
#include <QRect>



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

// The delete request a window manager sends the window when its close box is pressed, sent by
// the test itself: a window manager may refuse to close a window that a dialog blocks.
void SendDeleteRequest(const QWidget& window);
