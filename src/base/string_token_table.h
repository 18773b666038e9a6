#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Token kinds.
enum : int {
    kTokenWord = 0,    // a run of non-stop characters, or one delimiter character
    kTokenString = 1,  // a quoted string, both quote characters included
};

// One token: a view into the tokenizer's source line, valid until the source changes.
struct CStringToken {
    std::string_view text;
    int kind = kTokenWord;
};

// The line tokenizer of every text reader. Configure the sets once, then for each line set
// the source and call Tokenize. Delimiters become tokens of their own; blanks only separate
// tokens; a quoted string is one token.
class CStringTokenTable {
public:
    CStringTokenTable() = default;
    virtual ~CStringTokenTable() = default;
    // Tokens are views into m_source: copies would point into the original.
    CStringTokenTable(const CStringTokenTable&) = delete;
    CStringTokenTable& operator=(const CStringTokenTable&) = delete;

    // Configuration; the delimiter set may change between lines.
    std::string m_delimiters;
    std::string m_blanks;
    char m_quote = 0;  // 0 = no quoted strings

    // The text to split; Tokenize reads it.
    void SetSource(std::string_view line) { m_source.assign(line); }
    std::string& Source() { return m_source; }

    // Splits the source into tokens. False when the line ended inside a quoted string; the
    // tokens found up to the end are kept either way.
    bool Tokenize();

    std::size_t Count() const { return m_tokens.size(); }
    const std::vector<CStringToken>& Tokens() const { return m_tokens; }
    void ClearTokens() { m_tokens.clear(); }
    // Text of the token at index, or empty when out of range (negative counts as out of
    // range). A valid index becomes the current index.
    std::string_view GetToken(int index);
    // The record at index, or the empty record.
    const CStringToken& GetTokenAt(int index);
    // The first record, or the empty record when there are no tokens; current index 0.
    const CStringToken& GetFirstToken();
    int CurrentIndex() const { return m_current; }

    // Lazy splitting of a long text with the same rules as Tokenize and no token sequence:
    // BeginScan takes the configuration as it stands, NextToken hands out one token after
    // another (false after the last). The text must outlive the scan.
    struct Scan {
        std::string_view rest;
        const char* stringStart = nullptr;
        bool inString = false;
    };
    Scan BeginScan(std::string_view text);
    bool NextToken(Scan& scan, CStringToken& token);

    static void ClearToken(CStringToken& token) { token = CStringToken(); }
    // Appends to target every non-zero character of added that target does not yet hold.
    static void MergeCharSet(std::string& target, std::string_view added);

private:
    void PrepareClasses();

    std::string m_source;
    std::vector<CStringToken> m_tokens;
    int m_current = 0;

    // Character classes of the sets the table was last prepared for.
    enum : std::uint8_t { kDelimiter = 1, kBlank = 2, kQuote = 4 };
    std::array<std::uint8_t, 256> m_class{};
    std::string m_preparedDelimiters, m_preparedBlanks;
    char m_preparedQuote = 0;
    bool m_prepared = false;
};

// One token per call. A word is handed out before the stop character that ended it; that
// character is judged on the next call, which gives the same tokens as judging it at once.
inline bool CStringTokenTable::NextToken(Scan& scan, CStringToken& token) {
    const std::uint8_t* const cls = m_class.data();
    const auto classOf = [cls](char c) { return cls[static_cast<unsigned char>(c)]; };
    const char* p = scan.rest.data();
    const char* const end = p + scan.rest.size();
    while (p < end) {
        if (!scan.inString) {
            while (p < end && (classOf(*p) & kBlank)) ++p;
            const char* word = p;
            while (p < end && classOf(*p) == 0) ++p;
            if (p > word) {
                token = {std::string_view(word, static_cast<std::size_t>(p - word)), kTokenWord};
                scan.rest = std::string_view(p, static_cast<std::size_t>(end - p));
                return true;
            }
            if (p == end)
                break;
            // The stop character.
            const char* stop = p++;
            const std::uint8_t c = classOf(*stop);
            if (c & kBlank)
                continue;
            if (c & kQuote) {
                scan.stringStart = stop;
                scan.inString = true;
                continue;
            }
            token = {std::string_view(stop, 1), kTokenWord};
            scan.rest = std::string_view(p, static_cast<std::size_t>(end - p));
            return true;
        }
        const void* q = std::memchr(p, m_quote, static_cast<std::size_t>(end - p));
        if (q == nullptr) {
            // The line ended inside the string.
            token = {std::string_view(scan.stringStart,
                                      static_cast<std::size_t>(end - scan.stringStart)),
                     kTokenString};
            scan.rest = std::string_view(end, 0);
            return true;
        }
        p = static_cast<const char*>(q) + 1;
        // A quote directly behind the closing one keeps the string open.
        if (p < end && *p == m_quote)
            continue;
        token = {std::string_view(scan.stringStart, static_cast<std::size_t>(p - scan.stringStart)),
                 kTokenString};
        scan.inString = false;
        scan.rest = std::string_view(p, static_cast<std::size_t>(end - p));
        return true;
    }
    scan.rest = std::string_view(end, 0);
    return false;
}
