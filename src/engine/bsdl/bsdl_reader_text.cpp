#include "engine/bsdl/bsdl_reader_text.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "base/byte_scan.h"

namespace bsdl_text {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string_view StripQuotes(std::string_view token) {
    if (token.size() > 1 && token.front() == '"' && token.back() == '"')
        return token.substr(1, token.size() - 2);
    return token;
}

std::int32_t ParseDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > std::numeric_limits<std::int32_t>::max()) {
            v = std::numeric_limits<std::int32_t>::max() + std::int64_t{negative};
            break;
        }
    }
    return static_cast<std::int32_t>(negative ? -v : v);
}

double ParseFloat(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double v = 0;
    const char* first = text.data() + i;
    const auto r = std::from_chars(first, text.data() + text.size(), v);
    if (r.ec != std::errc())
        return 0.0;
    return negative ? -v : v;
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
    return !inString;
}

}  // namespace bsdl_text
