#include "app/file_prompt.h"

#include <QFileDialog>

#include "app/qt_text.h"

namespace {

FilePromptHook& Hook() {
    static FilePromptHook hook;
    return hook;
}

}  // namespace

void SetFilePromptHookForTesting(FilePromptHook hook) {
    Hook() = std::move(hook);
}

std::optional<std::string> PromptFile(QWidget* parent, const FilePrompt& prompt) {
    if (Hook())
        return Hook()(prompt);
    QFileDialog dialog(parent, prompt.title, QString(), prompt.filter);
    dialog.setAcceptMode(prompt.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(prompt.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!prompt.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(prompt.defaultSuffix);
    if (!prompt.path.empty())
        dialog.selectFile(ToQ(prompt.path));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return FromQ(dialog.selectedFiles().front());
}
