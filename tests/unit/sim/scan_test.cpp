#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/board_file.h"
#include "sim/probe.h"
#include "support/paths.h"
#include "support/sim/scan_program.h"
#include "unit/sim/probe_session.h"

namespace sp = scanprogram;

namespace {

// tests/data/sim/three-devices.json: U1 (IR 4; cells A input, Y output3, control) -> U2
// (IR 5; D, E inputs) -> U3 (IR 8; F input) -> TDO. Nets BUS = U1.Y + U2.D (pull down),
// SIG = U3.F + U2.E (pull up).
constexpr std::uint32_t kIdcodes[] = {0x14B2A093, 0x2525C0D5, 0x36363033};
constexpr std::uint64_t kSample = 1, kIdcode = 2, kExtest = 0;

class ScanTest : public ::testing::Test {
protected:
    ScanTest()
        : board(LoadBoardFile(TestDataDir() / "sim/three-devices.json")),
          probe(ProbeConfig{}, board),
          session(probe) {
        session.Acquire();
        // The probe link resets the TAPs into Run-Test/Idle before scanning.
        EXPECT_EQ(StatusOf(session.Exchange(ShortCommand(0x2C, 6, 0x1F))), 0);
    }

    // IR values per device, TDO side first in the stream.
    static sp::Bits Instructions(std::uint64_t u1, std::uint64_t u2, std::uint64_t u3) {
        return sp::Join({sp::Value(u3, 8), sp::Value(u2, 5), sp::Value(u1, 4)});
    }
    std::vector<std::uint8_t> Scan(const std::vector<std::uint8_t>& program) {
        auto piece = session.Exchange(program);
        EXPECT_EQ(piece.size(), program.size());
        EXPECT_EQ(StatusOf(piece), 0);
        return piece;
    }
    // SAMPLE (or EXTEST on U1) loaded, then one DR scan of the six boundary cells: U2.D,
    // U2.E ... in stream order U3.F, U2.D, U2.E, U1.A, U1.Y, U1.control.
    sp::Bits Boundary(std::uint64_t u1Instruction, const sp::Bits& shiftIn) {
        Scan(sp::Ir(Instructions(u1Instruction, kSample, kSample)));
        const auto piece = Scan(sp::Dr(shiftIn));
        return sp::Tdo(piece, sp::FirstDrBit(false), 6);
    }
    nlohmann::json BoardRequest(nlohmann::json request) {
        return BoardControlFor(board)(request);
    }

    std::shared_ptr<CSimBoard> board;
    SimProbe probe;
    ProbeSession session;
};

TEST_F(ScanTest, HandWrittenIrProgramCapturesFromBitFourAndSixLaterWithReset) {
    // ScanIr of 17 bits: (4, 3), shift 16, (3, 3), IR block, end; 23 cycles.
    std::vector<std::uint32_t> words = {4, 3, 0x80000010, 3, 3, 0x00010004, 0, 0x00010011,
                                        0x1FFFF, 0x00010002, 0};
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "with reset" : "without reset");
        std::vector<std::uint32_t> w = words;
        if (reset) {
            w.insert(w.begin(), {6, 0x1F});
            w.insert(w.begin() + 7, {0x00010006, 0});
        }
        std::vector<std::uint8_t> program(34 + 4 * w.size(), 0);
        probebus::Put16(&program[0], 0xFE);
        probebus::Put16(&program[2], 0x0602);
        probebus::Put16(&program[6], 2);
        probebus::Put32(&program[18], reset ? 29 : 23);
        probebus::Put32(&program[26], 1024);
        for (std::size_t i = 0; i < w.size(); ++i) probebus::Put32(&program[34 + 4 * i], w[i]);
        const auto piece = Scan(program);
        // Each device captures ...01: U3's 8 bits first, then U2's 5, then U1's 4.
        const auto captured = sp::Tdo(piece, reset ? 10 : 4, 17);
        EXPECT_EQ(sp::ToValue(captured, 0, 8), 1u);
        EXPECT_EQ(sp::ToValue(captured, 8, 5), 1u);
        EXPECT_EQ(sp::ToValue(captured, 13, 4), 1u);
        // The bit before the first captured one is the idle level.
        EXPECT_TRUE(sp::Tdo(piece, reset ? 9 : 3, 1)[0]);
    }
}

TEST_F(ScanTest, MarkerScansMeasureTheChainAndResetReadsTheIdcodes) {
    // IR: 128 zeros then ones; the first one after the zeros is the total IR length late.
    auto piece = Scan(sp::Ir(sp::Join({sp::Repeat(false, 128), sp::Repeat(true, 128)})));
    auto tdo = sp::Tdo(piece, sp::FirstIrBit(false), 256);
    std::size_t irTotal = 0;
    for (std::size_t k = 128; k < 256; ++k) {
        if (tdo[k]) {
            irTotal = k - 128;
            break;
        }
    }
    EXPECT_EQ(irTotal, 17u);

    // Every device now holds BYPASS: the marker appears one bit per device late.
    piece = Scan(sp::Dr(sp::Join({sp::Repeat(false, 64), sp::Repeat(true, 64)})));
    tdo = sp::Tdo(piece, sp::FirstDrBit(false), 128);
    std::size_t devices = 0;
    for (std::size_t k = 64; k < 128; ++k) {
        if (tdo[k]) {
            devices = k - 64;
            break;
        }
    }
    EXPECT_EQ(devices, 3u);

    piece = Scan(sp::Dr(sp::Repeat(true, 96), true));
    tdo = sp::Tdo(piece, sp::FirstDrBit(true), 96);
    EXPECT_EQ(sp::ToValue(tdo, 0, 32), kIdcodes[2]);
    EXPECT_EQ(sp::ToValue(tdo, 32, 32), kIdcodes[1]);
    EXPECT_EQ(sp::ToValue(tdo, 64, 32), kIdcodes[0]);
}

TEST_F(ScanTest, CombinedScanReadsIdcodesAfterLoadingTheInstruction) {
    const auto piece = Scan(sp::IrDr(Instructions(kIdcode, kIdcode, kIdcode), sp::Repeat(true, 96)));
    const auto tdo = sp::Tdo(piece, sp::FirstIrDrDrBit(17, false), 96);
    EXPECT_EQ(sp::ToValue(tdo, 0, 32), kIdcodes[2]);
    EXPECT_EQ(sp::ToValue(tdo, 64, 32), kIdcodes[0]);
}

TEST_F(ScanTest, PreparationBeforeAMeasurementLeavesTheTapInRunTestIdle) {
    // Park the TAPs in Shift-IR, then prepare: a scan that starts from Run-Test/Idle works.
    ASSERT_EQ(StatusOf(session.Exchange(ShortCommand(0x2C, 4, 0x3))), 0);
    ASSERT_EQ(StatusOf(session.Exchange(ShortCommand(0x1C, 0, 0))), 0);
    const auto piece = Scan(sp::IrDr(Instructions(kIdcode, kIdcode, kIdcode), sp::Repeat(true, 96)));
    EXPECT_EQ(sp::ToValue(sp::Tdo(piece, sp::FirstIrDrDrBit(17, false), 96), 0, 32), kIdcodes[2]);
}

TEST_F(ScanTest, SampleReadsConfiguredPinLevels) {
    for (const int level : {1, 0}) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(BoardRequest({{"action", "pin"}, {"pin", "U1.A"}, {"level", level}})["ok"]);
        const auto cells = Boundary(kSample, sp::Repeat(false, 6));
        EXPECT_TRUE(cells[0]);    // U3.F: SIG pulled up
        EXPECT_FALSE(cells[1]);   // U2.D: BUS pulled down, U1.Y not driving
        EXPECT_TRUE(cells[2]);    // U2.E: SIG
        EXPECT_EQ(cells[3], level == 1);  // U1.A
    }
}

TEST_F(ScanTest, ExtestOnOneDeviceDrivesTheNetThatSampleOnAnotherReads) {
    for (const bool drive : {true, false}) {
        SCOPED_TRACE(drive);
        // Stream order U3.F, U2.D, U2.E, U1.A, U1.Y, U1.control (1 = enabled).
        const sp::Bits cells = {false, false, false, false, drive, true};
        Boundary(kSample, cells);                       // preload U1's outputs
        EXPECT_EQ(Boundary(kExtest, cells)[1], drive);  // U2.D sees U1.Y through BUS
    }
    // A stuck-at fault on the net shows in what U2 captures.
    ASSERT_TRUE(BoardRequest({{"action", "fault"},
                              {"fault", {{"kind", "stuck"}, {"net", "BUS"}, {"level", 0}}}})["ok"]);
    const sp::Bits cells = {false, false, false, false, true, true};
    EXPECT_FALSE(Boundary(kExtest, cells)[1]);
    BoardRequest({{"action", "clearFaults"}});
    EXPECT_TRUE(Boundary(kExtest, cells)[1]);
}

TEST_F(ScanTest, ChainFaultsOfTheBoardShowInTheScan) {
    ASSERT_TRUE(BoardRequest({{"action", "fault"},
                              {"fault", {{"kind", "tdo_stuck"}, {"device", "U3"}, {"level", 0}}}})["ok"]);
    const auto piece = Scan(sp::Dr(sp::Repeat(true, 96), true));
    EXPECT_EQ(sp::ToValue(sp::Tdo(piece, sp::FirstDrBit(true), 96), 0, 64), 0u);
}

TEST_F(ScanTest, TckAboveTheBoardLimitCorruptsTheRead) {
    const auto idcodes = [&] {
        const auto piece = Scan(sp::Dr(sp::Repeat(true, 96), true));
        return sp::ToValue(sp::Tdo(piece, sp::FirstDrBit(true), 96), 0, 32);
    };
    EXPECT_EQ(StatusOf(session.Exchange(ShortCommand(0x1D, 10000000))), 0);  // U3: 5 MHz
    EXPECT_NE(idcodes(), kIdcodes[2]);
    EXPECT_EQ(StatusOf(session.Exchange(ShortCommand(0x1D, 5000000))), 0);
    EXPECT_EQ(idcodes(), kIdcodes[2]);
}

TEST_F(ScanTest, ProgramsThatBreakTheFormatAreRefusedWithoutClockingTheBoard) {
    const auto good = sp::Ir(sp::Repeat(true, 17));
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"cycle count", [](auto& p) { probebus::Put32(&p[18], probebus::Get32(&p[18]) + 1); }},
        {"header constant", [](auto& p) { probebus::Put16(&p[6], 3); }},
        {"no end marker", [](auto& p) { p.resize(p.size() - 8); }},
        {"move of 33 clocks", [](auto& p) { probebus::Put32(&p[34], 33); }},
        // (4, 0x1) reaches Shift-DR, where the IR block has no bits to give.
        {"shift in the wrong register", [](auto& p) { probebus::Put32(&p[38], 0x1); }},
        {"block shorter than its shift", [](auto& p) {
             probebus::Put32(&p[34 + 4 * 7], 0x00010010);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto program = good;
        c.spoil(program);
        EXPECT_EQ(StatusOf(session.Exchange(program)), 0x30FF);
        EXPECT_EQ(board->State(), TapState::RunTestIdle);
    }
    EXPECT_EQ(StatusOf(session.Exchange(good)), 0);
}

}  // namespace
