#pragma once

// Word-at-a-time byte searches for the text readers' hot loops.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
    const auto hits = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                         _mm_cmpeq_epi8(v, vc));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    for (; i + 16 <= n; i += 16) {
        if (const unsigned mask = hits(i))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    if (i < n && n >= 16) {
        // The last 16 bytes, of which those before i are known to hold none.
        const std::size_t last = n - 16;
        const unsigned mask = hits(last) >> (i - last);
        return mask ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
    }
#endif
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
