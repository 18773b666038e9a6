/*
 * Keeps the program's settings in a user-scope INI file and reports a store that cannot be
 * written. Open gives the caller a fresh QSettings object to own, the suppression functions read
 * or change one switch through it, and SetSuppressed ends with Sync so that a failure shows at
 * once.
 */
#include "app/app_settings.h"

#include <QFileInfo>
#include <QSettings>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"

namespace AppSettings {

namespace {

constexpr const char* kDontShowGroup = "DontShowMeThisDialogAgain/";
constexpr int kIdsSettingsNotWritten = 1200071;

// A missing key gives an invalid QVariant and so false. The whole value is compared, so "NO!" is
// false too.
bool ReadsNo(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    return value.isValid() && value.toString().compare("NO", Qt::CaseInsensitive) == 0;
}

}  // namespace

void Sync(QSettings& settings) {
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return;
    // The store does not say why: a file of the settings' size written beside them does.
    const std::filesystem::path file = settings.fileName().toStdString();
    // QFileInfo gives 0 for a missing file, so the probe has at least 4096 bytes; for a file of
    // 10000 bytes it has 10000, which lets a full disk show itself.
    const auto size = std::max<qint64>(QFileInfo(settings.fileName()).size(), 4096);
    const std::vector<std::uint8_t> probe(static_cast<std::size_t>(size), '\n');
    std::error_code ec;
    const int folder = OpenFolder(file.parent_path(), ec);
    if (folder >= 0) {
        const std::string name =
            WriteTemporaryFileAt(folder, file.filename().string(), file, probe, ec);
        if (!name.empty())
            ::unlinkat(folder, name.c_str(), 0);
        ::close(folder);
    }
    // ec stays clear when the probe itself succeeds; the text then names the access error.
    const std::string why =
        ec ? WhyNotWritten(ec) : FormatString(kIdsWhyOther, "QSettings::AccessError");
    ShowError(FormatString(kIdsSettingsNotWritten, file.string().c_str(), why.c_str()));
}

std::unique_ptr<QSettings> Open() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Dunmere",
                                       "Kelmora");
}

QString DontShowKey(const char* valueName) {
    return QString(kDontShowGroup) + valueName;
}

bool IsSuppressed(const char* valueName) {
    return ReadsNo(*Open(), DontShowKey(valueName));
}

void SetSuppressed(const char* valueName, bool suppressed) {
    auto settings = Open();
    const QString key = DontShowKey(valueName);
    const bool readsNo = ReadsNo(*settings, key);
    if (suppressed && !readsNo)
        settings->setValue(key, "NO");
    else if (!suppressed && readsNo)
        settings->remove(key);
    Sync(*settings);
}

}  // namespace AppSettings
