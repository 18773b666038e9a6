#include "conntest/ct_text_rows.h"

#include "engine/bsdl/string_token_table.h"

std::vector<CtToken> TokenizeRow(std::string_view line) {
    CStringTokenTable table;
    table.m_delimiters = ";,";
    table.m_blanks = " \t";
    table.m_quote = '"';
    std::vector<CtToken> tokens;
    CStringTokenTable::Scan scan = table.BeginScan(line);
    CStringToken token;
    while (table.NextToken(scan, token)) {
        CtToken out;
        if (token.kind == kTokenString) {
            std::string_view text = token.text.substr(1);
            if (!text.empty() && text.back() == '"')
                text.remove_suffix(1);
            for (std::size_t i = 0; i < text.size(); ++i) {
                out.text.push_back(text[i]);
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                    ++i;
            }
        } else if (token.text == "," || token.text == ";") {
            out.delimiter = token.text[0];
            out.text.assign(token.text);
        } else {
            out.text.assign(token.text);
        }
        tokens.push_back(std::move(out));
    }
    return tokens;
}

bool IsCommentRow(const std::vector<CtToken>& tokens) {
    return !tokens.empty() && tokens.front().Is(';');
}

std::string QuoteField(const std::string& text) {
    if (text.find_first_of(",;\"") == std::string::npos)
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
