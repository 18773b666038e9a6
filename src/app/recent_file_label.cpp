/*
 * Builds a menu label by cleaning, abbreviating, shortening and finally escaping the path.
 */
#include "app/recent_file_label.h"

#include <QDir>

namespace {

constexpr int kMaxPathChars = 60;

}  // namespace

QString RecentFileLabel(int k, const QString& path, const QString& home) {
    QString shown = QDir::cleanPath(path);
    const QString homeDir = QDir::cleanPath(home);
    if (!homeDir.isEmpty() && homeDir != "/" && shown.startsWith(homeDir + '/'))
        shown = '~' + shown.mid(homeDir.size());
    if (shown.size() > kMaxPathChars) {
        // Keep the file name whole and as much of the folder's start as fits.
        const int slash = static_cast<int>(shown.lastIndexOf('/'));
        const QString name = shown.mid(slash);
        // The name includes its slash, and 3 is for the dots: an 11-character name leaves 60 - 11
        // - 3 = 46 for the folder.
        const int head = kMaxPathChars - static_cast<int>(name.size()) - 3;
        shown = head > 0 ? shown.left(head) + "..." + name : "..." + name;
    }
    // Done last, so doubled signs do not count towards the limit.
    shown.replace('&', "&&");
    return QStringLiteral("&%1 %2").arg(k + 1).arg(shown);
}
