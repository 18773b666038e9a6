#include "model/port_alias_file.h"

#include <system_error>
#include <vector>

#include "base/string_table.h"
#include "base/string_token_table.h"
#include "base/strings.h"
#include "base/text.h"
#include "model/string_ids.h"

namespace {

constexpr int kIdsCantOpenFile = 2008;
constexpr const char* kHeader = "[PortName]";

// "," and ";" are tokens of their own; blanks only separate; no quoted strings.
void ConfigurePortNameTokens(CStringTokenTable& tokens) {
    tokens.m_delimiters = ",;";
    tokens.m_blanks.assign({' ', '\t'});
}

}  // namespace

bool CPortAliasFile::Read(const std::string& path, CPortAliasTable& table) {
    m_messageId = 0;
    m_path = path;
    std::vector<std::string> lines;
    std::error_code ec;
    if (!ReadTextFileLines(path, lines, ec)) {
        m_messageId = kIdsCantOpenFile;
        return false;
    }
    CStringTokenTable tokens;
    ConfigurePortNameTokens(tokens);
    bool headerExpected = true;
    int lineNumber = 0;
    for (const std::string& line : lines) {
        ++lineNumber;
        tokens.SetSource(line);
        tokens.Tokenize();
        if (tokens.Count() == 0) continue;
        const std::string_view first = tokens.GetToken(0);
        if (first.starts_with(';')) continue;
        if (headerExpected) {
            if (!EqualsNoCase(first, kHeader)) {
                m_messageId = kIdsCantFindPortNameHeader;
                return false;
            }
            headerExpected = false;
        } else if (tokens.Count() >= 3 && tokens.GetToken(1) == ",") {
            table.Add(CPortAlias(-1, std::string(first), std::string(tokens.GetToken(2)),
                                 lineNumber));
        }
    }
    return true;
}

bool CPortAliasFile::Write(const std::string& path, const CPortAliasTable& table) {
    m_messageId = 0;
    m_path = path;
    std::vector<std::string> lines{kHeader};
    for (const CPortAlias& alias : table)
        lines.push_back(alias.GetPinName() + " , " + alias.GetPortName());
    std::error_code ec;
    if (!WriteTextFileLines(path, lines, ec)) {
        m_messageId = kIdsCantOpenFile;
        return false;
    }
    return true;
}

std::string CPortAliasFile::GetErrorMessage() const {
    if (m_messageId == 0) return {};
    return FormatString(m_messageId, m_path.c_str());
}
