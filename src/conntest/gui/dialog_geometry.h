#pragma once

#include <QString>

class QWidget;

// A dialog's place and size kept in the program's settings as "<section>/Position", so that it
// opens where it was last moved to or sized.
void SaveDialogGeometry(const QWidget& dialog, const QString& section);
// False when nothing was kept.
bool RestoreDialogGeometry(QWidget& dialog, const QString& section);
