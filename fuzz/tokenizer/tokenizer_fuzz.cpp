// Any line under any reader's configuration tokenizes without a crash, the line tokenizer and
// the lazy scan agree token for token, and every token is a non-empty piece of the line.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/string_token_table.h"

namespace {

struct Config {
    const char* delimiters;
    const char* blanks;
    char quote;
};

// The configurations of the readers: BSDL, BSDL register access, port name files, net and
// data lists, pin lists.
constexpr Config kConfigs[] = {
    {"():=;,&", " \t", '"'}, {"():=;,[]", " \t", '"'}, {",;", " \t", 0},
    {";,", " \t", 0},        {"", " \t", 0},
};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Config& config = kConfigs[data[0] % (sizeof kConfigs / sizeof kConfigs[0])];
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

    CStringTokenTable table;
    table.m_delimiters = config.delimiters;
    table.m_blanks = config.blanks;
    table.m_quote = config.quote;
    table.SetSource(line);
    table.Tokenize();
    const std::string_view source = table.Source();
    for (const CStringToken& token : table.Tokens()) {
        Check(!token.text.empty());
        Check(token.text.data() >= source.data() &&
              token.text.data() + token.text.size() <= source.data() + source.size());
        if (token.kind == kTokenString) Check(token.text.front() == config.quote);
    }
    Check(table.GetToken(static_cast<int>(table.Count())).empty());
    Check(table.GetToken(-1).empty());

    std::vector<CStringToken> scanned;
    CStringTokenTable::Scan scan = table.BeginScan(source);
    CStringToken token;
    while (table.NextToken(scan, token)) {
        scanned.push_back(token);
        Check(scanned.size() <= source.size());
    }
    Check(scanned.size() == table.Count());
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        Check(scanned[i].text == table.Tokens()[i].text);
        Check(scanned[i].kind == table.Tokens()[i].kind);
    }
    return 0;
}
