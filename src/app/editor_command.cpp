/*
 * Builds a list of candidate command lines as plain argument lists, most preferred first; an empty
 * result means there is neither an editor nor a file.
 */
#include "app/editor_command.h"

#include <QProcess>

QString PlainFileArgument(const QString& file) {
    return file.startsWith('-') ? QStringLiteral("./") + file : file;
}

std::vector<QStringList> EditorCommands(const QString& configured, const QString& visual,
                                        const QString& editor, const QString& file) {
    QStringList fileArguments;
    if (!file.isEmpty())
        fileArguments << QStringLiteral("--") << PlainFileArgument(file);
    std::vector<QStringList> commands;
    if (!configured.trimmed().isEmpty()) {
        // With configured "ed -s" and file "-a.txt" the only candidate is ed, -s, --, ./-a.txt.
        commands.push_back(QProcess::splitCommand(configured) + fileArguments);
        return commands;
    }
    // A $VISUAL of blanks counts as unset, so $EDITOR is taken.
    const QString terminalEditor = !visual.trimmed().isEmpty() ? visual : editor;
    if (!terminalEditor.trimmed().isEmpty())
        commands.push_back(
            QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")} +
            QProcess::splitCommand(terminalEditor) + fileArguments);
    if (!file.isEmpty())
        commands.push_back({QStringLiteral("xdg-open"), PlainFileArgument(file)});
    return commands;
}
