#include "conntest/ct_text_rows.h"

#include "base/files.h"
#include "base/string_token_table.h"
#include "base/text.h"

std::vector<CtToken> TokenizeRow(std::string_view line) {
    CStringTokenTable table;
    table.m_delimiters = ";,";
    table.m_blanks = " \t";
    std::vector<CtToken> tokens;
    const auto words = [&](std::string_view text) {
        CStringTokenTable::Scan scan = table.BeginScan(text);
        CStringToken token;
        while (table.NextToken(scan, token)) {
            CtToken out;
            out.text.assign(token.text);
            if (token.text == "," || token.text == ";")
                out.delimiter = token.text[0];
            tokens.push_back(std::move(out));
        }
    };
    // A quoted field runs to the next single '"' ("" stands for one) or the end of the line.
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t quote = line.find('"', pos);
        words(line.substr(pos, quote == std::string_view::npos ? quote : quote - pos));
        if (quote == std::string_view::npos)
            break;
        CtToken field;
        pos = quote + 1;
        while (pos < line.size()) {
            if (line[pos] == '"') {
                if (pos + 1 < line.size() && line[pos + 1] == '"') {
                    field.text.push_back('"');
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            field.text.push_back(line[pos++]);
        }
        tokens.push_back(std::move(field));
    }
    return tokens;
}

bool IsCommentRow(const std::vector<CtToken>& tokens) {
    return !tokens.empty() && tokens.front().Is(';');
}

std::string QuoteField(const std::string& text, bool wordsAllowed) {
    const bool blanksKept =
        text.empty() || (wordsAllowed ? text.front() != ' ' && text.back() != ' ' &&
                                            text.find("  ") == std::string::npos
                                      : text.find(' ') == std::string::npos);
    if (blanksKept && text.find_first_of(",;\"\t") == std::string::npos &&
        (text.empty() || text.front() != '['))
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted.push_back(c);
        if (c == '"')
            quoted.push_back('"');
    }
    quoted.push_back('"');
    return quoted;
}

bool WriteRows(const std::string& path, const std::vector<std::string>& lines) {
    std::error_code ec;
    return WriteTextFileLines(PathFromStored(path), lines, ec);
}
