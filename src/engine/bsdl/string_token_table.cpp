#include "engine/bsdl/string_token_table.h"

namespace {

const CStringToken kEmptyToken{};

}  // namespace

void CStringTokenTable::MergeCharSet(std::string& target, std::string_view added) {
    for (char c : added)
        if (c != 0 && target.find(c) == std::string::npos) target.push_back(c);
}

void CStringTokenTable::PrepareClasses() {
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

bool CStringTokenTable::TakeFirstChar(std::string_view& rest, char& stop, bool& hasStop,
                                      int& kind) {
    kind = kTokenWord;
    hasStop = !rest.empty();
    if (hasStop) {
        stop = rest.front();
        rest.remove_prefix(1);
    }
    return true;
}

CStringTokenTable::Scan CStringTokenTable::BeginScan(std::string_view text) {
    PrepareClasses();
    return Scan{text};
}

// One token per call. A word is handed out before the stop character that ended it; that
// character is judged on the next call, which gives the same tokens as judging it at once.
bool CStringTokenTable::NextToken(Scan& scan, CStringToken& token) {
    std::string_view& rest = scan.rest;
    const auto cls = [this](char c) { return m_class[static_cast<unsigned char>(c)]; };
    while (!rest.empty()) {
        char stop = 0;
        bool hasStop = false;
        int kind = kTokenWord;
        if (!scan.inString) {
            std::size_t i = 0;
            while (i < rest.size() && (cls(rest[i]) & kBlank)) ++i;
            std::size_t n = i;
            while (n < rest.size() && cls(rest[n]) == 0) ++n;
            if (n > i) {
                token = {rest.substr(i, n - i), kTokenWord};
                rest.remove_prefix(n);
                return true;
            }
            rest.remove_prefix(i);
            if (rest.empty()) break;
            const char* stopPos = rest.data();
            TakeFirstChar(rest, stop, hasStop, kind);
            if (!hasStop) continue;
            const std::uint8_t c = cls(stop);
            if (c & kBlank) continue;
            if (c & kQuote) {
                scan.stringStart = stopPos;
                scan.inString = true;
                continue;
            }
            token = {std::string_view(stopPos, 1), kTokenWord};
            return true;
        }
        const std::size_t q = rest.find(m_quote);
        rest.remove_prefix(q == std::string_view::npos ? rest.size() : q);
        TakeFirstChar(rest, stop, hasStop, kind);
        const std::string_view text(scan.stringStart,
                                    static_cast<std::size_t>(rest.data() - scan.stringStart));
        if (!hasStop) {
            token = {text, kTokenString};  // the line ended inside the string
            return true;
        }
        // A quote directly behind the closing one keeps the string open.
        if (!rest.empty() && rest.front() == m_quote) continue;
        token = {text, kTokenString};
        scan.inString = false;
        return true;
    }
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
