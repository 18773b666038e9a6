/*
 * Writes value and mask pairs as binary text: each formatter only chooses the number of digits,
 * and Digits picks the characters, with a clear mask bit winning over the value bit.
 */
#include "scripting/value_text.h"

#include <algorithm>
#include <bit>

namespace {

std::string Digits(std::uint64_t value, std::uint64_t mask, int count) {
    std::string text;
    for (int bit = count - 1; bit >= 0; --bit) {
        if (!((mask >> bit) & 1))
            text += 'x';
        else
            text += ((value >> bit) & 1) ? '1' : '0';
    }
    return text;
}

}  // namespace

std::string FormatValueMask(std::uint64_t value, std::uint64_t mask) {
    if (value == 0)
        return "0";
    return Digits(value, mask, std::bit_width(value));
}

std::string FormatExpectedValue(std::uint64_t value, std::uint64_t mask, int width) {
    width = std::clamp(width, 0, 64);
    // Shifting a 64-bit number by 64 is undefined, so full width is handled apart.
    const std::uint64_t inWidth = width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    // Value 1, mask 3, width 3 has bit 2 free and gives "x01"; with mask 7 it gives "1".
    const int count = (~mask & inWidth) != 0
                          ? std::max(width, static_cast<int>(std::bit_width(value)))
                          : static_cast<int>(std::bit_width(value));
    if (count == 0)
        return "0";
    return Digits(value, mask, count);
}
