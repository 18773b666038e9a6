/*
 * Low-level text helpers for the BSDL reader: number and bit-string parsing, quote stripping and
 * comment cutting. The number parsers build on DigitRun, which decides where underscores may
 * stand, and accept a text only if it matches to its last character. The parsers return false on
 * bad input and leave the output value untouched.
 */
#include "engine/bsdl/bsdl_reader_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "base/byte_scan.h"

namespace bsdl_text {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the run of digits at the start of text, single underscores allowed between
// two digits (VHDL's integer); 0 when text starts with no digit.
std::size_t DigitRun(std::string_view text) {
    // An underscore is stepped over only when a digit follows it. "1_000" gives 5, "12_" gives 2
    // and "1__0" gives 1, so callers comparing with the full length refuse the last two.
    std::size_t n = 0;
    while (n < text.size() && IsDigit(text[n])) {
        ++n;
        if (n + 1 < text.size() && text[n] == '_' && IsDigit(text[n + 1]))
            ++n;
    }
    return n;
}

}  // namespace

std::string_view StripQuotes(std::string_view token) {
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (token.size() > 1 && token.front() == '"' && token.back() == '"')
        return token.substr(1, token.size() - 2);
    return token;
}

bool IsInteger(std::string_view text) {
    return !text.empty() && DigitRun(text) == text.size();
}

bool ParseInteger(std::string_view text, std::int32_t& value) {
    if (!IsInteger(text))
        return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c == '_')
            continue;
        v = v * 10 + (c - '0');
        // Checked after each digit, so v cannot outgrow 64 bits however long the text is.
        // 2147483647 passes, 2147483648 is refused.
        if (v > std::numeric_limits<std::int32_t>::max())
            return false;
    }
    value = static_cast<std::int32_t>(v);
    return true;
}

bool ParseReal(std::string_view text, double& value) {
    // Digits are required on both sides of a point, and no leading sign is taken. "20.0e6" moves i
    // from 2 to 4 to 6, its full length, while ".5" and "5." fail.
    std::size_t i = DigitRun(text);
    if (i == 0)
        return false;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = DigitRun(text.substr(i + 1));
        if (fraction == 0)
            return false;
        i += 1 + fraction;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t exponent = DigitRun(text.substr(i));
        if (exponent == 0)
            return false;
        i += exponent;
    }
    if (i != text.size())
        return false;
    // The underscores are removed because from_chars would stop at the first one.
    std::string digits;
    for (char c : text)
        if (c != '_')
            digits += c;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

bool ParseBitString(std::string_view bits, std::uint32_t xValue, std::uint32_t& value) {
    std::uint32_t v = 0;
    for (char c : bits) {
        std::uint32_t bit;
        if (c == '0')
            bit = 0;
        else if (c == '1')
            bit = 1;
        else if (c == 'X' || c == 'x')
            bit = xValue;
        else
            return false;
        // The leftmost character becomes the highest bit: "1X0" gives 4 with xValue 0 and 6 with
        // xValue 1.
        v = (v << 1) + bit;
    }
    value = v;
    return true;
}

bool ParseBitMask(std::string_view bits, std::uint32_t& mask) {
    std::uint32_t v = 0;
    for (char c : bits) {
        std::uint32_t bit;
        if (c == '0' || c == '1')
            bit = 1;
        else if (c == 'X' || c == 'x')
            bit = 0;
        else
            return false;
        // Marks the positions that are fixed: "1X0" gives 5, binary 101. An empty text gives 0 and
        // succeeds.
        v = (v << 1) + bit;
    }
    mask = v;
    return true;
}

bool CutComment(std::string& line) {
    const char* p = line.data();
    const std::size_t n = line.size();
    bool inString = false;
    for (std::size_t i = 0; i < n;) {
        // The search takes three characters, so "-" is passed twice. A single "-" or one inside a
        // string is stepped over below; only "--" outside quotes cuts the line.
        i += byte_scan::FindAnyOf(p + i, n - i, '"', '-', '-');
        if (i >= n)
            break;
        if (p[i] == '"') {
            inString = !inString;
        } else if (!inString && i + 1 < n && p[i + 1] == '-') {
            line.resize(i);
            return true;
        }
        ++i;
    }
    // False tells the caller that a string is still open and goes on in the next line.
    return !inString;
}

}  // namespace bsdl_text
