/*
 * Checks how a scan request becomes a list of operations, how that list is laid out in a packet,
 * and how captured bits are taken from the answer. BuildScanProgram turns bit counts and data into
 * TMS words followed by TDI words, and notes the cycle at which each register's data starts. That
 * position is what a reader of the answer passes to ReadCapturedBits. FitsOneCommand decides
 * beforehand whether the program can be sent in one piece.
 */
#include "engine/probe/scan_program.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/probe/byte_order.h"

namespace {

using Words = std::vector<std::uint32_t>;

// The request keeps a pointer to the bits and doesn't copy them, so the array has to live until
// the program is built.
ScanRequest Ir(const std::uint32_t* bits, std::uint32_t n, bool reset) {
    ScanRequest r;
    r.kind = ScanKind::Ir;
    r.ir = bits;
    r.irBits = n;
    r.reset = reset;
    return r;
}

// Expected operation lists are written out by hand from the TAP state sequence.
TEST(ScanProgram, IrScanOfEightBits) {
    const std::uint32_t bits[] = {0xA5};
    const ScanProgram p = BuildScanProgram(Ir(bits, 8, false));
    // TMS comes first: 4 cycles of value 3, sent low bit first as 1,1,0,0, lead from idle to
    // Shift-IR. Then 7 shift cycles, and 3 more of value 3, the first of which also shifts bit 8.
    // TDI follows with the same length: 4 idle bits, 8 data bits, 2 idle bits, 14 in all.
    EXPECT_EQ(p.ops, (Words{4, 3, 0x80000007, 3, 3, 0x00010004, 0, 0x00010008, 0xA5,
                            0x00010002, 0}));
    EXPECT_EQ(p.cycles, 14u);
    EXPECT_EQ(p.firstIrBit, 4u);
    EXPECT_EQ(p.irTotal, 1024u);
}

TEST(ScanProgram, IrScanWithResetStartsSixCyclesLaterAndSendsChainUnknown) {
    const std::uint32_t bits[] = {0xFF};
    ScanRequest r = Ir(bits, 8, true);
    r.chainKnown = 1;
    r.irTotal = 17;
    const ScanProgram p = BuildScanProgram(r);
    // The added 6 cycles of 0x1F are five ones, which reset the TAP from any state, and a zero to
    // idle. They move the first IR bit from 4 to 10.
    EXPECT_EQ(p.ops, (Words{6, 0x1F, 4, 3, 0x80000007, 3, 3, 0x00010006, 0, 0x00010004, 0,
                            0x00010008, 0xFF, 0x00010002, 0}));
    EXPECT_EQ(p.cycles, 20u);
    EXPECT_EQ(p.firstIrBit, 10u);
    EXPECT_EQ(p.chainKnown, 0u);
    EXPECT_EQ(p.irTotal, 17u);
}

TEST(ScanProgram, DrOnlyScan) {
    const std::uint32_t bits[] = {0xFFFFFFFF, 0xFFFFFFFF};
    ScanRequest r;
    r.kind = ScanKind::Dr;
    r.dr = bits;
    r.drBits = 36;
    r.chainKnown = 1;
    r.irTotal = 12;
    const ScanProgram p = BuildScanProgram(r);
    // Bits past the count are not sent.
    EXPECT_EQ(p.ops, (Words{3, 1, 0x80000023, 3, 3, 0x00010003, 0, 0x00010024, 0xFFFFFFFF, 0xF,
                            0x00010002, 0}));
    EXPECT_EQ(p.cycles, 41u);
    EXPECT_EQ(p.firstDrBit, 3u);
    EXPECT_EQ(p.chainKnown, 1u);
}

TEST(ScanProgram, LargestScanUsesOneShiftWordPerRegisterAndFits) {
    const Words ir(256, 0xFFFFFFFF), dr(256, 0);
    ScanRequest r{ScanKind::IrDr, ir.data(), 8192, dr.data(), 8192, 0, 0, false};
    const ScanProgram p = BuildScanProgram(r);
    ASSERT_GE(p.ops.size(), 8u);
    // Between the registers, 6 cycles of 0xB (1,1,0,1,0,0) leave Shift-IR, pass through idle and
    // enter Shift-DR. The first of them carries the last IR bit, so 5 idle TDI bits separate the
    // data.
    EXPECT_EQ(Words(p.ops.begin(), p.ops.begin() + 8),
              (Words{4, 3, 0x80001FFF, 6, 0xB, 0x80001FFF, 3, 3}));
    EXPECT_EQ(p.ops[8], 0x00010004u);
    EXPECT_EQ(p.ops[10], 0x00012000u);
    EXPECT_EQ(p.ops[11 + 256], 0x00010005u);
    EXPECT_EQ(p.ops.size(), 8u + 259 + 259 + 2);
    EXPECT_EQ(p.cycles, 8192u + 8192 + 11);
    EXPECT_EQ(p.firstDrBit, 4u + 8192 + 5);
    EXPECT_TRUE(FitsOneCommand(p));
}

TEST(ScanProgram, LongShiftIsSplitIntoFullShiftWordsAndTheRest) {
    const Words bits(70000 / 32 + 1, 0);
    const ScanProgram p = BuildScanProgram(Ir(bits.data(), 70000, false));
    EXPECT_EQ(p.ops[2], 0x8000FFFFu);
    // 70000 bits need 69999 shift cycles; one word holds at most 65535, which leaves 4464 for the
    // next.
    EXPECT_EQ(p.ops[3], 0x80000000u + (69999 - 65535));
    EXPECT_FALSE(FitsOneCommand(p));
}

TEST(ScanProgram, ChainLongerThanOneCommandDoesNotFit) {
    // Two boundary registers of a long board: 17000 + 17000 bits.
    const Words ir(532, 0), dr(532, 0);
    ScanRequest r{ScanKind::IrDr, ir.data(), 17000, dr.data(), 17000, 1, 17, false};
    EXPECT_FALSE(FitsOneCommand(BuildScanProgram(r)));
}

TEST(ScanProgram, OneCommandLimitIsTheLongestIrDrScanThatFits) {
    for (const std::uint32_t irBits : {1u, 4u, 17u, 1024u}) {
        SCOPED_TRACE(irBits);
        const std::uint32_t limit = MaxOneCommandScanBits(irBits);
        ASSERT_GT(limit, 33000u) << "about 34000 bits behind a short instruction";
        const Words ir(irBits / 32 + 1, 0), dr(limit / 32 + 2, 0);
        // The limit counts IR and DR bits together, so the DR part is what remains after irBits.
        // One bit more must tip it over, which pins the limit exactly.
        ScanRequest r{ScanKind::IrDr, ir.data(), irBits, dr.data(), limit - irBits, 0, 0, false};
        EXPECT_TRUE(FitsOneCommand(BuildScanProgram(r)));
        r.drBits += 1;
        EXPECT_FALSE(FitsOneCommand(BuildScanProgram(r)));
    }
    EXPECT_EQ(MaxOneCommandScanBits(0), 0u);
    EXPECT_EQ(MaxOneCommandScanBits(40000), 0u);
}

TEST(ScanPacket, HeaderAndOperationsAtTheirOffsets) {
    const std::uint32_t bits[] = {0x3};
    ScanRequest r = Ir(bits, 2, false);
    r.chainKnown = 1;
    r.irTotal = 9;
    const ScanProgram p = BuildScanProgram(r);
    // Filled with 0xEE so that bytes the writer fails to zero show up.
    std::vector<std::uint8_t> buffer(4352, 0xEE);
    WriteScanPacket(p, buffer.data(), buffer.size());
    EXPECT_EQ(GetU16(buffer.data(), 0), 0x00FE);
    EXPECT_EQ(GetU16(buffer.data(), 2), 0x0602);
    EXPECT_EQ(GetU16(buffer.data(), 4), 0);
    EXPECT_EQ(GetU16(buffer.data(), 6), 2);
    EXPECT_EQ(GetU32(buffer.data(), 18), 8u);
    EXPECT_EQ(GetU32(buffer.data(), 22), 1u);
    EXPECT_EQ(GetU32(buffer.data(), 26), 9u);
    EXPECT_EQ(GetU32(buffer.data(), 34), 4u);
    EXPECT_EQ(GetU32(buffer.data(), 34 + 4 * (p.ops.size() - 2)), 0x00010002u);
    EXPECT_EQ(buffer[p.PacketBytes()], 0) << "the rest of the buffer is zeroed";
    EXPECT_EQ(buffer.back(), 0);
}

TEST(CapturedBits, ReadFromAnyFirstBitAcrossBytes) {
    // TDO bit p = bit p%8 of byte 34 + p/8; the stream carries 0xDEADBEEF 0x0123 from bit 13.
    std::vector<std::uint8_t> answer(34 + 16, 0);
    const std::uint64_t stream = (0x0123ull << 32 | 0xDEADBEEFull) << 13;
    for (int i = 0; i < 8; ++i) answer[34 + i] = static_cast<std::uint8_t>(stream >> (8 * i));
    std::uint32_t bits[2] = {0x55555555, 0x55555555};
    ReadCapturedBits(answer.data(), answer.size(), 13, 44, bits);
    EXPECT_EQ(bits[0], 0xDEADBEEFu);
    EXPECT_EQ(bits[1], 0x123u) << "bits past the count are zero";
}

TEST(CapturedBits, NothingIsReadPastTheAnswer) {
    // Two bytes after the 34-byte header hold bits 0 to 15. Of the 8 bits asked for from bit 12,
    // four exist and the other four read as zero, giving 0x0F.
    std::vector<std::uint8_t> answer(36, 0xFF);
    std::uint32_t bits[1] = {0};
    ReadCapturedBits(answer.data(), answer.size(), 12, 8, bits);
    EXPECT_EQ(bits[0], 0x0Fu);
}

}  // namespace
