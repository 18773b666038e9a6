#pragma once

#include <cstdint>
#include <vector>

// The bit vector of one scan. Bit i is bit (i mod 32) of word i/32, which on this
// little-endian platform is bit (i mod 8) of byte i/8: the order in which the probe link
// shifts words, bit 0 first into TDI and first out of TDO.
//
// Every access is checked against the capacity: bits outside it read as 0 and are never
// written, so an offset from a damaged description cannot reach past the storage.
class CJTAGBuffer {
public:
    static constexpr std::int32_t kNotFound = -1;

    CJTAGBuffer() = default;
    // Capacity in bytes (rounded up to whole words) and the bit count in use.
    CJTAGBuffer(std::int32_t capacityBytes, std::int32_t bits);
    virtual ~CJTAGBuffer() = default;

    // Bit count := bits; capacity := ceil(bits / 32) * 4 bytes. The contents become zero.
    void Resize(std::int32_t bits);
    std::int32_t GetBitCount() const { return m_bits; }
    std::int32_t GetCapacityBytes() const { return static_cast<std::int32_t>(m_words.size() * 4); }
    std::int32_t GetCapacityBits() const { return static_cast<std::int32_t>(m_words.size() * 32); }
    // True when the bit lies inside the storage.
    bool Holds(std::int64_t bit) const { return bit >= 0 && bit < GetCapacityBits(); }

    void SetBit(std::int32_t i, int value);
    bool GetBit(std::int32_t i) const;
    // Bits offset .. offset + n - 1 := bits 0 .. n - 1 of value; bits from 32 on are written 0.
    void SetBits(std::uint32_t value, std::int32_t offset, std::int32_t n);
    // Bits offset .. offset + n - 1 as bits 0 .. n - 1 of the result; n at most 32.
    std::uint32_t GetBits(std::int32_t offset, std::int32_t n) const;
    // The first start + k (k = 0, 1, ... while k < total - n - start + 1) where the n bits
    // equal value; kNotFound when none does.
    std::int32_t FindBits(std::int32_t total, std::uint32_t value, std::int32_t n,
                          std::int32_t start) const;
    // n bits from offset := value (1 sets, anything else clears).
    void FillBits(std::int32_t offset, std::int32_t n, int value);
    // Every word of the storage := the byte pattern (0x00 or 0xFF).
    void FillAll(bool ones);
    // Takes ceil(n / 8) bytes (at most the source's capacity) and the source's bit count,
    // growing to the source's capacity when this buffer is smaller.
    void CopyFrom(const CJTAGBuffer& source, std::int32_t n);

    std::uint32_t* Words() { return m_words.data(); }
    const std::uint32_t* Words() const { return m_words.data(); }
    std::int32_t WordCount() const { return static_cast<std::int32_t>(m_words.size()); }

private:
    std::vector<std::uint32_t> m_words;
    std::int32_t m_bits = 0;
};
