/*
 * Stores the bits of a scan in 32-bit words and reads, writes, searches and copies them by bit
 * position. SetBits and FillBits go through SetBit, and FindBits through GetBits, so the range
 * check covers them too. CopyFrom moves bytes instead, which keeps the bit order because of the
 * little-endian layout asserted below.
 */
#include "engine/jtag/jtag_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "bit i of the scan buffer must be bit i % 8 of byte i / 8");

namespace {

// 64-bit arithmetic keeps bits + 31 from overflowing near the int32 limit; 33 bits need two words.
std::size_t WordsFor(std::int64_t bits) {
    return bits <= 0 ? 0 : static_cast<std::size_t>((bits + 31) / 32);
}

}  // namespace

CJTAGBuffer::CJTAGBuffer(std::int32_t capacityBytes, std::int32_t bits)
    : m_words(WordsFor(static_cast<std::int64_t>(std::max(capacityBytes, 0)) * 8), 0),
      m_bits(bits) {}

void CJTAGBuffer::Resize(std::int32_t bits) {
    m_words.assign(WordsFor(bits), 0);
    m_bits = std::max(bits, 0);
}

void CJTAGBuffer::SetBit(std::int32_t i, int value) {
    if (!Holds(i))
        return;
    const std::uint32_t mask = 1u << (i % 32);
    if (value == 1)
        m_words[i / 32] |= mask;
    else
        m_words[i / 32] &= ~mask;
}

bool CJTAGBuffer::GetBit(std::int32_t i) const {
    return Holds(i) && ((m_words[i / 32] >> (i % 32)) & 1u) != 0;
}

void CJTAGBuffer::SetBits(std::uint32_t value, std::int32_t offset, std::int32_t n) {
    for (std::int32_t k = 0; k < n; ++k)
        SetBit(offset + k, k < 32 ? static_cast<int>((value >> k) & 1u) : 0);
}

std::uint32_t CJTAGBuffer::GetBits(std::int32_t offset, std::int32_t n) const {
    n = std::min(n, 32);
    if (n <= 0)
        return 0;
    // Fast path for a window wholly inside the storage. Offset 20 with n 16 joins words 0 and 1
    // and shifts right by 20, leaving bits 20 to 35.
    if (offset >= 0 && static_cast<std::int64_t>(offset) + n <= GetCapacityBits()) {
        // Two neighbouring words hold any 32-bit window.
        const std::size_t w = static_cast<std::size_t>(offset) / 32;
        std::uint64_t window = m_words[w];
        if (w + 1 < m_words.size())
            window |= static_cast<std::uint64_t>(m_words[w + 1]) << 32;
        window >>= offset % 32;
        return static_cast<std::uint32_t>(n == 32 ? window : window & ((1ull << n) - 1));
    }
    std::uint32_t value = 0;
    for (std::int32_t k = 0; k < n; ++k)
        if (GetBit(offset + k))
            value |= 1u << k;
    return value;
}

std::int32_t CJTAGBuffer::FindBits(std::int32_t total, std::uint32_t value, std::int32_t n,
                                   std::int32_t start) const {
    // The last position tried still ends inside total: total 10, n 2 and start 3 give limit 6, so
    // positions 3 to 8.
    const std::int64_t limit = static_cast<std::int64_t>(total) - n - start + 1;
    for (std::int64_t k = 0; k < limit; ++k)
        if (GetBits(static_cast<std::int32_t>(start + k), n) == value)
            return static_cast<std::int32_t>(start + k);
    return kNotFound;
}

void CJTAGBuffer::FillBits(std::int32_t offset, std::int32_t n, int value) {
    for (std::int32_t k = 0; k < n; ++k) SetBit(offset + k, value);
}

void CJTAGBuffer::FillAll(bool ones) {
    std::fill(m_words.begin(), m_words.end(), ones ? 0xFFFFFFFFu : 0u);
}

void CJTAGBuffer::CopyFrom(const CJTAGBuffer& source, std::int32_t n) {
    // Whole bytes are copied, so n = 12 also brings bits 12 to 15. A buffer that is already large
    // enough keeps its old contents past the copied bytes; one that must grow is zeroed first.
    const std::size_t bytes =
        std::min(static_cast<std::size_t>(std::max(n, 0) + 7) / 8, source.m_words.size() * 4);
    if (m_words.size() * 4 < bytes)
        m_words.assign(source.m_words.size(), 0);
    std::memcpy(m_words.data(), source.m_words.data(), bytes);
    m_bits = source.m_bits;
}
