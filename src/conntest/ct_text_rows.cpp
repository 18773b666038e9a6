/*
 * Splits rows into tokens and tests fields by the same splitting: ReadsBackAs runs a field's text
 * through TokenizeRow, so the check before writing follows the rules used for reading.
 * CheckedField hands the text back unchanged, which lets callers test it inside the expression
 * that builds a row.
 */
#include "conntest/ct_text_rows.h"

#include "base/files.h"
#include "base/string_token_table.h"
#include "base/text.h"

std::vector<CtToken> TokenizeRow(std::string_view line) {
    CStringTokenTable table;
    table.m_delimiters = ";,";
    table.m_blanks = " \t";
    std::vector<CtToken> tokens;
    CStringTokenTable::Scan scan = table.BeginScan(line);
    CStringToken token;
    while (table.NextToken(scan, token)) {
        CtToken out;
        out.text.assign(token.text);
        if (token.text == "," || token.text == ";")
            out.delimiter = token.text[0];
        tokens.push_back(std::move(out));
    }
    return tokens;
}

bool IsCommentRow(const std::vector<CtToken>& tokens) {
    return !tokens.empty() && tokens.front().Is(';');
}

bool ReadsBackAs(const std::string& text, CtField kind) {
    if (text.find('\n') != std::string::npos)
        return false;
    int words = 0;
    for (const CtToken& token : TokenizeRow(text)) {
        if (token.IsWord()) {
            ++words;
        } else if (token.Is(',') || kind != CtField::kWordsAndSemicolons) {
            return false;
        }
    }
    return kind != CtField::kWord || words <= 1;
}

const std::string& CheckedField(const std::string& text, CtField kind,
                                const std::vector<std::string>& lines, CtUnwritable* bad) {
    // Only the first failure is kept: a line other than 0 blocks later ones.
    if (bad != nullptr && bad->line == 0 && !ReadsBackAs(text, kind)) {
        bad->line = static_cast<int>(lines.size()) + 1;
        bad->text = text;
    }
    return text;
}

bool WriteRows(const std::string& path, const std::vector<std::string>& lines,
               std::error_code* error) {
    std::error_code ec;
    const bool written = WriteTextFileLines(PathFromStored(path), lines, ec);
    if (error)
        *error = ec;
    return written;
}
