#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bit vectors of 64-bit words: bit i lives in word i/64 at bit i%64. On a little-endian host
// this is the same layout as the byte vectors of IJtagTarget (bit i in byte i/8 at bit i%8).
using BitWords = std::vector<std::uint64_t>;

inline std::size_t WordsForBits(std::size_t bits) {
    return (bits + 63) / 64;
}

inline bool GetBit(const std::uint64_t* words, std::size_t pos) {
    return (words[pos / 64] >> (pos % 64)) & 1u;
}
inline void SetBit(std::uint64_t* words, std::size_t pos, bool value) {
    const std::uint64_t mask = std::uint64_t{1} << (pos % 64);
    if (value) {
        words[pos / 64] |= mask;
    } else {
        words[pos / 64] &= ~mask;
    }
}

// Up to 64 bits from pos; reads only the words that hold them.
std::uint64_t LoadBits(const std::uint64_t* words, std::size_t pos, unsigned count);
// Writes the low count (<= 64) bits of value at pos; other bits are kept.
void StoreBits(std::uint64_t* words, std::size_t pos, std::uint64_t value, unsigned count);
// Copies count bits. dst and src may be the same vector when dstPos <= srcPos.
void CopyBits(std::uint64_t* dst, std::size_t dstPos, const std::uint64_t* src, std::size_t srcPos,
              std::size_t count);
void FillBits(std::uint64_t* dst, std::size_t pos, std::size_t count, bool value);
// Position of the first set bit in [from, end), or end.
std::size_t FindSetBit(const std::uint64_t* words, std::size_t from, std::size_t end);

// Shifts count bits through a shift register of length bits: in bit 0 enters first at the
// TDI end (bit length-1), out bit i receives what leaves the TDO end (bit 0) at step i.
// A register of length 0 passes the bits straight through. in and out must not overlap.
void ShiftRegister(std::uint64_t* reg, std::size_t length, const std::uint64_t* in,
                   std::uint64_t* out, std::size_t count);
