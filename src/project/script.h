#pragma once

#include <string>

// One script file of the project: a folder and a file name. The project file stores it as
// its full path. A separator is '/' or, in paths stored by older versions, '\\'; the full
// path is put together again with the separator it was split at.
class CScript {
public:
    // Folder: the text before the last separator; file name: the text after it. A path
    // without a separator is a file name alone.
    explicit CScript(const std::string& fullPath);

    // Folder, separator and file name; the file name alone when there is no folder part.
    std::string GetFullPath() const;
    // The project tree's label.
    std::string GetFileName() const { return m_fileName; }
    std::string GetFolder() const { return m_folder; }

private:
    std::string m_fileName;
    std::string m_folder;
    char m_separator = '/';
    bool m_hasSeparator = false;
};
