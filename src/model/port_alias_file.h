#pragma once

#include <filesystem>
#include <string>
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
    // Write for a port name file called name (a plain name) in folder, opened under the
    // folder without following a link at the name. Replaces only a file that reads as a port
    // name file, or makes a new one when mayCreate: for any other file (a link, a folder, a
    // text without the header, a missing file it may not make) it writes nothing and fails
    // with message 2025.
    bool WriteIn(const std::filesystem::path& folder, const std::string& name,
                 const CPortAliasTable& table, bool mayCreate);
    // "<path> Can't open the file." or "Can't find [PortName]."; "" without an error.
    std::string GetErrorMessage() const;

    int GetMessageId() const { return m_messageId; }

private:
    bool Parse(const std::vector<std::string>& lines, CPortAliasTable& table);
    static std::vector<std::string> Lines(const CPortAliasTable& table);

    int m_messageId = 0;
    std::string m_path;
};
