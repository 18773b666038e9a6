#pragma once

// Small text helpers shared by the BSDL reader's statement and attribute parsers.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/string_token_table.h"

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

// True for a VHDL integer literal: decimal digits, single underscores between them. Any other
// text (a sign, a based literal such as 16#12#, letters after the digits) is no number.
bool IsInteger(std::string_view text);
// The value of a VHDL integer literal; false for any other text and for a value beyond the
// 32-bit range.
bool ParseInteger(std::string_view text, std::int32_t& value);

// A VHDL abstract literal in decimal: an integer, optionally a point and an integer, optionally
// an exponent (E, a sign, an integer). False for any other text.
bool ParseReal(std::string_view text, double& value);

// Bit strings of "0", "1", "X", "x", most significant bit first; more than 32 characters
// shift the leading ones out. False on any other character.
bool ParseBitString(std::string_view bits, std::uint32_t xValue, std::uint32_t& value);
bool ParseBitMask(std::string_view bits, std::uint32_t& mask);

// Keyword comparison without regard to ASCII case; the length check first keeps the common
// mismatch cheap.
inline bool IsKeyword(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto a = static_cast<unsigned char>(word[i]);
        const auto b = static_cast<unsigned char>(keyword[i]);
        if (a != b && ((a | 0x20u) != (b | 0x20u) || (a | 0x20u) - 'a' > 'z' - 'a'))
            return false;
    }
    return true;
}

// Removes a comment ("--" outside a string) from the line. Returns whether the quotes of
// what is left are balanced.
bool CutComment(std::string& line);

}  // namespace bsdl_text
