#pragma once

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
