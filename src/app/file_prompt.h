#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

// One file dialog of the program.
struct FilePrompt {
    bool open = true;  // open (file must exist) or save (overwrite prompt)
    QString title;
    QString filter;  // "KXS File (*.kxs)"
    QString defaultSuffix;
    std::string path;  // initial file name
};

// The chosen path, nothing on Cancel. Tests answer through the hook instead of a dialog.
std::optional<std::string> PromptFile(QWidget* parent, const FilePrompt& prompt);
using FilePromptHook = std::function<std::optional<std::string>(const FilePrompt&)>;
void SetFilePromptHookForTesting(FilePromptHook hook);
