#pragma once

#include <sys/types.h>

#include <string>
#include <system_error>
#include <vector>

// The error list (.kxe) a test writes while it loads: one line per problem found in its files.
// The lines are gathered while the list is open and written when it closes; a list without
// lines leaves no file.
class CErrorListFile {
public:
    virtual ~CErrorListFile() = default;

    // folder/name.kxe, created empty (an existing file is replaced). False, and nothing
    // tried, without a folder. A file that cannot be created leaves the list open without
    // it: its lines are gathered, and GetWriteError tells why they have no file.
    bool Open(const std::string& folder, const std::string& name);
    // Opens a list that gathers its lines without a file.
    void OpenInMemory();
    bool IsOpen() const { return m_open; }
    // Adds a line (ending in '\n') while open.
    void Write(const std::string& line);
    // Writes the lines to the file, or removes the file Open made when there are none, and
    // hands the lines back.
    std::vector<std::string> Close();
    const std::string& GetPath() const { return m_path; }
    // Why the file of the list could not be made or written; no error when it was, or when
    // the list has no file.
    const std::error_code& GetWriteError() const { return m_writeError; }

private:
    std::string m_path;
    std::vector<std::string> m_lines;
    std::error_code m_writeError;
    // The empty file Open made: Close removes the name only while it is that file.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_open = false;
};
