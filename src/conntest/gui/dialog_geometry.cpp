/*
 * Keeps each dialog's Qt geometry bytes in a per-user INI file, under a key made from the caller's
 * section name.
 */
#include "conntest/gui/dialog_geometry.h"

#include <QSettings>
#include <QWidget>

namespace {

QSettings Settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Dunmere", "Kelmora");
}

}  // namespace

void SaveDialogGeometry(const QWidget& dialog, const QString& section) {
    Settings().setValue(section + "/Position", dialog.saveGeometry());
}

bool RestoreDialogGeometry(QWidget& dialog, const QString& section) {
    const QByteArray saved = Settings().value(section + "/Position").toByteArray();
    // False also covers kept bytes that Qt cannot restore.
    return !saved.isEmpty() && dialog.restoreGeometry(saved);
}
