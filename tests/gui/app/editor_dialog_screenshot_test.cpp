// The editor setting dialog under a real window system (Xvfb), in English and Japanese.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTimer>

#include "base/string_table.h"
#include "gui/screenshot.h"
#include "scripting/gui/script_editor_dialog.h"

namespace {

class EditorDialogScreenshot : public ::testing::TestWithParam<Language> {};

TEST_P(EditorDialogScreenshot, SpecifyEditor) {
    // Set before the dialog is built, so that texts loaded during its construction are already in
    // the language of the case.
    SetLanguage(GetParam());
    CScriptEditorSettingDlg dialog;
    dialog.SetEditorPath("/usr/bin/gedit --new-window");
    QString saved;
    // exec blocks, so the picture is queued beforehand: the zero timer fires once the dialog's
    // event loop runs. The reject then ends exec; without it the test would hang.
    QTimer::singleShot(0, &dialog, [&] {
        saved = SaveScreenshot(dialog, "specify-editor");
        dialog.reject();
    });
    dialog.exec();
    EXPECT_FALSE(saved.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorDialogScreenshot,
                         ::testing::Values(Language::English, Language::Japanese),
                         [](const auto& info) {
                             return info.param == Language::English ? "en" : "ja";
                         });

}  // namespace
