/*
 * Checks the bit storage behind scan data: how bit fields are laid out, read back, searched and
 * copied. The buffers here start from a helper that sizes them, and the tests then write through
 * one method and read through another, so a fault in either shows. Two sides of the same rule run
 * through the tests: a field may start at any bit, and access past either end is ignored or reads
 * 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/jtag/jtag_buffer.h"

namespace {

// Copies the raw storage byte, so the layout is checked without going through GetBits, which could
// hide a matching error in SetBits.
std::uint8_t Byte(const CJTAGBuffer& b, int i) {
    std::uint8_t byte = 0;
    std::memcpy(&byte, reinterpret_cast<const std::uint8_t*>(b.Words()) + i, 1);
    return byte;
}

CJTAGBuffer Zeroed(int bits) {
    CJTAGBuffer b;
    b.Resize(bits);
    return b;
}

TEST(JTAGBuffer, SetBitsWritesLeastSignificantFirstAcrossBytes) {
    CJTAGBuffer b = Zeroed(64);
    // 5 is 101 in binary, so from bit 6 it sets bits 6 and 8: 0x40 in byte 0 and 0x01 in byte 1.
    b.SetBits(5, 6, 3);
    EXPECT_EQ(Byte(b, 0), 0x40);
    EXPECT_EQ(Byte(b, 1), 0x01);
}

TEST(JTAGBuffer, GetBitsReadsWhatSetBitsWroteAtEveryOffset) {
    for (int offset = 0; offset < 70; offset += 3) {
        for (int n : {1, 7, 17, 32}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " n " << n);
            CJTAGBuffer b = Zeroed(128);
            b.FillAll(true);
            // Width 32 needs its own mask because shifting a 32-bit value by 32 is undefined in
            // C++.
            const std::uint32_t value = 0xA5C3E1F7u & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
            b.SetBits(value, offset, n);
            EXPECT_EQ(b.GetBits(offset, n), value);
            EXPECT_TRUE(b.GetBit(offset + n)) << "the bit after the field stays";
            if (offset > 0) {
                EXPECT_TRUE(b.GetBit(offset - 1));
            }
        }
    }
}

TEST(JTAGBuffer, SetBitsBeyondThirtyTwoWritesZeros) {
    CJTAGBuffer b = Zeroed(64);
    b.FillAll(true);
    b.SetBits(0xFFFFFFFF, 0, 40);
    EXPECT_EQ(b.GetBits(0, 32), 0xFFFFFFFFu);
    EXPECT_EQ(b.GetBits(32, 8), 0u);
    EXPECT_EQ(b.GetBits(40, 8), 0xFFu);
}

TEST(JTAGBuffer, ResizeRoundsCapacityToWholeWords) {
    CJTAGBuffer b;
    b.Resize(33);
    EXPECT_EQ(b.GetCapacityBytes(), 8);
    EXPECT_EQ(b.GetBitCount(), 33);
    b.Resize(32);
    EXPECT_EQ(b.GetCapacityBytes(), 4);
}

TEST(JTAGBuffer, FindBitsSearchesTheWindowItIsGiven) {
    CJTAGBuffer b = Zeroed(64);
    b.SetBits(0b01, 10, 2);  // "1 then 0" at bit 10
    EXPECT_EQ(b.FindBits(64, 1, 2, 0), 10);
    EXPECT_EQ(b.FindBits(64, 1, 2, 11), CJTAGBuffer::kNotFound);
    EXPECT_EQ(b.FindBits(12, 1, 2, 0), 10) << "the last window starts at total - n";
    EXPECT_EQ(b.FindBits(11, 1, 2, 0), CJTAGBuffer::kNotFound);
    // Here 3 - 2 - 2 + 1 = 0 windows are left, so nothing is compared.
    EXPECT_EQ(b.FindBits(3, 1, 2, 2), CJTAGBuffer::kNotFound) << "total - n - start + 1 below 1";
}

TEST(JTAGBuffer, AccessOutsideTheStorageNeitherReadsNorWrites) {
    CJTAGBuffer b = Zeroed(32);
    b.SetBit(32, 1);
    b.SetBit(-1, 1);
    // Of the ten bits asked for, 30 and 31 exist; the rest must be dropped without touching memory
    // behind the word.
    b.FillBits(30, 10, 1);
    b.SetBits(0xFFFFFFFF, 20, 32);
    EXPECT_FALSE(b.GetBit(32));
    EXPECT_FALSE(b.GetBit(-5));
    EXPECT_EQ(b.GetBits(28, 8), 0xFu) << "bits past the end read 0";
    b.SetBit(0, 1);
    // Bits -2 and -1 give 0, bit 0 gives 1 and bit 1 gives 0, so the 1 lands at position 2: 0x4.
    EXPECT_EQ(b.GetBits(-2, 4), 0x4u) << "bits before the start read 0";
}

TEST(JTAGBuffer, CopyTakesAtMostTheSourcesCapacity) {
    CJTAGBuffer source = Zeroed(32);
    source.SetBits(0x12345678, 0, 32);
    CJTAGBuffer target;
    target.CopyFrom(source, 1000);
    EXPECT_EQ(target.GetCapacityBytes(), 4);
    EXPECT_EQ(target.GetBitCount(), 32);
    EXPECT_EQ(target.GetBits(0, 32), 0x12345678u);
}

}  // namespace
