#include "app/app_settings.h"

#include <QSettings>

namespace AppSettings {

namespace {

constexpr const char* kDontShowGroup = "DontShowMeThisDialogAgain/";

bool ReadsNo(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    return value.isValid() && value.toString().compare("NO", Qt::CaseInsensitive) == 0;
}

}  // namespace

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
    settings->sync();
}

}  // namespace AppSettings
