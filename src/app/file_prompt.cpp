/*
 * Asks for file names, through a real file dialog or through an installed hook that answers in its
 * place. PromptFile goes through PromptFiles, which fills in the starting folder before either
 * path is taken, so a hook sees the same prompt as the dialog would. The hook and the save folder
 * source are process-wide and stay until replaced.
 */
#include "app/file_prompt.h"

#include <QFileDialog>

#include <filesystem>

#include "app/qt_text.h"

namespace {

FilePromptHook& Hook() {
    static FilePromptHook hook;
    return hook;
}

std::function<std::string()>& SaveFolder() {
    static std::function<std::string()> folder;
    return folder;
}

// The prompt as the dialog shows it: its starting folder filled in.
FilePrompt Completed(FilePrompt prompt) {
    // The source is called only when its folder is needed: saving "a.kxs" asks for it, saving
    // "out/a.kxs" does not.
    if (prompt.folder.empty() && !prompt.open && SaveFolder() &&
        !std::filesystem::path(prompt.path).has_parent_path())
        prompt.folder = SaveFolder()();
    return prompt;
}

}  // namespace

void SetSaveFolderSource(std::function<std::string()> folder) {
    SaveFolder() = std::move(folder);
}

void SetFilePromptHookForTesting(FilePromptHook hook) {
    Hook() = std::move(hook);
}

std::optional<std::string> PromptFile(QWidget* parent, const FilePrompt& prompt) {
    const std::vector<std::string> chosen = PromptFiles(parent, prompt);
    // An empty list covers both Cancel and a hook's blank answer.
    if (chosen.empty())
        return std::nullopt;
    return chosen.front();
}

std::vector<std::string> PromptFiles(QWidget* parent, const FilePrompt& given) {
    const FilePrompt prompt = Completed(given);
    if (Hook()) {
        std::vector<std::string> chosen;
        if (const auto answer = Hook()(prompt))
            for (const QString& line : ToQ(*answer).split('\n', Qt::SkipEmptyParts))
                chosen.push_back(FromQ(line));
        return chosen;
    }
    QFileDialog dialog(parent, prompt.title, QString(), prompt.filter);
    dialog.setAcceptMode(prompt.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(!prompt.open      ? QFileDialog::AnyFile
                       : prompt.multiple ? QFileDialog::ExistingFiles
                                         : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!prompt.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(prompt.defaultSuffix);
    if (!prompt.folder.empty())
        dialog.setDirectory(ToQ(prompt.folder));
    // This follows setDirectory because an absolute path moves the dialog to its own folder, which
    // then wins over prompt.folder.
    if (!prompt.path.empty())
        dialog.selectFile(ToQ(prompt.path));
    std::vector<std::string> chosen;
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& file : dialog.selectedFiles()) chosen.push_back(FromQ(file));
    return chosen;
}
