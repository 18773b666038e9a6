/*
 * Checks the bit helpers of the simulated board: the word-wise register shift against a simple
 * one-bit model, and storing, loading and searching bits across 64-bit word edges.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "sim/board/bits.h"

namespace {

// The word-wise shift against a register shifted one bit at a time.
TEST(Bits, ShiftRegisterMatchesABitByBitRegister) {
    // The fixed seed makes each run use the same bits, so a failure can be repeated.
    std::mt19937 random(7);
    for (std::size_t length : {0u, 1u, 5u, 63u, 64u, 65u, 130u, 1339u}) {
        for (std::size_t count : {1u, 3u, 64u, 100u, 1339u, 2000u}) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", count " << count);
            BitWords reg(WordsForBits(length) + 1), in(WordsForBits(count) + 1),
                out(WordsForBits(count) + 1);
            std::deque<bool> model;  // front is bit 0, nearest TDO
            for (std::size_t i = 0; i < length; ++i) {
                const bool bit = random() & 1;
                SetBit(reg.data(), i, bit);
                model.push_back(bit);
            }
            std::vector<bool> input(count), expected(count);
            for (std::size_t i = 0; i < count; ++i) {
                input[i] = random() & 1;
                SetBit(in.data(), i, input[i]);
                // Pushing before popping lets length 0 work: the bit just put in is the one that
                // comes out.
                model.push_back(input[i]);
                expected[i] = model.front();
                model.pop_front();
            }
            ShiftRegister(reg.data(), length, in.data(), out.data(), count);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(GetBit(out.data(), i), expected[i]) << i;
            for (std::size_t i = 0; i < length; ++i)
                ASSERT_EQ(GetBit(reg.data(), i), model[i]) << i;
        }
    }
}

TEST(Bits, StoreAndLoadAcrossWordEdges) {
    BitWords words(3, 0);
    StoreBits(words.data(), 60, 0x1F5, 9);
    EXPECT_EQ(LoadBits(words.data(), 60, 9), 0x1F5u);
    // The field starts at bit 60, so its low four bits, 5, fill word 0 and the other five, 0x1F,
    // go to word 1.
    EXPECT_EQ(words[0] >> 60, 0x5u);
    EXPECT_EQ(words[1], 0x1Fu);
    StoreBits(words.data(), 61, 0, 2);
    // Clearing bits 61 and 62 clears bits 1 and 2 of the field: 0x1F5 becomes 0x1F1.
    EXPECT_EQ(LoadBits(words.data(), 60, 9), 0x1F1u);
    EXPECT_EQ(FindSetBit(words.data(), 61, 128), 64u);
    // The field ends at bit 68; with nothing set after it, the search returns its limit.
    EXPECT_EQ(FindSetBit(words.data(), 69, 128), 128u);
}

}  // namespace
