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

bool CStringTokenTable::Tokenize() {
    PrepareClasses();
    m_tokens.clear();
    const std::string_view line = m_source;
    const char* const base = line.data();
    std::string_view rest = line;
    bool inString = false;
    const char* stringStart = nullptr;
    const auto cls = [this](char c) { return m_class[static_cast<unsigned char>(c)]; };
    const bool hasBlanks = !m_blanks.empty();

    while (!rest.empty()) {
        char stop = 0;
        bool hasStop = false;
        int kind = kTokenWord;
        if (!inString) {
            if (hasBlanks) {
                std::size_t i = 0;
                while (i < rest.size() && (cls(rest[i]) & kBlank)) ++i;
                rest.remove_prefix(i);
            }
            std::size_t n = 0;
            while (n < rest.size() && cls(rest[n]) == 0) ++n;
            if (n > 0) m_tokens.push_back({rest.substr(0, n), kTokenWord});
            rest.remove_prefix(n);
            const char* stopPos = rest.data();
            TakeFirstChar(rest, stop, hasStop, kind);
            if (!hasStop) continue;
            const std::uint8_t c = cls(stop);
            if (c & kBlank) continue;
            if (c & kQuote) {
                stringStart = stopPos;
                inString = true;
                continue;
            }
            m_tokens.push_back({std::string_view(stopPos, 1), kTokenWord});
        } else {
            const std::size_t q = m_quote != 0 ? rest.find(m_quote) : std::string_view::npos;
            const std::size_t n = q == std::string_view::npos ? rest.size() : q;
            rest.remove_prefix(n);
            TakeFirstChar(rest, stop, hasStop, kind);
            const std::size_t end = static_cast<std::size_t>(rest.data() - base);
            const std::string_view text(stringStart, base + end - stringStart);
            if (!hasStop) {
                // The line ended inside the string.
                m_tokens.push_back({text, kTokenString});
                continue;
            }
            // A quote directly behind the closing one keeps the string open.
            if (!rest.empty() && rest.front() == m_quote) continue;
            m_tokens.push_back({text, kTokenString});
            inString = false;
        }
    }
    return !inString;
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
