/*
 * Reads and writes the text file of port renames and tells whether an existing file may be
 * replaced. Read loads the lines and hands them to Parse, which also serves CheckTarget as the
 * test for a port name file. Write and Bytes both take their lines from Lines, so they share one
 * content. Read and Write leave a message id and the path in the object, from which
 * GetErrorMessage builds its text afterwards.
 */
#include "model/port_alias_file.h"

#include <unistd.h>

#include <system_error>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/string_table.h"
#include "base/string_token_table.h"
#include "base/strings.h"
#include "base/text.h"
#include "model/string_ids.h"

namespace {

constexpr int kIdsCantOpenFile = 2008;
constexpr const char* kHeader = "[PortName]";
// A device of 10 000 pins renamed with long names makes well under 1 MB.
constexpr std::uint64_t kMaxPortNameFileBytes = 4 * 1024 * 1024;

// "," and ";" are tokens of their own; blanks only separate; no quoted strings.
void ConfigurePortNameTokens(CStringTokenTable& tokens) {
    tokens.m_delimiters = ",;";
    tokens.m_blanks.assign({' ', '\t'});
}

}  // namespace

bool CPortAliasFile::Read(const std::string& path, CPortAliasTable& table) {
    m_messageId = 0;
    m_writeError.clear();
    m_path = path;
    std::vector<std::string> lines;
    std::error_code ec;
    if (!ReadTextFileLines(path, lines, kMaxPortNameFileBytes, ec)) {
        m_messageId = ec == std::errc::file_too_large ? kIdsFileTooLarge : kIdsCantOpenFile;
        return false;
    }
    return Parse(lines, table);
}

bool CPortAliasFile::Parse(const std::vector<std::string>& lines, CPortAliasTable& table) {
    CStringTokenTable tokens;
    ConfigurePortNameTokens(tokens);
    bool headerExpected = true;
    int lineNumber = 0;
    for (const std::string& line : lines) {
        // Counts blank and comment lines too, so an entry after a header and one blank line gets
        // number 3.
        ++lineNumber;
        tokens.SetSource(line);
        tokens.Tokenize();
        if (tokens.Count() == 0) continue;
        const std::string_view first = tokens.GetToken(0);
        if (first.starts_with(';')) continue;
        // The first line that is neither blank nor a comment has to open with the header; later
        // lines without a comma as second token are skipped, not errors.
        if (headerExpected) {
            if (!EqualsNoCase(first, kHeader)) {
                m_messageId = kIdsCantFindPortNameHeader;
                return false;
            }
            headerExpected = false;
        } else if (tokens.Count() >= 3 && tokens.GetToken(1) == ",") {
            // "A1 , CLK ; clock" gives A1, a comma, CLK and more; tokens after the third are
            // ignored, so a trailing comment does not change the entry.
            table.Add(CPortAlias(-1, std::string(first), std::string(tokens.GetToken(2)),
                                 lineNumber));
        }
    }
    return true;
}

std::vector<std::string> CPortAliasFile::Lines(const CPortAliasTable& table) {
    std::vector<std::string> lines{kHeader};
    for (const CPortAlias& alias : table)
        lines.push_back(alias.GetPinName() + " , " + alias.GetPortName());
    return lines;
}

bool CPortAliasFile::Write(const std::string& path, const CPortAliasTable& table) {
    m_messageId = 0;
    m_path = path;
    std::error_code ec;
    if (!WriteTextFileLines(path, Lines(table), ec)) {
        m_messageId = kIdsCantOpenFile;
        m_writeError = ec;
        return false;
    }
    return true;
}

CPortAliasFile::Target CPortAliasFile::CheckTarget(int folder, const std::string& name,
                                                   bool mayCreate, std::error_code& ec,
                                                   struct stat* found, int* opened) {
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (opened)
        *opened = -1;
    const bool read = ReadFileBytesAt(folder, name, bytes, kMaxPortNameFileBytes, ec, &st, opened);
    if (found) {
        *found = {};
        if (read)
            *found = st;
    }
    if (read) {
        // A throwaway parser and table: only the result of Parse counts here.
        CPortAliasFile parser;
        CPortAliasTable old;
        if (parser.Parse(TextFileLines(bytes), old))
            return Target::kWritable;
        // The descriptor is handed out only with kWritable, so it is closed here; the exchange
        // leaves -1 for the caller.
        if (opened)
            ::close(std::exchange(*opened, -1));
        return Target::kNotPortNameFile;
    }
    // From here on the read has failed, and ec alone decides the result.
    if (ec == std::errc::no_such_file_or_directory)
        return mayCreate ? Target::kWritable : Target::kNoNewFile;
    if (ec == std::errc::too_many_symbolic_link_levels)
        return Target::kLink;
    if (ec == std::errc::invalid_argument)
        return Target::kNotARegularFile;
    if (ec == std::errc::file_too_large)
        return Target::kNotPortNameFile;
    return Target::kUnreadable;
}

std::string CPortAliasFile::Bytes(const CPortAliasTable& table) {
    return TextFileBytes(Lines(table));
}

std::string CPortAliasFile::GetErrorMessage() const {
    if (m_messageId == 0) return {};
    if (m_messageId == kIdsFileTooLarge)
        return FileTooLargeMessage(m_path, kMaxPortNameFileBytes);
    // A failed read and a failed write share message 2008. Only Write sets m_writeError and Read
    // clears it, so a failed read gets the general text below.
    if (m_writeError)
        return CannotWriteMessage(m_path, m_writeError);
    return FormatString(m_messageId, m_path.c_str());
}
