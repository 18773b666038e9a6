#pragma once

#include <string>
#include <vector>

// The error list (.kxe) a test writes while it loads: one line per problem found in its files.
// The lines are gathered while the list is open and written when it closes; a list without
// lines leaves no file.
class CErrorListFile {
public:
    virtual ~CErrorListFile() = default;

    // folder/name.kxe, created empty (an existing file is replaced). False, and nothing
    // tried, without a folder; false when the file cannot be created.
    bool Open(const std::string& folder, const std::string& name);
    // Opens a list that gathers its lines without a file.
    void OpenInMemory();
    bool IsOpen() const { return m_open; }
    // Adds a line (ending in '\n') while open.
    void Write(const std::string& line);
    // Writes the lines to the file, or deletes the file when there are none, and hands the
    // lines back.
    std::vector<std::string> Close();
    const std::string& GetPath() const { return m_path; }

private:
    std::string m_path;
    std::vector<std::string> m_lines;
    bool m_open = false;
};
