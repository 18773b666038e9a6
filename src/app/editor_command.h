#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The command lines Start Editor tries in turn for a file, each a program followed by its
// arguments; nothing goes through a shell.
//
// configured: the editor the user specified (a program and its own arguments), run as it is.
// Without one, the terminal editor of $VISUAL or $EDITOR runs in a terminal emulator
// (x-terminal-emulator -e), and xdg-open is the fallback.
//
// A file name comes from a project: it is never an option or a command of the editor. It
// follows "--", and one beginning with '-' is passed as "./-..." (xdg-open takes no "--").
std::vector<QStringList> EditorCommands(const QString& configured, const QString& visual,
                                        const QString& editor, const QString& file);

// A file name as an argument that no program reads as an option.
QString PlainFileArgument(const QString& file);
