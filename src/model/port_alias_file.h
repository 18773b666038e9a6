#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "model/port_alias.h"

// Reader and writer of the port name definition file: a "[PortName]" header line, then
// "pin , port" lines; ";" starts a comment. Built for one read or one write, then asked for
// its error text.
class CPortAliasFile {
public:
    // Appends the file's entries (device index -1, line numbers from 1) to table. False with
    // message 2008 when the file cannot be read, 2041 when the header is missing.
    bool Read(const std::string& path, CPortAliasTable& table);
    // Writes the header and one "pin , port" line per entry, CR LF line ends, replacing the
    // file whole. False with message 2008 when it cannot be written; an old file stays then.
    bool Write(const std::string& path, const CPortAliasTable& table);
    // What stands at a port name file's plain name under an open folder: only a port name
    // file is replaced, and a missing one is made only when mayCreate.
    enum class Target {
        kWritable,         // a port name file, or nothing there and mayCreate
        kLink,             // a link, never followed
        kNotARegularFile,  // a folder, a FIFO, a device
        kNotPortNameFile,  // a file without the header, or too large to be one
        kNoNewFile,        // nothing there and not mayCreate
        kUnreadable,       // any other failure to read it (ec says why)
    };
    // found, when given, receives the status of the file read (st_mode 0 when none was), and
    // opened the descriptor of a port name file found there (-1 for any other result), for the
    // caller to close.
    static Target CheckTarget(int folder, const std::string& name, bool mayCreate,
                              std::error_code& ec, struct stat* found = nullptr,
                              int* opened = nullptr);
    // The bytes Write writes for the table.
    static std::string Bytes(const CPortAliasTable& table);
    // "<path> Can't open the file." or "Can't find [PortName]."; "" without an error.
    std::string GetErrorMessage() const;

    int GetMessageId() const { return m_messageId; }

private:
    bool Parse(const std::vector<std::string>& lines, CPortAliasTable& table);
    static std::vector<std::string> Lines(const CPortAliasTable& table);

    int m_messageId = 0;
    std::error_code m_writeError;  // why the last Write failed
    std::string m_path;
};
