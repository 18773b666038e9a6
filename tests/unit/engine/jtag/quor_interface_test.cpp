/*
 * Checks how the engine finds out what is on a chain: the total instruction length, the device
 * count and the IDCODEs. Each chain test builds a board of simple parts and lets the adapter scan
 * it through a simulated link. Measuring rests on finding a known marker in the data coming back
 * from TDO, so the marker search is tested first on plain words.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/jtag/quor_interface.h"
#include "sim/board/sim_board.h"
#include "sim_probe_link.h"

namespace {

// A device of irLength bits with BYPASS all ones and, when given, an IDCODE.
SimDeviceDescription Part(const std::string& name, int irLength,
                          std::optional<std::uint32_t> idcode) {
    SimDeviceDescription d;
    d.entity = name;
    d.irLength = irLength;
    // One bit per instruction register stage, for example 0x1F for 5 bits.
    const std::uint64_t ones = (1ull << irLength) - 1;
    d.instructions = {{"BYPASS", ones}, {"SAMPLE", 2}, {"EXTEST", 0}};
    if (idcode)
        d.instructions.push_back({"IDCODE", 1});
    d.idcode = idcode;
    d.cells = {{SimCellFunction::Input, "A", -1}};
    d.ports = {{"A", "1"}};
    return d;
}

// Devices nearest TDI first.
std::shared_ptr<CSimBoard> Chain(const std::vector<SimDeviceDescription>& parts) {
    // Names count from U0, so in a chain of two parts U1 is the one nearest TDO.
    auto board = std::make_shared<CSimBoard>();
    int n = 0;
    for (const auto& part : parts) board->AddDevice("U" + std::to_string(n++), part);
    return board;
}

// The adapter is built on the link and the link on the board, and members are initialised in
// declaration order, so keep this order. The board pointer is kept so that tests can inject faults
// later.
struct Probe {
    explicit Probe(std::shared_ptr<CSimBoard> board) : board(board), link(board), adapter(link) {}
    std::shared_ptr<CSimBoard> board;
    SimProbeLink link;
    CJTAGQUORInterface adapter;
};

TEST(FindMarker, FindsTheMarkerAtAnyBitAndAtTheLastWord) {
    // Offset 32 * 12 = 384 is the last that fits: 384 + 128 marker bits fill the 16 words exactly.
    // Offsets such as 5 and 77 make the marker straddle word borders.
    for (int offset : {0, 5, 31, 32, 77, 32 * 12}) {
        SCOPED_TRACE(offset);
        std::vector<std::uint32_t> words(16, 0);
        for (int i = 0; i < 128; ++i)
            if ((kChainMarker[i / 32] >> (i % 32)) & 1)
                words[(offset + i) / 32] |= 1u << ((offset + i) % 32);
        std::int32_t found = -1;
        ASSERT_TRUE(FindMarker(words.data(), 16, found));
        EXPECT_EQ(found, offset);
    }
    std::vector<std::uint32_t> four(kChainMarker.begin(), kChainMarker.end());
    std::int32_t found = -1;
    EXPECT_TRUE(FindMarker(four.data(), 4, found)) << "four words test offset 0 only";
    EXPECT_EQ(found, 0);
    // A single flipped bit must be enough to reject the marker.
    four[3] ^= 1;
    EXPECT_FALSE(FindMarker(four.data(), 4, found));
}

TEST(MeasureChain, GivesTotalIRLengthAndDeviceCount) {
    Probe p(
        Chain({Part("P", 4, 0x1000A0C9), Part("Q", 5, std::nullopt), Part("R", 8, 0x2000A0C9)}));
    std::int32_t ir = 0, count = 0;
    ASSERT_TRUE(p.adapter.MeasureChain(ir, count, 0, 0));
    EXPECT_EQ(ir, 17);
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(p.adapter.MeasureChainUnchanged(ir, count));
    EXPECT_EQ(ir, 17);
    EXPECT_EQ(count, 3);
}

// The last device's TDO is held at 0 or 1, so a constant stream comes back and the marker cannot
// appear in it. The failure is reported for the instruction register, which shows that this path
// is measured first.
TEST(MeasureChain, OpenChainNeverShowsTheMarker) {
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        Probe p(Chain({Part("P", 4, 0x1000A0C9), Part("Q", 5, 0x2000A0C9)}));
        SimDeviceFaults faults;
        faults.tdoStuck = level;
        p.board->SetDeviceFaults("U1", faults);
        std::int32_t ir = -1, count = -1;
        EXPECT_FALSE(p.adapter.MeasureChain(ir, count, 0, 0));
        EXPECT_EQ(p.adapter.GetLastError(), chain_error::kNoIrMarker);
    }
}

TEST(MeasureChain, FailedScanKeepsTheLinksCode) {
    Probe p(Chain({Part("P", 4, 0x1000A0C9)}));
    // The code is an arbitrary one from the link; it must come through as it is and not be
    // replaced by one of the chain errors.
    p.link.scanFailure = 53;
    std::int32_t ir = 0, count = 0;
    EXPECT_FALSE(p.adapter.MeasureChain(ir, count, 0, 0));
    EXPECT_EQ(p.adapter.GetLastError(), 53u);
}

// Results run from the device nearest TDO. An IDCODE has 1 as its lowest bit by the JTAG standard,
// so a leading 0 means a bypass register of one bit. Here Q's 0 comes out first and P's 32 bits
// follow from bit 1, not from a word border.
TEST(ReadIDCODEs, ABypassBitNearestTDOReadsZeroAndShiftsTheNextIDCODE) {
    // Q is nearest TDO and has no IDCODE.
    Probe p(Chain({Part("P", 4, 0x1234A0C9), Part("Q", 5, std::nullopt)}));
    std::vector<std::uint32_t> ids;
    ASSERT_TRUE(p.adapter.ReadIDCODEs(2, ids));
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 0x1234A0C9}));
}

// R's IDCODE and the two bypass bits make 32 + 1 + 1 = 34 bits. Asking for fewer devices than
// present returns the ones nearest TDO; asking for more must fail, not invent an entry.
TEST(ReadIDCODEs, FewerOrMoreDevicesThanTheChainHolds) {
    Probe p(
        Chain({Part("P", 4, std::nullopt), Part("Q", 5, std::nullopt), Part("R", 4, 0x3000A0C9)}));
    std::vector<std::uint32_t> ids;
    ASSERT_TRUE(p.adapter.ReadIDCODEs(3, ids));
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x3000A0C9, 0, 0}));
    // The whole captured stream (34 bits) and the marker fit in (2 + 4) * 32 bits.
    ASSERT_TRUE(p.adapter.ReadIDCODEs(2, ids));
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x3000A0C9, 0}));
    EXPECT_FALSE(p.adapter.ReadIDCODEs(4, ids));
    EXPECT_EQ(p.adapter.GetLastError(), chain_error::kIdcodeReadout);
}

}  // namespace
