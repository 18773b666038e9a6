#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The rows of the connection test's text files: comma-separated fields, ';' comments, blanks
// and tabs around tokens not significant. Fields are written as they stand; '"' is an
// ordinary character.

// One token of a row: a word or one of the delimiters ',' and ';'.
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

// What a field of a row may hold and still read back as it was written.
enum class CtField {
    kWord,                // one word (a name, a value)
    kWords,               // words, ended by ',' or ';'
    kWordsAndSemicolons,  // words and ';', ended by ',' (a [Net] row's output pin list)
};
// True when the text, written as it stands in a field of that kind, reads back as the same
// words: it holds no line end and no delimiter that would end or split the field.
bool ReadsBackAs(const std::string& text, CtField kind);

// The first field of a file being formatted that would not read back as it stands.
struct CtUnwritable {
    int line = 0;  // its line in the file, from 1; 0 while every field reads back
    std::string text;
};
// The text, noted in bad (when given and still clear) with the number of the line that lines
// is about to get when it would not read back as a field of that kind.
const std::string& CheckedField(const std::string& text, CtField kind,
                                const std::vector<std::string>& lines, CtUnwritable* bad);

// Writes the lines with CR LF ends, replacing the file whole; false when it cannot be written,
// with why in error when given.
bool WriteRows(const std::string& path, const std::vector<std::string>& lines,
               std::error_code* error = nullptr);
