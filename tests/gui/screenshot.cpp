/*
 * Brings a widget to a settled, exposed state and saves a grab of it as a PNG named after the
 * window and the current language, so English and Japanese runs write separate files into one
 * folder.
 */
#include "gui/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "base/string_table.h"

void SettleWindow(QWidget& widget) {
    widget.show();
    widget.raise();
    widget.activateWindow();
    (void)QTest::qWaitForWindowExposed(&widget, 2000);
    // Events may post further events, so ten rounds with 20 ms waits, about 200 ms in all, let
    // such chains run out.
    for (int k = 0; k < 10; ++k) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

QString SaveScreenshot(QWidget& widget, const QString& window) {
    // Without the variable the folder is relative to the working directory.
    const QString folder = qEnvironmentVariable("KELMORA_SCREENSHOT_DIR", "screenshots");
    if (!QDir().mkpath(folder))
        return {};
    const QString lang = CurrentLanguage() == Language::Japanese ? "ja" : "en";
    const QString path = QDir(folder).filePath(window + "-" + lang + ".png");
    SettleWindow(widget);
    // Under a real display the window system's picture includes the frame's menus as shown.
    QPixmap picture = widget.grab();
    return picture.save(path) ? path : QString();
}
