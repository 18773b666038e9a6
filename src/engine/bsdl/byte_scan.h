#pragma once

// Word-at-a-time byte searches for the text readers' hot loops.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Non-zero when some byte of v is zero.
constexpr std::uint64_t HasZeroByte(std::uint64_t v) {
    return (v - kOnes) & ~v & kHighs;
}
constexpr std::uint64_t HasByte(std::uint64_t v, unsigned char c) {
    return HasZeroByte(v ^ (kOnes * c));
}

// Index of the first byte equal to a, b or c, or n.
inline std::size_t FindAnyOf(const char* p, std::size_t n, unsigned char a, unsigned char b,
                             unsigned char c) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, p + i, 8);
        if (HasByte(v, a) | HasByte(v, b) | HasByte(v, c))
            break;
    }
    for (; i < n; ++i) {
        const auto x = static_cast<unsigned char>(p[i]);
        if (x == a || x == b || x == c)
            return i;
    }
    return n;
}

inline bool IsAscii(const char* p, std::size_t n) {
    std::size_t i = 0;
    std::uint64_t acc = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, p + i, 8);
        acc |= v;
    }
    for (; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
    return (acc & kHighs) == 0;
}

}  // namespace byte_scan
