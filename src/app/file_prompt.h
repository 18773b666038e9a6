#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// One file dialog of the program.
struct FilePrompt {
    bool open = true;  // open (file must exist) or save (overwrite prompt)
    QString title;
    QString filter;  // "KXS File (*.kxs)"
    QString defaultSuffix;
    std::string path;       // initial file name
    bool multiple = false;  // several existing files may be chosen at once
    // The folder the dialog starts in; empty: a save prompt whose path names no folder starts
    // in the save folder (see SetSaveFolderSource), any other in the dialog's own choice.
    std::string folder;
};

// The chosen path, nothing on Cancel.
std::optional<std::string> PromptFile(QWidget* parent, const FilePrompt& prompt);
// The chosen paths, none on Cancel.
std::vector<std::string> PromptFiles(QWidget* parent, const FilePrompt& prompt);
// Where save prompts start: the open project's folder, empty when there is none.
void SetSaveFolderSource(std::function<std::string()> folder);
// Tests answer the prompts instead of a dialog: the chosen path, nothing for Cancel; for a
// prompt of several files, the paths one per line.
using FilePromptHook = std::function<std::optional<std::string>(const FilePrompt&)>;
void SetFilePromptHookForTesting(FilePromptHook hook);
