#pragma once

// Small text helpers shared by the BSDL reader's statement and attribute parsers.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"

#include "engine/bsdl/string_token_table.h"

namespace bsdl_text {

inline constexpr const char* kDelimiters = "():=;,&";
inline constexpr const char* kRegisterAccessDelimiters = "():=;,[]";
inline constexpr const char* kBlanks = " \t";

inline bool IsPunct(const CStringToken& t, char c) {
    return t.kind == kTokenWord && t.text.size() == 1 && t.text[0] == c;
}

inline bool IsString(const CStringToken& t) {
    return t.kind == kTokenString && !t.text.empty() && t.text.front() == '"';
}

// The text between the quotes when the token is longer than one character and both its
// first and last character are quotes; otherwise the token unchanged.
std::string_view StripQuotes(std::string_view token);

// Decimal integer as C's atoi reads it: leading blanks, a sign, digits up to the first
// other character; 0 when the text starts with no number. Clamped to the 32-bit range.
std::int32_t ParseDecimal(std::string_view text);

// Floating-point number in the classic locale: leading blanks, sign, digits, point,
// exponent; 0 when the text starts with no number.
double ParseFloat(std::string_view text);

// Bit strings of "0", "1", "X", "x", most significant bit first; more than 32 characters
// shift the leading ones out. False on any other character.
bool ParseBitString(std::string_view bits, std::uint32_t xValue, std::uint32_t& value);
bool ParseBitMask(std::string_view bits, std::uint32_t& mask);

// Keyword comparison without regard to case; the length check first keeps the common
// mismatch cheap.
inline bool IsKeyword(std::string_view word, std::string_view keyword) {
    return word.size() == keyword.size() && EqualsNoCase(word, keyword);
}

// Case-insensitive keys over views into tables that stay unchanged while the index lives.
struct NoCaseHash {
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 1469598103934665603ull;
        for (char c : s) h = (h ^ (static_cast<unsigned char>(c) | 0x20u)) * 1099511628211ull;
        return h;
    }
};
struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return IsKeyword(a, b); }
};
template <class T>
using NoCaseMap = std::unordered_map<std::string_view, T, NoCaseHash, NoCaseEqual>;
using NoCaseSet = std::unordered_set<std::string_view, NoCaseHash, NoCaseEqual>;

// Removes a comment ("--" outside a string) from the line. Returns whether the quotes of
// what is left are balanced.
bool CutComment(std::string& line);

}  // namespace bsdl_text
