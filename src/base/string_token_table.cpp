/*
 * Splits a line into words, delimiters and quoted strings. Tokenize and lazy scans share one path:
 * BeginScan brings the byte-class table up to date, then NextToken, which reads that table
 * unchecked, is called until it returns false.
 */
#include "base/string_token_table.h"

namespace {

const CStringToken kEmptyToken{};

}  // namespace

void CStringTokenTable::MergeCharSet(std::string& target, std::string_view added) {
    for (char c : added)
        if (c != 0 && target.find(c) == std::string::npos)
            target.push_back(c);
}

void CStringTokenTable::PrepareClasses() {
    // The configuration fields are public and may change between lines, so copies of the last
    // prepared ones tell whether the table is stale.
    if (m_prepared && m_preparedDelimiters == m_delimiters && m_preparedBlanks == m_blanks &&
        m_preparedQuote == m_quote)
        return;
    m_class.fill(0);
    for (char c : m_delimiters) m_class[static_cast<unsigned char>(c)] |= kDelimiter;
    for (char c : m_blanks) m_class[static_cast<unsigned char>(c)] |= kBlank;
    if (m_quote != 0)
        m_class[static_cast<unsigned char>(m_quote)] |= kQuote;
    m_preparedDelimiters = m_delimiters;
    m_preparedBlanks = m_blanks;
    m_preparedQuote = m_quote;
    m_prepared = true;
}

CStringTokenTable::Scan CStringTokenTable::BeginScan(std::string_view text) {
    PrepareClasses();
    return Scan{text};
}

bool CStringTokenTable::Tokenize() {
    m_tokens.clear();
    Scan scan = BeginScan(m_source);
    CStringToken token;
    while (NextToken(scan, token)) m_tokens.push_back(token);
    // inString stays set only when the text ran out before a closing quote.
    return !scan.inString;
}

std::string_view CStringTokenTable::GetToken(int index) {
    // The cast turns -1 into 4294967295, so one comparison rejects negative indexes too; m_current
    // then keeps its value.
    if (static_cast<unsigned>(index) >= m_tokens.size())
        return {};
    m_current = index;
    return m_tokens[static_cast<std::size_t>(index)].text;
}

const CStringToken& CStringTokenTable::GetTokenAt(int index) {
    if (static_cast<unsigned>(index) >= m_tokens.size())
        return kEmptyToken;
    m_current = index;
    return m_tokens[static_cast<std::size_t>(index)];
}

const CStringToken& CStringTokenTable::GetFirstToken() {
    if (m_tokens.empty())
        return kEmptyToken;
    m_current = 0;
    return m_tokens.front();
}
