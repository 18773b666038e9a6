// The main of every GUI test program: one QApplication for all its tests, the offscreen
// platform unless the test's environment names another (xcb under Xvfb), the C locale, a
// settings store of its own so no test reads or writes the user's settings, and a namespace of
// its own for the probe family's shared objects, removed at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <clocale>

#include "support/shm_namespace.h"
#include "support/skip_report.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    const TestShmNamespace shm;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    RecordSkippedCases(argv[0]);
    return RUN_ALL_TESTS();
}
