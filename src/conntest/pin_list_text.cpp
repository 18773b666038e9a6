/*
 * Cuts pin list and group member texts into tokens and renames the part before the dot. Splitting
 * and renaming share one tokenizer helper and differ only in the delimiters they give it.
 */
#include "conntest/pin_list_text.h"

#include "base/string_token_table.h"
#include "base/strings.h"

namespace {

std::vector<std::string> Tokens(std::string_view text, const char* delimiters) {
    CStringTokenTable table;
    table.m_blanks = " \t";
    table.m_delimiters = delimiters;
    table.SetSource(text);
    table.Tokenize();
    std::vector<std::string> tokens;
    // Each token is copied into its own string, so the result does not depend on the local table.
    for (const CStringToken& token : table.Tokens()) tokens.emplace_back(token.text);
    return tokens;
}

}  // namespace

std::vector<std::string> SplitPinList(std::string_view text) {
    return Tokens(text, "");
}

std::string ReplaceReferenceInText(std::string_view text, std::string_view oldName,
                                   std::string_view newName, bool groupMembers) {
    if (text.empty())
        return {};
    std::string result;
    // With groupMembers and U1 renamed to IC7, "U1.3,u1.4 GND" becomes "IC7.3 , IC7.4 GND".
    for (const std::string& token : Tokens(text, groupMembers ? ",;" : "")) {
        const std::size_t dot = token.find('.');
        if (dot != std::string::npos &&
            EqualsNoCase(std::string_view(token).substr(0, dot), oldName)) {
            result.append(newName);
            // Copies from the dot to the end, so later dots survive.
            result.append(token, dot);
        } else {
            result.append(token);
        }
        result.push_back(' ');
    }
    return std::string(TrimView(result, " "));
}

void SplitReference(std::string_view token, std::string& reference, std::string& name) {
    const std::size_t dot = token.find('.');
    // "U1.A.3" would split into "U1" and "A.3".
    if (dot == std::string_view::npos) {
        reference.clear();
        name.assign(token);
        return;
    }
    reference.assign(token.substr(0, dot));
    name.assign(token.substr(dot + 1));
}
