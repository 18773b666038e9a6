/*
 * Checks CSimBoard, a simulated board with a JTAG chain, by clocking scans through it with
 * TapDriver and comparing the bits that come out and the net levels that result. The TwoDevices
 * fixture builds a board and resets its TAPs; SetIr then gives each device an instruction and Dr
 * exchanges the boundary cells of both. A value driven by one device needs two DR scans to be read
 * by the other: the first loads the latches at its end, and the second captures the pins at its
 * start. Later tests inject faults, vary pulls and disable results, and check the messages of
 * rejected input.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sim/board/sim_board.h"
#include "tap_driver.h"
#include "test_devices.h"

namespace {

using Bits = TapDriver::Bits;

Bits Concat(std::initializer_list<Bits> parts) {
    Bits all;
    for (const Bits& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The range from..from + n must lie inside bits; nothing here checks it.
Bits Slice(const Bits& bits, std::size_t from, std::size_t n) {
    return Bits(bits.begin() + static_cast<long>(from), bits.begin() + static_cast<long>(from + n));
}

// Cells of the test device, all 0 except those named.
Bits Cells(std::initializer_list<std::pair<int, bool>> set) {
    // kTestCells is the enumerator after the last cell, so its value 7 is also the cell count.
    Bits cells(kTestCells, false);
    for (auto [cell, value] : set) cells[cell] = value;
    return cells;
}

// Bit 0 of an IDCODE is 1 while a BYPASS bit captures 0, which is how a scan after reset tells the
// two kinds of device apart.
constexpr std::uint32_t kIdU1 = 0x1A2B3C4Du | 1u;
constexpr std::uint32_t kIdU3 = 0x0F0F0F0Fu;

// U1 (IR 4, nearest TDI) and U2 (IR 5, no IDCODE, nearest TDO), with
// N1: U1.OUT - U2.IN, N2: U1.IO - U2.IO, N3: U1.O2 - U2.OUT.
class TwoDevices : public testing::Test {
protected:
    explicit TwoDevices(SimDisableResult u1OutResult = SimDisableResult::Z) {
        board.AddDevice("U1", TestDevice(4, 0x5, kIdU1, u1OutResult));
        board.AddDevice("U2", TestDevice(5, 0x11, std::nullopt));
        board.AddNet("N1", {"U1.OUT", "U2.IN"});
        // U2.3 is the IO pin of U2 given by its number; nets accept a pin's name or its number.
        board.AddNet("N2", {"U1.IO", "U2.3"});
        board.AddNet("N3", {"U1.O2", "U2.OUT"});
        tap.Reset();
    }

    void SetIr(std::uint64_t u1, std::uint64_t u2) {
        // The bits shifted first travel furthest, to the device nearest TDO, so U2's five bits go
        // ahead of U1's four.
        tap.ScanIr(Concat({TapDriver::FromValue(u2, 5), TapDriver::FromValue(u1, 4)}));
    }
    // Shifts the cells of both devices; returns what they captured, U1's then U2's.
    std::pair<Bits, Bits> Dr(const Bits& u1, const Bits& u2) {
        const Bits out = tap.ScanDr(Concat({u2, u1}));
        // U2 is nearest TDO, so its seven cells come out as bits 0 to 6 and U1's as bits 7 to 13.
        return {Slice(out, kTestCells, kTestCells), Slice(out, 0, kTestCells)};
    }
    // U1 drives OUT with value under EXTEST; U2 samples; returns what U2 read on IN.
    bool DriveU1Out(bool value) {
        SetIr(kExtest, kSample);
        const Bits drive = Cells({{kCellOut, value}, {kCellOutCtl, true}});
        Dr(drive, Cells({}));
        // The first scan captured before the new value was latched, so only this second one can
        // show it. It shifts the same cells again to keep U1 driving the value after the update.
        return Dr(drive, Cells({})).second[kCellIn];
    }

    // Must be declared before tap, whose initializer binds a reference to it.
    CSimBoard board;
    TapDriver tap{board};
};

TEST_F(TwoDevices, IrScanShiftsCapturePatternsNearestTdoFirst) {
    const Bits out = tap.ScanIr(TapDriver::Ones(9));
    // U2 captures 0x11, which is 1, 0, 0, 0, 1 from bit 0 up, and U1 captures 0x5, which is 1, 0,
    // 1, 0. The nine ones shifted in leave both devices in BYPASS.
    EXPECT_EQ(out, Concat({{1, 0, 0, 0, 1}, {1, 0, 1, 0}}));
    EXPECT_EQ(board.Device(0).Instruction(), InstructionKind::Bypass);
    EXPECT_EQ(board.State(), TapState::RunTestIdle);
}

TEST_F(TwoDevices, IdcodeAfterResetAndBypassForTheDeviceWithout) {
    const Bits out = tap.ScanDr(TapDriver::Zeros(40));
    EXPECT_FALSE(out[0]);  // U2's BYPASS bit
    EXPECT_EQ(TapDriver::ToValue(out, 1, 32), kIdU1);
    // The path is 1 + 32 = 33 bits long, so bits 33 to 39 are the first seven zeros shifted in,
    // coming back out.
    EXPECT_EQ(Slice(out, 33, 7), TapDriver::Zeros(7));
}

TEST_F(TwoDevices, UsercodeIsSelectedByItsOpcode) {
    SetIr(kUsercode, kUsercode);
    const Bits out = tap.ScanDr(TapDriver::Zeros(64));
    EXPECT_EQ(TapDriver::ToValue(out, 0, 32), 0xC0DE0001u);
    EXPECT_EQ(TapDriver::ToValue(out, 32, 32), 0xC0DE0001u);
}

TEST_F(TwoDevices, SampleCapturesConfiguredPinLevels) {
    board.SetPinLevel("U2.IN", 1);  // N1
    board.SetPinLevel("U1.3", 0);   // N2 by U1's pin name
    // N3 joins U1.O2 and U2.OUT, so this pull makes both of those cells capture 0.
    board.SetNetPull("N3", NetPull::Down);
    SetIr(kSample, kSample);
    const auto [u1, u2] = Dr(Cells({}), Cells({}));
    // Outputs of the system logic capture their pins; control cells the disable value.
    EXPECT_EQ(u1, Cells({{kCellIn, true}, {kCellOut, true}, {kCellInternal, true}}));
    EXPECT_EQ(
        u2,
        Cells({{kCellIn, true}, {kCellO2, true}, {kCellInternal, true}}));  // O2 alone, pulled up
}

TEST_F(TwoDevices, ExtestOnOneDeviceIsSeenBySampleOnTheOther) {
    EXPECT_TRUE(DriveU1Out(true));
    EXPECT_EQ(board.NetState("N1").driven, true);
    EXPECT_FALSE(DriveU1Out(false));
    EXPECT_EQ(board.PinLevel("U2.IN"), 0);
}

// Between instruction changes only the nets of changed latches are resolved again.
TEST_F(TwoDevices, ScansUnderOneExtestFollowEachChangedLatch) {
    SetIr(kExtest, kSample);
    struct Step {
        bool out, outEnabled;
        bool n1Level, n1Driven;
    };
    // Columns are OUT data, OUT enable, then the expected level and driven flag of N1. In the
    // third step the driver is off and N1 reads 1 although the data is 0: a net added without a
    // pull argument is pulled up. The steps change the data alone, the enable alone, then both.
    const Step steps[] = {{true, true, true, true},
                          {false, true, false, true},
                          {false, false, true, false},
                          {true, true, true, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.out << step.outEnabled);
        const Bits drive =
            Cells({{kCellOut, step.out}, {kCellOutCtl, step.outEnabled}, {kCellO2, true}});
        Dr(drive, Cells({}));
        EXPECT_EQ(Dr(drive, Cells({})).second[kCellIn], step.n1Level);
        EXPECT_EQ(board.NetState("N1").driven, step.n1Driven);
        // U1.O2 is latched at 1 in each step, so N3 must stay at 1 while the latches of N1 change
        // around it.
        EXPECT_EQ(board.NetState("N3").level, 1);
    }
}

TEST_F(TwoDevices, BidirectionalPinsDriveAndRead) {
    SetIr(kExtest, kExtest);
    // U2 drives IO with 1 and keeps OUT disabled; U1 reads IO through its BIDIR cell.
    const Bits u2 = Cells({{kCellIo, true}, {kCellIoCtl, true}});
    // U1's own IO control is 0 here, so its BIDIR cell only listens and U2 is the single driver of
    // N2.
    Dr(Cells({}), u2);
    const auto [u1, u2Read] = Dr(Cells({}), u2);
    EXPECT_TRUE(u1[kCellIo]);
    EXPECT_TRUE(u2Read[kCellIo]);
    // Output cells under EXTEST capture what they drive.
    EXPECT_TRUE(u2Read[kCellIoCtl]);
}

TEST_F(TwoDevices, SamplePreloadLoadsTheLatchesWithoutDriving) {
    SetIr(kSample, kSample);
    board.SetNetPull("N1", NetPull::Down);
    Dr(Cells({{kCellOut, true}, {kCellOutCtl, true}}), Cells({}));
    // The latches now hold OUT = 1 and enabled, but SAMPLE leaves the pins to the system logic, so
    // N1 stays at its pull-down.
    EXPECT_EQ(board.NetState("N1").level, 0);
    EXPECT_FALSE(board.NetState("N1").driven);
    SetIr(kClamp, kSample);  // CLAMP drives the preloaded values and selects BYPASS
    EXPECT_EQ(board.NetState("N1").level, 1);
    // U2's seven cells come out first, so index 7 is U1's BYPASS bit, captured as 0. With the
    // boundary register still selected it would be U1's IN cell, which reads 1 when unconnected.
    EXPECT_EQ(tap.ScanDr(TapDriver::Ones(kTestCells + 1))[kTestCells], false);
    SetIr(kHighz, kSample);
    // HIGHZ releases OUT, and N1 falls back to the pull-down set above.
    EXPECT_EQ(board.NetState("N1").level, 0);
}

TEST_F(TwoDevices, UnknownOpcodesBehaveAsBypass) {
    // In binary these are 1001 for four bits and 11110 for five, neither of them an opcode of the
    // test device nor all ones.
    SetIr(0x9, 0x1E);
    const Bits out = tap.ScanDr(Concat({TapDriver::Zeros(2), TapDriver::Ones(4)}));
    // Two BYPASS bits delay the data by two cycles: two captured zeros, the two zeros sent, then
    // the first two of the four ones.
    EXPECT_EQ(out, Concat({TapDriver::Zeros(4), TapDriver::Ones(2)}));
}

TEST_F(TwoDevices, ContentionReadsLowAndIsReported) {
    board.SetPinLevel("U2.IN", 1);
    DriveU1Out(false);
    board.SetPinLevel("U2.IN", 1);
    const SimNetState state = board.NetState("N1");
    // The external 1 on U2.IN meets the 0 driven by U1.OUT, and the low side wins.
    EXPECT_EQ(state.level, 0);
    EXPECT_TRUE(state.contention);
}

TEST_F(TwoDevices, SourcesFollowTheInjectedClock) {
    std::chrono::steady_clock::time_point now{};
    // The lambda refers to now, so assigning now moves the board's time without any waiting.
    board.SetTimeSource([&] { return now; });
    board.SetPinSource("U2.IN", SignalSource::Clock(10));
    board.SetNetSource("N2", SignalSource::Pattern({0, 1, 1, 0}, 5));
    const int expectedClock[] = {0, 1, 0, 1, 0};
    const int expectedPattern[] = {0, 1, 1, 0, 0};
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        // Samples fall at 1, 6, 11, 16 and 21 ms, 1 ms past each 5 ms step and so clear of the
        // edges. The clock has a 10 ms period with its low half first, giving 0, 1, 0, 1, 0; each
        // pattern value lasts 5 ms.
        now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(5 * step + 1);
        EXPECT_EQ(board.NetState("N1").level, expectedClock[step]);
        EXPECT_EQ(board.NetState("N2").level, expectedPattern[step]);
    }
    now += std::chrono::milliseconds(5);
    SetIr(kSample, kSample);
    EXPECT_TRUE(Dr(Cells({}), Cells({})).second[kCellIn]);  // 26 ms: second half of a period
}

TEST_F(TwoDevices, BulkShiftMatchesOneCycleAtATime) {
    // A second board wired like the fixture's, so the two drivers can differ only in how they
    // clock: many cycles per call or one.
    CSimBoard single;
    single.AddDevice("U1", TestDevice(4, 0x5, kIdU1));
    single.AddDevice("U2", TestDevice(5, 0x11, std::nullopt));
    single.AddNet("N1", {"U1.OUT", "U2.IN"});
    single.AddNet("N2", {"U1.IO", "U2.3"});
    single.AddNet("N3", {"U1.O2", "U2.OUT"});
    TapDriver slow(single, false);
    slow.Reset();
    const Bits ir = Concat({TapDriver::FromValue(kSample, 5), TapDriver::FromValue(kExtest, 4)});
    // These are 19 bits for a path of 14, so the first five come out again in the same scan and
    // the last 14 are what gets latched.
    const Bits dr = Concat({Cells({{kCellIo, true}}),
                            Cells({{kCellOut, true}, {kCellOutCtl, true}}), TapDriver::Ones(5)});
    EXPECT_EQ(tap.ScanDr(TapDriver::Zeros(50)), slow.ScanDr(TapDriver::Zeros(50)));
    EXPECT_EQ(tap.ScanIr(ir), slow.ScanIr(ir));
    // Repeating the scan compares captures that depend on the latches loaded by the previous pass,
    // not just the shifted bits.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tap.ScanDr(dr), slow.ScanDr(dr));
}

// Three devices with IR 4, 5 and 8, measured the way a chain engine does.
TEST(SimBoardChain, MeasuresIrLengthsAndDeviceCount) {
    CSimBoard board;
    board.AddDevice("U1", TestDevice(4, 0x5, kIdU1));
    board.AddDevice("U2", TestDevice(5, 0x11, std::nullopt));
    board.AddDevice("U3", TestDevice(8, 0x81, kIdU3));
    TapDriver tap(board);
    tap.Reset();

    // The last bits sent are ones, so the scan also leaves each device in BYPASS, ready for the DR
    // measurement below.
    const Bits ir = tap.ScanIr(Concat({TapDriver::Zeros(50), TapDriver::Ones(100)}));
    EXPECT_EQ(Slice(ir, 0, 17),
              Concat({TapDriver::FromValue(0x81, 8), TapDriver::FromValue(0x11, 5),
                      TapDriver::FromValue(0x5, 4)}));
    // The capture patterns contain ones, so the search skips them. They fill bits 0 to 16, the 50
    // zeros follow in 17 to 66, and the first one shows at 67: 67 - 50 = 17 = 4 + 5 + 8.
    std::size_t firstOne = 50;
    while (!ir[firstOne]) ++firstOne;
    EXPECT_EQ(firstOne - 50, 17u);

    const Bits dr = tap.ScanDr(Concat({TapDriver::Zeros(50), TapDriver::Ones(50)}));
    // BYPASS bits capture 0, so the search can start at the first bit. Three of them put the first
    // one at 53, and 53 - 50 = 3 devices.
    firstOne = 0;
    while (!dr[firstOne]) ++firstOne;
    EXPECT_EQ(firstOne - 50, 3u);

    board.TestLogicReset();
    tap.Reset();
    const Bits ids = tap.ScanDr(TapDriver::Zeros(65));
    EXPECT_EQ(TapDriver::ToValue(ids, 0, 32), kIdU3);
    EXPECT_FALSE(ids[32]);
    EXPECT_EQ(TapDriver::ToValue(ids, 33, 32), kIdU1);
}

// Every injected fault shows in what U2 reads while U1 drives N1 with 0 and then 1.
TEST_F(TwoDevices, PinAndNetFaultsShow) {
    struct Case {
        const char* name;
        std::function<void(CSimBoard&)> inject;
        bool whenDriving0;
        bool whenDriving1;
    };
    // An open driver pin leaves N1 to its pull-up, hence 1 twice, whereas an open receiver pin
    // reads 0 whatever the net does.
    const Case cases[] = {
        {"no fault", [](CSimBoard&) {}, false, true},
        {"driver pin open", [](CSimBoard& b) { b.SetPinOpen("U1.OUT", true); }, true, true},
        {"receiver pin open", [](CSimBoard& b) { b.SetPinOpen("U2.IN", true); }, false, false},
        {"net stuck at 1", [](CSimBoard& b) { b.SetNetStuck("N1", 1); }, true, true},
        {"net stuck at 0", [](CSimBoard& b) { b.SetNetStuck("N1", 0); }, false, false},
        {"receiver pin stuck at 1", [](CSimBoard& b) { b.SetPinStuck("U2.IN", 1); }, true, true},
        {"wired-AND short to a low net",
         [](CSimBoard& b) {
             b.SetNetSource("N2", SignalSource::Constant(0));
             b.AddShort("N1", "N2", ShortMode::WiredAnd);
         },
         false, false},
        {"a group of shorts keeps the mode of its first",
         [](CSimBoard& b) {
             b.SetNetSource("N2", SignalSource::Constant(1));
             b.AddShort("N2", "N3", ShortMode::WiredOr);
             // This joins N1 to the group that N2 and N3 formed as wired-OR, so WiredAnd is not
             // applied. The 1 on N2 then wins even over U1 driving 0; under wired-AND that read
             // would be 0.
             b.AddShort("N1", "N2", ShortMode::WiredAnd);
         },
         true, true},
        {"wired-OR short to a high net",
         [](CSimBoard& b) {
             b.SetNetSource("N2", SignalSource::Constant(1));
             b.AddShort("N2", "N1", ShortMode::WiredOr);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject(board);
        EXPECT_EQ(DriveU1Out(false), c.whenDriving0);
        EXPECT_EQ(DriveU1Out(true), c.whenDriving1);
        // The cases share one board, so each fault is taken back before the next is injected.
        board.SetPinOpen("U1.OUT", false);
        board.SetPinOpen("U2.IN", false);
        board.SetNetStuck("N1", std::nullopt);
        board.SetPinStuck("U2.IN", std::nullopt);
        board.SetNetSource("N2", std::nullopt);
        board.ClearShorts();
    }
}

TEST_F(TwoDevices, ChainFaultsShow) {
    const Bits healthyIr = Concat({{1, 0, 0, 0, 1}, {1, 0, 1, 0}});
    struct Case {
        const char* name;
        const char* device;
        SimDeviceFaults faults;
        Bits ir;  // what ScanIr of nine ones returns
    };
    SimDeviceFaults tdo0, tdo1, capture, other;
    tdo0.tdoStuck = 0;
    tdo1.tdoStuck = 1;
    capture.irCapture = 0x9;
    // A fault shows only in bits that pass through the faulty TDO: stuck on U2 it hides all nine,
    // stuck on U1 it leaves U2's five capture bits intact. The last case expects the healthy
    // pattern after the earlier faults were cleared.
    const Case cases[] = {
        {"TDO nearest the probe stuck at 0", "U2", tdo0, TapDriver::Zeros(9)},
        {"TDO nearest the probe stuck at 1", "U2", tdo1, TapDriver::Ones(9)},
        {"TDO of the first device stuck at 1", "U1", tdo1, Concat({{1, 0, 0, 0, 1}, {1, 1, 1, 1}})},
        {"wrong IR capture", "U1", capture, Concat({{1, 0, 0, 0, 1}, {1, 0, 0, 1}})},
        {"no fault", "U1", other, healthyIr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.SetDeviceFaults(c.device, c.faults);
        tap.Reset();
        EXPECT_EQ(tap.ScanIr(TapDriver::Ones(9)), c.ir);
        board.SetDeviceFaults(c.device, {});
    }
}

TEST_F(TwoDevices, SwappedDeviceAndWrongBoundaryLengthShow) {
    SimDeviceFaults swapped;
    swapped.idcode = 0x22220001u;
    board.SetDeviceFaults("U1", swapped);
    // The reset selects IDCODE again; the 33 bits are then U2's BYPASS bit and U1's replaced code.
    board.TestLogicReset();
    tap.Reset();
    EXPECT_EQ(TapDriver::ToValue(tap.ScanDr(TapDriver::Zeros(33)), 1, 32), 0x22220001u);

    SimDeviceFaults longer;
    longer.boundaryLength = kTestCells + 3;
    board.SetDeviceFaults("U2", longer);
    SetIr(kSample, kSample);
    const Bits out = tap.ScanDr(Concat({TapDriver::Zeros(30), TapDriver::Ones(30)}));
    std::size_t firstOne = 30;
    while (!out[firstOne]) ++firstOne;
    // U1 has 7 cells and U2 now has 10, so the first one arrives 17 bits late, at index 47. The
    // search starts at 30 to pass over ones among the captured cells.
    EXPECT_EQ(firstOne - 30, 2u * kTestCells + 3);
}

// A disabled 3-state driver leaves the net to its pull, or to its own disable result.
struct DisabledCase {
    // Also becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    SimDisableResult result;
    NetPull pull;
    bool read;
};

class DisabledDriver : public testing::TestWithParam<DisabledCase> {};

TEST_P(DisabledDriver, IsSeenAsThePullValue) {
    const DisabledCase& c = GetParam();
    CSimBoard board;
    board.AddDevice("U1", TestDevice(4, 0x5, kIdU1, c.result));
    board.AddDevice("U2", TestDevice(5, 0x11, std::nullopt));
    board.AddNet("N1", {"U1.OUT", "U2.IN"}, c.pull);
    TapDriver tap(board);
    tap.Reset();
    tap.ScanIr(Concat({TapDriver::FromValue(kSample, 5), TapDriver::FromValue(kExtest, 4)}));
    // Output data 1 and 0, control at its disable value 0: the data must not show.
    for (bool data : {true, false}) {
        const Bits dr = Concat({Cells({}), Cells({{kCellOut, data}})});
        tap.ScanDr(dr);
        // U2's cells come out first, so index kCellIn of the whole stream is U2's IN.
        EXPECT_EQ(tap.ScanDr(dr)[kCellIn], c.read) << "data " << data;
    }
    // A weak or pull disable result that opposes the net's pull overrides it without counting as
    // contention.
    EXPECT_FALSE(board.NetState("N1").contention);
}

INSTANTIATE_TEST_SUITE_P(
    SimBoard, DisabledDriver,
    testing::Values(DisabledCase{"ZPullUp", SimDisableResult::Z, NetPull::Up, true},
                    DisabledCase{"ZPullDown", SimDisableResult::Z, NetPull::Down, false},
                    DisabledCase{"ZFloating", SimDisableResult::Z, NetPull::None, false},
                    DisabledCase{"Weak1OverPullDown", SimDisableResult::Weak1, NetPull::Down, true},
                    DisabledCase{"Pull0OverPullUp", SimDisableResult::Pull0, NetPull::Up, false}),
    [](const testing::TestParamInfo<DisabledCase>& info) { return std::string(info.param.name); });

TEST(SimBoardBuilding, RejectsBadInputWithWhatIsWrong) {
    CSimBoard board;
    board.AddDevice("U1", TestDevice(4, 0x5, kIdU1));
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // 0x6 is 0110 in binary, ending in 10 instead of 01.
    SimDeviceDescription badCapture = TestDevice(4, 0x6, std::nullopt);
    SimDeviceDescription badControl = TestDevice(4, 0x5, std::nullopt);
    // Makes the OUT cell name cell 0, an INPUT cell, as its control.
    badControl.cells[kCellOut].control = kCellIn;
    // Device references match without regard to case (u1 against U1), and U1.IN and U1.1 count as
    // one pin. The messages repeat the spelling the caller used.
    const Case cases[] = {
        {"duplicate reference", [&] { board.AddDevice("u1", TestDevice(4, 1, std::nullopt)); },
         "device u1 is on the board twice"},
        {"capture not ending in 01", [&] { board.AddDevice("U9", badCapture); },
         "device U9: the IR capture value does not end in 01"},
        {"control cell of another function", [&] { board.AddDevice("U9", badControl); },
         "device U9: cell 1: cell 0 is not a control cell"},
        {"unknown pin", [&] { board.AddNet("N", {"U1.NOPE"}); },
         "net N: no pin U1.NOPE on the board"},
        {"pin on two nets",
         [&] {
             board.AddNet("A", {"U1.IN"});
             board.AddNet("B", {"U1.1"});
         },
         "net B: pin U1.1 is already on net A"},
        {"unknown net", [&] { board.SetNetStuck("NOPE", 1); }, "no net NOPE on the board"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only if the call did not throw; it records a failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "no error";
        } catch (const SimBoardError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
