#pragma once

#include <string>
#include <string_view>
#include <vector>

// The rows of the connection test's text files: comma-separated fields, ';' comments, blanks
// and tabs around tokens not significant. A field whose text holds ',', ';' or '"' is written
// in double quotes (a '"' in it doubled) and read back as one word, so that it keeps its text.

// One token of a row: a word (a quoted field unquoted) or one of the delimiters ',' and ';'.
struct CtToken {
    std::string text;
    char delimiter = 0;  // ',' or ';' for a delimiter token, 0 for a word

    bool Is(char c) const { return delimiter == c; }
    bool IsWord() const { return delimiter == 0; }
};

// The tokens of one line.
std::vector<CtToken> TokenizeRow(std::string_view line);
// True when the line's first token is the delimiter ';'.
bool IsCommentRow(const std::vector<CtToken>& tokens);
// The field as it is written: quoted when it would not read back as the same text: it holds
// ',', ';', '"' or a tab, starts with '[' (a section header), or has blanks other than single
// ones between words (any blank at all where the field is one word, as a value).
std::string QuoteField(const std::string& text, bool wordsAllowed = true);

// Writes the lines with CR LF ends, replacing the file whole; false when it cannot be written.
bool WriteRows(const std::string& path, const std::vector<std::string>& lines);
