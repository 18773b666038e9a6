/*
 * Splits text into words, one-character delimiters and quoted strings. PrepareClasses turns the
 * delimiter, blank and quote settings into a per-byte class table, BeginScan makes sure it is
 * current, and NextToken walks the text with it, its state held in the Scan. Tokenize collects the
 * tokens of m_source for the getters, which also record the current index. Tokens are views, so
 * the scanned text must stay alive and unchanged while they are used.
 */
#include "engine/bsdl/string_token_table.h"

#include <cstring>

namespace {

// Some getters return references, so a miss needs an object that outlives the call.
const CStringToken kEmptyToken{};

}  // namespace

// Appends only characters that target lacks, and no NUL: merging ",;" into ":;" gives ":;,".
void CStringTokenTable::MergeCharSet(std::string& target, std::string_view added) {
    for (char c : added)
        if (c != 0 && target.find(c) == std::string::npos) target.push_back(c);
}

void CStringTokenTable::PrepareClasses() {
    // The table is rebuilt only when a setting differs from the one it was built from, so scanning
    // many lines costs just a few comparisons each.
    if (m_prepared && m_preparedDelimiters == m_delimiters && m_preparedBlanks == m_blanks &&
        m_preparedQuote == m_quote)
        return;
    m_class.fill(0);
    for (char c : m_delimiters) m_class[static_cast<unsigned char>(c)] |= kDelimiter;
    for (char c : m_blanks) m_class[static_cast<unsigned char>(c)] |= kBlank;
    if (m_quote != 0) m_class[static_cast<unsigned char>(m_quote)] |= kQuote;
    m_preparedDelimiters = m_delimiters;
    m_preparedBlanks = m_blanks;
    m_preparedQuote = m_quote;
    m_prepared = true;
}

CStringTokenTable::Scan CStringTokenTable::BeginScan(std::string_view text) {
    PrepareClasses();
    return Scan{text};
}

// One token per call. A word is handed out before the stop character that ended it; that
// character is judged on the next call, which gives the same tokens as judging it at once.
bool CStringTokenTable::NextToken(Scan& scan, CStringToken& token) {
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
            if (p == end) break;
            // The stop character.
            const char* stop = p++;
            const std::uint8_t c = classOf(*stop);
            if (c & kBlank) continue;
            if (c & kQuote) {
                // Points at the opening quote itself, so the finished token includes it.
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
            // inString stays set, so the next call finds nothing left and Tokenize returns false.
            scan.rest = std::string_view(end, 0);
            return true;
        }
        p = static_cast<const char*>(q) + 1;
        // A quote directly behind the closing one keeps the string open.
        if (p < end && *p == m_quote) continue;
        token = {std::string_view(scan.stringStart, static_cast<std::size_t>(p - scan.stringStart)),
                 kTokenString};
        scan.inString = false;
        scan.rest = std::string_view(p, static_cast<std::size_t>(end - p));
        return true;
    }
    // A lone quote as the last character also ends here: it gives no token, but inString stays
    // set.
    scan.rest = std::string_view(end, 0);
    return false;
}

bool CStringTokenTable::Tokenize() {
    m_tokens.clear();
    Scan scan = BeginScan(m_source);
    CStringToken token;
    while (NextToken(scan, token)) m_tokens.push_back(token);
    return !scan.inString;
}

std::string_view CStringTokenTable::GetToken(int index) {
    // As unsigned, -1 becomes 4294967295, so one comparison rejects negative and too large
    // indexes; m_current then keeps its value.
    if (static_cast<unsigned>(index) >= m_tokens.size()) return {};
    m_current = index;
    return m_tokens[static_cast<std::size_t>(index)].text;
}

const CStringToken& CStringTokenTable::GetTokenAt(int index) {
    if (static_cast<unsigned>(index) >= m_tokens.size()) return kEmptyToken;
    m_current = index;
    return m_tokens[static_cast<std::size_t>(index)];
}

const CStringToken& CStringTokenTable::GetFirstToken() {
    if (m_tokens.empty()) return kEmptyToken;
    m_current = 0;
    return m_tokens.front();
}
