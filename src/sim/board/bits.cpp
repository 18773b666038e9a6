/*
 * Moves runs of bits between vectors of 64-bit words at positions that need not line up with a
 * word. LoadBits and StoreBits take up to 64 bits and cross at most one word boundary; longer runs
 * are walked in 64-bit chunks with a shorter last one. Vector sizes are not checked, so callers
 * must pass ranges inside them.
 */
#include "sim/board/bits.h"

namespace {

// A shift by 64 is undefined in C++, so a full word needs its own case.
std::uint64_t LowMask(unsigned count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

}  // namespace

std::uint64_t LoadBits(const std::uint64_t* words, std::size_t pos, unsigned count) {
    if (count == 0)
        return 0;
    const std::size_t w = pos / 64;
    const unsigned shift = pos % 64;
    std::uint64_t value = words[w] >> shift;
    // At pos 60 with count 8, word 0 gives bits 0 to 3 and word 1, moved up by 4, gives bits 4 to
    // 7.
    if (shift != 0 && shift + count > 64)
        value |= words[w + 1] << (64 - shift);
    return value & LowMask(count);
}

void StoreBits(std::uint64_t* words, std::size_t pos, std::uint64_t value, unsigned count) {
    if (count == 0)
        return;
    const std::size_t w = pos / 64;
    const unsigned shift = pos % 64;
    const std::uint64_t mask = LowMask(count);
    value &= mask;
    words[w] = (words[w] & ~(mask << shift)) | (value << shift);
    if (shift != 0 && shift + count > 64) {
        const std::uint64_t highMask = mask >> (64 - shift);
        words[w + 1] = (words[w + 1] & ~highMask) | (value >> (64 - shift));
    }
}

void CopyBits(std::uint64_t* dst, std::size_t dstPos, const std::uint64_t* src, std::size_t srcPos,
              std::size_t count) {
    // Forward, one word at a time: with dst == src and dstPos <= srcPos every word is read
    // before it is overwritten.
    while (count > 0) {
        const unsigned chunk = count >= 64 ? 64 : static_cast<unsigned>(count);
        StoreBits(dst, dstPos, LoadBits(src, srcPos, chunk), chunk);
        dstPos += chunk;
        srcPos += chunk;
        count -= chunk;
    }
}

void FillBits(std::uint64_t* dst, std::size_t pos, std::size_t count, bool value) {
    const std::uint64_t word = value ? ~std::uint64_t{0} : 0;
    while (count > 0) {
        const unsigned chunk = count >= 64 ? 64 : static_cast<unsigned>(count);
        StoreBits(dst, pos, word, chunk);
        pos += chunk;
        count -= chunk;
    }
}

std::size_t FindSetBit(const std::uint64_t* words, std::size_t from, std::size_t end) {
    while (from < end) {
        const unsigned chunk = end - from >= 64 ? 64 : static_cast<unsigned>(end - from);
        const std::uint64_t bits = LoadBits(words, from, chunk);
        if (bits != 0)
            return from + static_cast<std::size_t>(__builtin_ctzll(bits));
        from += chunk;
    }
    return end;
}

void ShiftRegister(std::uint64_t* reg, std::size_t length, const std::uint64_t* in,
                   std::uint64_t* out, std::size_t count) {
    if (count >= length) {
        CopyBits(out, 0, reg, 0, length);
        CopyBits(out, length, in, 0, count - length);
        CopyBits(reg, 0, in, count - length, length);
    } else {
        // out must take the leaving bits before reg changes. For length 8 and count 3, bits 0 to 2
        // leave, bits 3 to 7 move down to 0 to 4, and in fills 5 to 7.
        CopyBits(out, 0, reg, 0, count);
        CopyBits(reg, 0, reg, count, length - count);
        CopyBits(reg, length - count, in, 0, count);
    }
}
