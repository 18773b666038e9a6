// The main of every GUI test program: one QApplication for all its tests, the offscreen
// platform unless the test's environment names another (xcb under Xvfb), the C locale, and
// a settings store of its own so no test reads or writes the user's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <clocale>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
