#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// The program's settings store: INI format under organisation "Dunmere", application
// "Kelmora", with the value names of the original registry layout.
namespace AppSettings {

std::unique_ptr<QSettings> Open();
// Writes the settings out; says so, with why, when they cannot be written.
void Sync(QSettings& settings);

// "UserSettings" / "ScriptEditor".
inline constexpr const char* kScriptEditorKey = "UserSettings/ScriptEditor";
// The "do not show again" switches.
inline constexpr const char* kExtestWarning = "{63CD55FB-B11E-42C6-8D6E-FBC0F31775FC}";
inline constexpr const char* kOutputWarning = "{A6EC138D-9C5D-427A-A558-8146E798B78D}";

// True when the switch's value reads "NO" without regard to case. The original read it into
// four characters, so a longer value does not count.
bool IsSuppressed(const char* valueName);
// Suppressed: writes "NO" unless it reads "NO" already; not suppressed: removes a "NO".
void SetSuppressed(const char* valueName, bool suppressed);
QString DontShowKey(const char* valueName);

}  // namespace AppSettings
