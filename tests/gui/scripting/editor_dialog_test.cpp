/*
 * Checks which path the script editor dialog hands back after OK and after Cancel, whether the
 * path was browsed for, typed or emptied. Each case starts from "gedit" and plays the user's
 * clicks from inside the modal loop.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/file_prompt.h"
#include "scripting/gui/script_editor_dialog.h"

namespace {

// Runs the dialog, does what the user does inside it, and returns whether it ended with OK.
bool RunDialog(CScriptEditorSettingDlg& dialog, const std::function<void()>& user) {
    // exec() blocks until the dialog ends, so the user's part is queued first and runs once exec()
    // turns the event loop.
    QTimer::singleShot(0, &dialog, user);
    return dialog.exec() == QDialog::Accepted;
}

TEST(ScriptEditorDialog, OkKeepsWhatWasTypedAndCancelKeepsWhatWasGiven) {
    struct Case {
        const char* name;
        const char* browsed;  // the file dialog's answer, or nullptr for no browsing
        const char* typed;    // typed over the edit, or nullptr
        bool ok;
        const char* path;
    };
    const Case cases[] = {
        {"cancel after browsing", "/usr/bin/vi", nullptr, false, "gedit"},
        {"ok after browsing", "/usr/bin/vi", nullptr, true, "/usr/bin/vi"},
        {"ok with an empty edit", nullptr, "", true, ""},
        {"a program that does not exist", nullptr, "no-such-editor --wait", true,
         "no-such-editor --wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A string cannot be made from a null c.browsed, so the browse button is clicked only in
        // cases that have an answer.
        SetFilePromptHookForTesting([&](const FilePrompt&) -> std::optional<std::string> {
            return std::string(c.browsed);
        });
        CScriptEditorSettingDlg dialog;
        dialog.SetEditorPath("gedit");
        EXPECT_EQ(dialog.PathEdit().text(), "gedit");
        const bool accepted = RunDialog(dialog, [&] {
            if (c.browsed)
                dialog.findChild<QPushButton*>("1056")->click();
            // An empty string is not nullptr: it is typed, and clears the edit.
            if (c.typed)
                dialog.PathEdit().setText(c.typed);
            if (c.ok)
                dialog.findChild<QPushButton*>("1")->click();
            else
                dialog.findChild<QPushButton*>("2")->click();
        });
        EXPECT_EQ(accepted, c.ok);
        EXPECT_EQ(dialog.GetEditorPath(), c.path);
    }
    // The hook refers to the loop's case, so it must not outlive the loop.
    SetFilePromptHookForTesting({});
}

}  // namespace
