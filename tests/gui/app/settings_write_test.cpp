/*
 * Makes a settings write fail by redirecting Qt's user-scope INI path to a temporary folder, then
 * checks the single message that reports it. That path is shared by the whole process, so it is
 * put back before the messages are compared. The same setting is then written normally, which must
 * produce no message.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include <filesystem>

#include "app/app_settings.h"
#include "base/files.h"
#include "base/string_table.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"

namespace {

constexpr int kIdsSettingsNotWritten = 1200071;

// Settings that cannot be written are told, naming the file and why; the settings that can
// be written say nothing.
TEST(SettingsWrite, SettingsThatCannotBeWrittenAreTold) {
    // Two steps up from the INI file drop its name and the folder holding it, which leaves the
    // root that setPath expects.
    const std::filesystem::path usual =
        std::filesystem::path(AppSettings::Open()->fileName().toStdString())
            .parent_path()
            .parent_path();
    TempDir dir;
    dir.Write("Dunmere", "a file where the settings' folder would be");
    RecordingMessageService messages;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(dir.Path().string()));
    AppSettings::SetSuppressed(AppSettings::kOutputWarning, true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(usual.string()));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(
                  kIdsSettingsNotWritten, (dir / "Dunmere" / "Kelmora.ini").string().c_str(),
                  LoadString(kIdsWhyNoFolder).c_str())});

    // Without clearing, the first message would still be counted here. Writing true and then false
    // leaves the warning unsuppressed.
    messages.Clear();
    AppSettings::SetSuppressed(AppSettings::kOutputWarning, true);
    AppSettings::SetSuppressed(AppSettings::kOutputWarning, false);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

}  // namespace
