#pragma once

#include <string>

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
    // "<path> Can't open the file." or "Can't find [PortName]."; "" without an error.
    std::string GetErrorMessage() const;

    int GetMessageId() const { return m_messageId; }

private:
    int m_messageId = 0;
    std::string m_path;
};
