#pragma once

#include <QString>

// The menu text of the recent file at position k (0 first): "&<k+1> " and the file's path,
// the home folder shown as "~", a long path shortened in its middle, and "&" doubled so that
// it shows as itself. Files of one name in several folders stay apart.
QString RecentFileLabel(int k, const QString& path, const QString& home);
