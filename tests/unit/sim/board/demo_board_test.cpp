#include <gtest/gtest.h>

#include <filesystem>

#include "sim/board/board_file.h"
#include "support/paths.h"
#include "tap_driver.h"

namespace {

using Bits = TapDriver::Bits;

class DemoBoardTest : public testing::Test {
protected:
    void SetUp() override {
        board = LoadBoard(DemoDir() / "demo-board.json");
        board->SetTimeSource([this] { return now; });
        tap.emplace(*board);
        tap->Reset();
    }

    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<CSimBoard> board;
    std::optional<TapDriver> tap;
};

// U1 KLM_CPLD24 (IR 8, 43 cells), U2 KLM_BUF8 (IR 5, 18 cells), U3 KLM_SRAM16 (IR 4, 11 cells,
// no IDCODE), TDI first.
TEST_F(DemoBoardTest, ChainReadsFromOurBsdlFiles) {
    ASSERT_EQ(board->DeviceCount(), 3u);
    EXPECT_EQ(board->Device(0).Description().entity, "KLM_CPLD24");
    EXPECT_EQ(board->Device(0).Description().cells.size(), 43u);
    EXPECT_EQ(board->Device(1).Description().cells.size(), 18u);
    EXPECT_EQ(board->Device(2).Description().cells.size(), 11u);
    EXPECT_EQ(board->MaxTckHz(), 5e6);

    const Bits ir = tap->ScanIr(TapDriver::Ones(17));
    EXPECT_EQ(TapDriver::ToValue(ir, 0, 4), 0x5u);  // U3 "0101"
    EXPECT_EQ(TapDriver::ToValue(ir, 4, 2), 0x1u);  // U2 "XXX01"
    EXPECT_EQ(TapDriver::ToValue(ir, 9, 2), 0x1u);  // U1 "XXXXXX01"

    tap->Reset();
    const Bits ids = tap->ScanDr(TapDriver::Zeros(65));
    EXPECT_FALSE(ids[0]);  // U3: BYPASS
    EXPECT_EQ(TapDriver::ToValue(ids, 1, 32), 0x20B08B4Bu);
    EXPECT_EQ(TapDriver::ToValue(ids, 33, 32), 0x10C24B4Bu);
}

TEST_F(DemoBoardTest, ExtestOnTheCpldIsSeenByTheBuffer) {
    // U1 EXTEST, U2 SAMPLE, U3 BYPASS; the IR stream holds U3's bits first.
    tap->ScanIr(Bits{1, 1, 1, 1, /*U2*/ 1, 0, 0, 0, 0, /*U1*/ 0, 0, 0, 0, 0, 0, 0, 0});
    // U1 drives IO(0..3) = 1, 0, 1, 1: cells 2 + 3i (input), 3 + 3i (output), 4 + 3i (control).
    Bits u1(43, false);
    const bool values[] = {true, false, true, true};
    for (int i = 0; i < 4; ++i) {
        u1[3 + 3 * i] = values[i];
        u1[4 + 3 * i] = true;
    }
    Bits stream(1, false);                   // U3's BYPASS bit
    stream.insert(stream.end(), 18, false);  // U2
    stream.insert(stream.end(), u1.begin(), u1.end());
    tap->ScanDr(stream);
    const Bits out = tap->ScanDr(stream);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[1 + 9 + i], values[i]);  // U2 cells 9.. are A(0..7)
    }
    EXPECT_EQ(board->NetState("D1").level, 0);
}

TEST_F(DemoBoardTest, TheOscillatorShowsInSamples) {
    tap->ScanIr(Bits{1, 1, 1, 1, 1, 1, 1, 1, 1, /*U1 SAMPLE*/ 1, 0, 0, 0, 0, 0, 0, 0});
    // U1 cell 0 is CLK; U1's cells come last in the stream, after U3 and U2 in BYPASS.
    Bits levels;
    for (int ms = 0; ms < 1000; ms += 125) {
        now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(ms);
        levels.push_back(tap->ScanDr(TapDriver::Zeros(45))[2]);
    }
    EXPECT_EQ(levels, (Bits{0, 0, 1, 1, 0, 0, 1, 1}));
}

}  // namespace
