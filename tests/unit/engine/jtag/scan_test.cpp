/*
 * Runs the engine's SAMPLE and EXTEST on simulated JTAG chains and checks both what goes out on
 * the link and what comes back into the port objects. A test connects a board, sets net sources or
 * port drives, issues scans, then compares port values, recorded vectors or message texts. Port
 * lists hold shared pointers, so a drive set after a list was built still counts in the next scan.
 * Engine, link and board carry state from one scan to the next, which is why commands and messages
 * are cleared between steps.
 */
#include <algorithm>
#include <functional>

#include "base/string_table.h"
#include "engine/jtag/jtag_string_ids.h"
#include "engine/probe/probe_codes.h"
#include "engine_fixture.h"

namespace {

using Scans = EngineOnSim;

// The refusal when the buffer's Y(0) is set to drive its control cell and Y(1..7) are not:
// it names the device as the tree and the rows do.
std::string OnlyY0Set(const std::string& device) {
    // The tests compare whole message lists, so this text has to match the engine's wording and
    // line breaks exactly.
    return "Error: " + device +
           "\nPlease set at the same time the ports that share one output enable (control cell) "
           "with Y(0): \n\n Y(1), Y(2), Y(3), Y(4), Y(5), Y(6), Y(7)\n\nThey are not set and "
           "are shown Z, and one control cell enables all of them or none.";
}

// Takes n bits from a vector packed 32 to a word, lowest bit first, and returns them with the bit
// at offset as bit 0. IrBits(ir, 9, 8) collects bits 9 to 16 of word 0; a field starting at bit 30
// goes on in word 1 from k = 2. n may be at most 32, as a wider shift of 1u is undefined, and the
// vector must hold offset + n bits.
std::uint32_t IrBits(const std::vector<std::uint32_t>& v, int offset, int n) {
    std::uint32_t value = 0;
    for (int k = 0; k < n; ++k)
        if ((v[(offset + k) / 32] >> ((offset + k) % 32)) & 1)
            value |= 1u << k;
    return value;
}

TEST_F(Scans, SampleReadsEveryPortAsTheBoardHoldsIt) {
    UseDemoBoard();
    ConnectDemoProject();
    // Net D3 joins IO(3) of device 0 and A(3) of device 1, so this one source is checked at two
    // devices below.
    board->SetNetSource("D3", SignalSource::Constant(1));
    board->SetNetSource("D4", SignalSource::Constant(0));
    board->SetNetSource("DQ1", SignalSource::Constant(0));
    ASSERT_TRUE(engine->ExecuteSAMPLE(project.AllPorts(), true)) << Messages();
    EXPECT_EQ(link->Commands(), (std::vector<std::string>{"ScanIrDr"})) << "one probe command";
    const auto& ir = link->IrVectors().back();
    // Instruction bits are packed with the device nearest TDO first: 4 bits for device 2, 5 for
    // device 1 from offset 4, then 8 for device 0 from offset 9.
    EXPECT_EQ(IrBits(ir, 0, 4), 0b0001u) << "SRAM nearest TDO: SAMPLE";
    EXPECT_EQ(IrBits(ir, 4, 5), 0b00001u);
    EXPECT_EQ(IrBits(ir, 9, 8), 0b00000001u);

    EXPECT_EQ(project.Port(1, "A(3)")->GetInputValue(), kPinHigh);
    EXPECT_EQ(project.Port(1, "A(4)")->GetInputValue(), kPinLow);
    // A port without an output has no output value at all. That differs from Z, which IO(3) and
    // Y(0) show below because their drivers are off.
    EXPECT_EQ(project.Port(1, "A(4)")->GetOutputValue(), kPinNoValue);
    EXPECT_EQ(project.Port(1, "OE_N")->GetInputValue(), kPinLow) << "net pulled down";
    EXPECT_EQ(project.Port(2, "CE_N")->GetInputValue(), kPinHigh) << "net pulled up";
    const auto io3 = project.Port(0, "IO(3)");
    EXPECT_EQ(io3->GetDirection(), 0) << "no driver enabled under SAMPLE";
    EXPECT_EQ(io3->GetInputValue(), kPinHigh);
    EXPECT_EQ(io3->GetOutputValue(), kPinHighZ);
    const auto dq1 = project.Port(2, "DQ(1)");
    EXPECT_EQ(dq1->GetInputValue(), kPinLow);
    EXPECT_EQ(dq1->GetOutputValue(), kPinLow) << "one cell for input and output: output = input";
    EXPECT_EQ(project.Port(1, "Y(0)")->GetOutputValue(), kPinHighZ);
}

// A scan the probe failed leaves the reason in the engine's message: the text of its code (a
// time-out, a probe another program held), nothing for a lost link, which the link tells.
TEST_F(Scans, AFailedScanLeavesTheProbesReasonInTheMessage) {
    UseDemoBoard();
    ConnectDemoProject();
    const struct {
        const char* name;
        int code;
        std::string message;
    } cases[] = {
        {"time-out", MapProbeStatus(kQuorTimedOut), LoadString(1005)},
        {"time-out as the library gives it", static_cast<int>(kQuorTimedOut), LoadString(1005)},
        {"receive failed: the link is lost", MapProbeStatus(0x8C01), ""},
    };
    // The last case expects an empty text although the case before it left one, so a reason from
    // an earlier failure must not survive into the next scan.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link->scanFailure = c.code;
        EXPECT_FALSE(engine->ExecuteSAMPLE(project.AllPorts(), true));
        EXPECT_EQ(engine->GetMessage(), c.message);
        EXPECT_FALSE(engine->ExecuteEXTEST(project.AllPorts(), project.AllPorts()));
        EXPECT_EQ(engine->GetMessage(), c.message);
    }
    link->scanFailure = 0;
    ASSERT_TRUE(engine->ExecuteSAMPLE(project.AllPorts(), true)) << Messages();
    EXPECT_EQ(engine->GetMessage(), "");
}

TEST_F(Scans, BypassedDeviceInTheMiddleGetsOnesAndOneDataBitAndKeepsItsPorts) {
    UseDemoBoard();
    ConnectDemoProject();
    project.Device(1).SetBypass(true);
    std::int32_t total = 0;
    // Connecting again lays the chain out with the bypass flag that was just set.
    ASSERT_TRUE(engine->ConnectProjectDevices(project.Devices(), total)) << Messages();
    // The bypassed device counts with the single bit of its bypass register instead of its
    // boundary register, so the total is 55.
    EXPECT_EQ(engine->GetDevices().GetTotalDRLength(), 11 + 1 + 43);
    const auto a3 = project.Port(1, "A(3)");
    // A captured bit would turn into a level, so a Z that is still there after the scan shows that
    // the bypassed device's port was not written.
    a3->SetInputValue(kPinHighZ);
    board->SetNetSource("D5", SignalSource::Constant(1));
    link->ClearCommands();
    ASSERT_TRUE(engine->ExecuteSAMPLE(project.AllPorts(), true)) << Messages();
    // BYPASS is the instruction of all ones, here in the 5 bits of device 1 at offset 4.
    EXPECT_EQ(IrBits(link->IrVectors().back(), 4, 5), 0b11111u);
    EXPECT_EQ(a3->GetInputValue(), kPinHighZ) << "left unchanged";
    // Device 0 is the farthest from TDO, so its bits follow the one bypass bit. Counting device 1
    // with its full boundary register would read IO(5) from the wrong place.
    EXPECT_EQ(project.Port(0, "IO(5)")->GetInputValue(), kPinHigh)
        << "bits behind it still line up";
}

TEST_F(Scans, ExtestDrivesOutputsAndAnotherDeviceReadsThemThroughTheNets) {
    UseDemoBoard();
    ConnectDemoProject();
    const PortPtrList all = project.AllPorts();
    // IO(0), IO(3) and IO(6) go high and the others low, an uneven pattern in which shifted bits
    // show up.
    for (int i = 0; i < 8; ++i)
        Drive(project.Port(0, "IO(" + std::to_string(i) + ")"), (i % 3 == 0) ? kPinHigh : kPinLow);
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    // PRELOAD fills the boundary cells before EXTEST hands them the pins. Without it the outputs
    // would first drive whatever the cells happened to hold.
    EXPECT_EQ(link->Count("ScanIrDr"), 3) << "the first EXTEST loads the values with PRELOAD";
    ASSERT_EQ(link->IrVectors().size(), 3u);
    EXPECT_EQ(IrBits(link->IrVectors()[0], 9, 8), 0b00000001u) << "PRELOAD";
    EXPECT_EQ(IrBits(link->IrVectors()[1], 9, 8), 0u) << "EXTEST";
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const PINVALUE level = (i % 3 == 0) ? kPinHigh : kPinLow;
        // The level is checked at three places: on the pin of the board, at the input that reads
        // the net, and as the output value shown for the driving port.
        EXPECT_EQ(board->PinLevel("U2.A(" + std::to_string(i) + ")"), level);
        EXPECT_EQ(project.Port(1, "A(" + std::to_string(i) + ")")->GetInputValue(), level);
        EXPECT_EQ(project.Port(0, "IO(" + std::to_string(i) + ")")->GetOutputValue(), level);
    }

    // Both ports were low in the first pattern and both nets go high now, one driven and one
    // pulled up, so values left over from the first EXTEST would fail the checks.
    Drive(project.Port(0, "IO(1)"), kPinHigh);
    Drive(project.Port(0, "IO(2)"), kPinLow, 0);  // input: driver off, the net's pull-up wins
    link->ClearCommands();
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    // Capture-DR comes before Update-DR. The first scan therefore reads the pins under the old
    // drive and puts out the new one, and the second scan reads its effect.
    EXPECT_EQ(link->Count("ScanIrDr"), 2) << "later EXTESTs make two scans";
    EXPECT_EQ(project.Port(1, "A(1)")->GetInputValue(), kPinHigh);
    EXPECT_EQ(project.Port(1, "A(2)")->GetInputValue(), kPinHigh);
    EXPECT_EQ(project.Port(0, "IO(2)")->GetDirection(), 0);
}

TEST_F(Scans, PortsSharingAControlCellMustBeDrivenTogether) {
    UseDemoBoard();
    ConnectDemoProject();
    // The refusal names the device by this reference name; tests that set none expect "Dev1"
    // instead.
    project.Device(1).SetReferenceName("U2");
    Drive(project.Port(1, "Y(0)"), kPinHigh);
    const PortPtrList all = project.AllPorts();
    // The drive list is checked before a scan is sent, so a refused EXTEST does not change what
    // the board is driven with.
    EXPECT_FALSE(engine->ExecuteEXTEST(all, all));
    EXPECT_TRUE(link->Commands().empty()) << "no scan";
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{OnlyY0Set("U2")});

    // All driven, one of them Z: the cell would be set both ways. Those that enable it first.
    for (int i = 0; i < 8; ++i)
        Drive(project.Port(1, "Y(" + std::to_string(i) + ")"), i == 3 ? kPinHighZ : kPinLow);
    // Texts() is compared as a complete list, so the first refusal has to be removed before the
    // second.
    messages.Clear();
    EXPECT_FALSE(engine->ExecuteEXTEST(all, all));
    EXPECT_TRUE(link->Commands().empty()) << "no scan";
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{
                  "Error: U2\nPlease set at the same time the following ports that have "
                  "the control cell in the same way as Y(0), Y(1), Y(2), Y(4), Y(5), Y(6), "
                  "Y(7). \n\n Y(3)"}));

    // The ports of one control cell must agree on driving, not on the level: Y(0..3) go low and
    // Y(4..7) high, and the EXTEST is accepted.
    for (int i = 0; i < 8; ++i)
        Drive(project.Port(1, "Y(" + std::to_string(i) + ")"), i < 4 ? kPinLow : kPinHigh);
    messages.Clear();
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(project.Port(2, "ADDR(" + std::to_string(i) + ")")->GetInputValue(), kPinLow);

    // All eight at Z agree as well, now on a disabled cell. ADDR(0..3) read low just before, so
    // reading high proves that the drivers let go.
    for (int i = 0; i < 8; ++i) Drive(project.Port(1, "Y(" + std::to_string(i) + ")"), kPinHighZ);
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    EXPECT_EQ(project.Port(1, "Y(0)")->GetOutputValue(), kPinHighZ);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(project.Port(2, "ADDR(" + std::to_string(i) + ")")->GetInputValue(), kPinHigh)
            << "released: the nets' pull-ups";
}

// Checked ports nobody set: as made they drive nothing; once a scan showed them, what it showed.
// The demo chain with the CPLD's IO(0..7) and the buffer's Y(0..7) set to drive, in lists of
// any order: the data vectors shifted by an EXTEST once the board follows its drive.
class ExtestOrder : public EngineOnSim {
protected:
    void SetUp() override {
        UseDemoBoard();
        // A fatal failure inside a called function only leaves that function. The macro passes it
        // on, so that SetUp stops too and the test body does not run on a chain that never
        // connected.
        ASSERT_NO_FATAL_FAILURE(ConnectDemoProject());
        // Levels and Z are mixed, and IO(4) gets a level with direction 0, so the ports differ in
        // enable as well as in data.
        const PINVALUE io[] = {kPinHigh, kPinLow, kPinHighZ, kPinHigh,
                               kPinLow,  kPinLow, kPinHigh,  kPinHighZ};
        for (int i = 0; i < 8; ++i) {
            Drive(Io(i), io[i], i == 4 ? 0 : 1);
            // All eight Y ports drive, because a mixture would be refused for their shared control
            // cell. Their levels are split to make the data bits differ.
            Drive(Y(i), i < 4 ? kPinLow : kPinHigh);
        }
    }
    std::shared_ptr<CPort> Io(int i) const { return project.Port(0, "IO(" + std::to_string(i) + ")"); }
    std::shared_ptr<CPort> Y(int i) const { return project.Port(1, "Y(" + std::to_string(i) + ")"); }
    // The ports of the list in the order of the output cell table: the device nearest TDO
    // first, each device's ports in its own order.
    PortPtrList InTableOrder(const PortPtrList& ports) const {
        // Walks the chain's ports and keeps those found in the list, so a port listed twice comes
        // out once. For Driven(8) the result is the Y ports of device 1, then the IO ports of
        // device 0. The loop from 2 to 0 relies on a project of three devices.
        PortPtrList ordered;
        for (int device = 2; device >= 0; --device)
            for (const auto& port : project.Devices()[static_cast<std::size_t>(device)]->GetPorts())
                if (std::find(ports.begin(), ports.end(), port) != ports.end())
                    ordered.push_back(port);
        return ordered;
    }
    // Out of table order: the list reversed, its first port again at the end.
    static PortPtrList Scrambled(PortPtrList ports) {
        // The list is a copy, so the caller's order is kept. {a, b, c} becomes {c, b, a, c}: the
        // repeated port is the last one of the original. The list must not be empty, since front()
        // needs an element.
        std::reverse(ports.begin(), ports.end());
        ports.push_back(ports.front());
        return ports;
    }
    PortPtrList Driven(int ios) const {
        // Only the number of IO ports varies. The Y ports are in the list as a full group, because
        // they share one control cell and have to be driven together.
        PortPtrList ports;
        for (int i = 0; i < ios; ++i) ports.push_back(Io(i));
        for (int i = 0; i < 8; ++i) ports.push_back(Y(i));
        return ports;
    }
    // The vectors of an EXTEST of the list after one of the same list.
    std::vector<std::vector<std::uint32_t>> SteadyVectors(const PortPtrList& drive) {
        // The first EXTEST brings the board to the state this list drives and may include a
        // PRELOAD scan. Its vectors are cleared, so the two that remain belong to the repeated
        // EXTEST and depend on the list alone. Failures are reported with EXPECT because ASSERT
        // cannot be used in a function that returns a value. The vectors are returned as a copy,
        // since the link's own are cleared by the next call.
        const PortPtrList all = project.AllPorts();
        EXPECT_TRUE(engine->ExecuteEXTEST(drive, all)) << Messages();
        link->ClearCommands();
        EXPECT_TRUE(engine->ExecuteEXTEST(drive, all)) << Messages();
        EXPECT_EQ(link->DrVectors().size(), 2u);
        return link->DrVectors();
    }
};

TEST_F(ExtestOrder, TheBitsDoNotDependOnTheOrderOfTheDriveList) {
    const PortPtrList all = project.AllPorts();
    // The reference is built from the same ports sorted into table order, and every other order
    // has to give identical words.
    const auto reference = SteadyVectors(InTableOrder(all));
    PortPtrList twice = Driven(8);
    // IO(6) goes in at index 3 and also stays at its own place, so the duplicate sits between
    // other ports instead of at the end.
    twice.insert(twice.begin() + 3, Io(6));
    const std::pair<const char*, PortPtrList> lists[] = {
        {"project order", all},
        {"reversed, a port twice", Scrambled(all)},
        {"driven ports only, one of them twice", twice},
    };
    for (const auto& [name, list] : lists) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SteadyVectors(list), reference);
    }
}

// Between two EXTESTs out of table order the drive list changes; the second drives what its
// own list says, as the same ports in table order do.
TEST_F(ExtestOrder, TheBitsFollowADriveListThatChanged) {
    // The lists are made by functions and not stored, because some cases also change the ports.
    // The change has to happen right before the EXTEST it belongs to, not while the table is
    // built.
    struct Change {
        const char* name;
        std::function<PortPtrList()> first;  // run first; may change the ports
        std::function<PortPtrList()> second;
    };
    // The second step of each case ends with the eight IO and eight Y ports as SetUp left them, so
    // one reference serves all cases. In the first case the list grows from 11 ports to 16, each
    // with one repeated.
    const Change changes[] = {
        {"more ports", [&] { return Scrambled(Driven(3)); }, [&] { return Scrambled(Driven(8)); }},
        {"a port checked again",
         [&] {
             // The ports in the list stay the same here and only a flag of IO(5) changes, so
             // comparing the lists alone would not notice the difference.
             Io(5)->SetChecked(false);
             return Scrambled(Driven(8));
         },
         [&] {
             Io(5)->SetChecked(true);
             return Scrambled(Driven(8));
         }},
        {"other values of the same list",
         [&] {
             // IO(1) is low in SetUp. It goes high for the first EXTEST and back to low for the
             // second, where a value kept from the first would show.
             Drive(Io(1), kPinHigh);
             return Scrambled(Driven(8));
         },
         [&] {
             Drive(Io(1), kPinLow);
             return Scrambled(Driven(8));
         }},
        {"the same ports in another order", [&] { return Scrambled(Driven(8)); },
         [&] { return Driven(8); }},
    };
    const PortPtrList all = project.AllPorts();
    // Taken before the cases run, while the ports still have the values from SetUp.
    const auto reference = SteadyVectors(InTableOrder(Driven(8)));
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // The EXTEST of the first list leaves the engine prepared for that list; SteadyVectors
        // then has to switch to the second one.
        ASSERT_TRUE(engine->ExecuteEXTEST(change.first(), all)) << Messages();
        EXPECT_EQ(SteadyVectors(change.second()), reference);
    }
}

TEST_F(Scans, CheckedPortsNobodySetDriveNoLevelOfTheirOwn) {
    UseDemoBoard();
    ConnectDemoProject();
    const PortPtrList all = project.AllPorts();
    auto y = [&](int i) { return project.Port(1, "Y(" + std::to_string(i) + ")"); };
    // The ports are checked but get no Drive call, so the EXTEST below has to leave their shared
    // control cell disabled.
    for (int i = 0; i < 8; ++i) y(i)->SetChecked(true);
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(project.Port(2, "ADDR(" + std::to_string(i) + ")")->GetInputValue(), kPinHigh)
            << "released: the nets' pull-ups";
    EXPECT_EQ(y(0)->GetOutputValue(), kPinHighZ);

    // Shown Z, the others keep the cell disabled: one pin set to a level drives it both ways.
    Drive(y(0), kPinHigh);
    messages.Clear();
    // The successful EXTEST above recorded its scans; they must go, or the check for no scan would
    // see them.
    link->ClearCommands();
    EXPECT_FALSE(engine->ExecuteEXTEST(all, all));
    EXPECT_TRUE(link->Commands().empty()) << "no scan";
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{OnlyY0Set("Dev1")});
}

// Partners that nobody set and no scan ever showed keep the shared cell disabled: one of
// them set to a level would enable it for all, so EXTEST is refused naming them as unset.
TEST_F(Scans, PartnersNeverSetOrShownKeepTheSharedControlCellFromBeingEnabled) {
    UseDemoBoard();
    ConnectDemoProject();
    const PortPtrList all = project.AllPorts();
    auto y = [&](int i) { return project.Port(1, "Y(" + std::to_string(i) + ")"); };
    for (int i = 0; i < 8; ++i) {
        y(i)->SetChecked(true);
        // Makes sure the starting point holds: checked, but with no drive from a user or from a
        // scan.
        ASSERT_FALSE(y(i)->HasDrive()) << i;
    }
    // A low level needs the shared cell enabled just as a high one does, so the refusal is the
    // same as for kPinHigh in the test before.
    Drive(y(0), kPinLow);
    EXPECT_FALSE(engine->ExecuteEXTEST(all, all));
    EXPECT_TRUE(link->Commands().empty()) << "no scan";
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{OnlyY0Set("Dev1")});

    // Set as well, to Z: the ports disable the cell as they were told, and are named so.
    for (int i = 1; i < 8; ++i) Drive(y(i), kPinHighZ);
    // The same seven ports are listed again, but under the other wording: they now count as set in
    // conflict with Y(0), no longer as not set.
    messages.Clear();
    EXPECT_FALSE(engine->ExecuteEXTEST(all, all));
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{
                  "Error: Dev1\nPlease set at the same time the following ports that have "
                  "the control cell in the same way as Y(0). \n\n Y(1), Y(2), Y(3), Y(4), Y(5), "
                  "Y(6), Y(7)"}));
}

TEST_F(Scans, ExtestReadBackOfACellThatDrivesAndReadsThePinShowsThePin) {
    UseDemoBoard();
    ConnectDemoProject();
    // DQ(0) of the SRAM (one BC_7 cell) is not driven; the buffer drives its net high.
    for (int i = 0; i < 8; ++i) Drive(project.Port(1, "Y(" + std::to_string(i) + ")"), kPinHigh);
    const PortPtrList all = project.AllPorts();
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    const auto dq0 = project.Port(2, "DQ(0)");
    EXPECT_EQ(dq0->GetDirection(), 0);
    EXPECT_EQ(dq0->GetInputValue(), kPinHigh);
    // The output value is a level although the direction is 0. With one cell for both, the
    // captured bit is the pin itself; IO(3) in the SAMPLE test shows Z in the same situation.
    EXPECT_EQ(dq0->GetOutputValue(), kPinHigh);
}

TEST_F(Scans, PortListScannedBeforeAReconnectIsLaidOutForTheNewChain) {
    // The same list object before and after: what was laid out for the first chain (offsets,
    // bypassed devices) must not serve the second.
    UseDemoBoard();
    ConnectDemoProject();
    const PortPtrList all = project.AllPorts();
    // Both kinds of scan run once on the first chain, so that each has a layout for this list
    // which the reconnect must replace.
    ASSERT_TRUE(engine->ExecuteSAMPLE(all, true)) << Messages();
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    // Device 1 shrinks to one bit, which moves the bits of device 0 behind it.
    project.Device(1).SetBypass(true);
    std::int32_t total = 0;
    ASSERT_TRUE(engine->ConnectProjectDevices(project.Devices(), total)) << Messages();
    for (const bool extest : {false, true}) {
        // The two patterns are complements (178 and 77), so each IO port has to read both levels
        // and a bit taken from a wrong place cannot match by being constant. For 178, k = 1 gives
        // 178 >> 1 = 89, which is odd, so D1 is high; k = 0 gives low.
        for (const unsigned pattern : {0b10110010u, 0b01001101u}) {
            SCOPED_TRACE(std::string(extest ? "EXTEST " : "SAMPLE ") + std::to_string(pattern));
            for (int k = 0; k < 8; ++k)
                board->SetNetSource("D" + std::to_string(k),
                                    SignalSource::Constant((pattern >> k) & 1));
            ASSERT_TRUE(extest ? engine->ExecuteEXTEST(all, all)
                               : engine->ExecuteSAMPLE(all, true))
                << Messages();
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(project.Port(0, "IO(" + std::to_string(k) + ")")->GetInputValue(),
                          (pattern >> k) & 1 ? kPinHigh : kPinLow)
                    << k;
        }
    }
}

TEST_F(Scans, FirstExtestAfterReconnectOrDetectionRunsPreloadAgain) {
    UseDemoBoard();
    ConnectDemoProject();
    const PortPtrList all = project.AllPorts();
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all));
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all));
    // The flag is set before the reconnect, so the change to false afterwards comes from the
    // reconnect.
    EXPECT_TRUE(engine->IsExtestActive());
    std::int32_t total = 0;
    ASSERT_TRUE(engine->ConnectProjectDevices(project.Devices(), total));
    EXPECT_FALSE(engine->IsExtestActive());
    link->ClearCommands();
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all));
    // Three scans instead of two mean that PRELOAD ran again: what the cells were loaded with
    // before the reconnect is no longer relied on.
    EXPECT_EQ(link->Count("ScanIrDr"), 3);

    CIDeviceTable records;
    bool cancelled = false;
    // Detection has to end the EXTEST state in the same way, without a new connection.
    Detect(records, cancelled);
    EXPECT_FALSE(engine->IsExtestActive());
}

TEST_F(Scans, ExtestAfterReconnectToALongerChainPreparesTheVectorForIt) {
    UseDemoBoard();
    ConnectDemoProject();
    const PortPtrList all = project.AllPorts();
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all));
    // Both commands run on the short chain first, so anything prepared for its length is there
    // when the longer chain follows.
    ASSERT_TRUE(engine->ExecuteSAMPLE(all, true));

    // A chain longer than the data buffer (32768 bits), on the probe now; still one command.
    const CBSDL wide = SyntheticPart("WIDE", 33000, 0x1234A0C9);
    auto longer = BoardOf({wide});
    // The net is pulled down, so a high at A can only come from Y. It proves that the drive and
    // the capture both work on a register of 33000 bits, or 1032 words.
    longer->AddNet("LOOP", {"U1.Y", "U1.A"}, NetPull::Down);
    // Only the board behind the link is exchanged; engine and link are the ones that scanned the
    // demo chain.
    chain->Use(longer);
    TestProject wideProject;
    ConnectParts({wide}, wideProject);
    const auto y = wideProject.Port(0, "Y");
    Drive(y, kPinHigh);
    link->ClearCommands();
    const PortPtrList ports = wideProject.AllPorts();
    ASSERT_TRUE(engine->ExecuteEXTEST(ports, ports)) << Messages();
    EXPECT_EQ(link->Count("ScanIrDr"), 3) << "PRELOAD first on the new chain";
    EXPECT_EQ(wideProject.Port(0, "A")->GetInputValue(), kPinHigh) << "driven through the net";
}

TEST_F(Scans, CellsOutsideTheBoundaryRegisterFailThePortAndAreNeverWritten) {
    // The control cell is inside the 8-bit register, the other two are not. Cell 5000 would still
    // fit a data buffer of 32768 bits and cell 40000 would not, so a check against the buffer size
    // alone would let the input cell through.
    CPortCellmap bad;
    bad.portName = "BAD";
    bad.pinName = "3";
    bad.portType = kPortBidir;
    bad.controlCell = 0;
    bad.inputCell = 5000;
    bad.outputCell = 40000;
    const CBSDL part = SyntheticPart("NARROW", 8, 0x1234A0C9, {bad});
    Start(BoardOf({part}));
    TestProject p;
    ConnectParts({part}, p);
    const auto port = p.Port(0, "BAD");
    Drive(port, kPinHigh);
    // Z serves as a marker, because a captured bit would replace it with a level.
    port->SetInputValue(kPinHighZ);
    const PortPtrList ports{port};
    EXPECT_FALSE(engine->ExecuteSAMPLE(ports, true));
    EXPECT_EQ(port->GetInputValue(), kPinHighZ) << "no value nobody captured";
    EXPECT_FALSE(engine->ExecuteEXTEST(ports, ports)) << "cannot be encoded, nor decoded";
    EXPECT_TRUE(engine->ExecuteSAMPLE({p.Port(0, "A")}, true)) << "the sound ports still work";
}

// A chain that is not as described fails every scan with the chain check's message, and the
// same scans pass again once the board is mended.
TEST_F(Scans, AChainUnlikeItsDescriptionFailsSampleAndExtest) {
    UseDemoBoard();
    ConnectDemoProject();
    const PortPtrList all = project.AllPorts();
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    // The length comes from the device's description, so the faults below miss it by exactly one
    // bit in either direction.
    const std::size_t buffer = engine->GetDevices()[1].GetDescription()->boundaryLength;
    const std::string device1 = "Error: Device #1\n";
    struct Case {
        const char* name;
        const char* device;
        SimDeviceFaults faults;
        std::string message;
    };
    // A stuck TDO is reported for device 2, the one nearest TDO. The capture value 0x1E is 11110
    // in binary and ends in 10, where the JTAG standard requires the two lowest bits to be 01. A
    // wrong register length is reported without naming a device.
    const Case cases[] = {
        {"TDO stuck at 1", "U3", Faults(1, {}, {}, {}),
         "Error: Device #2\n" + LoadString(jtag_string::kCaptureIRMismatch)},
        {"TDO stuck at 0", "U3", Faults(0, {}, {}, {}),
         "Error: Device #2\n" + LoadString(jtag_string::kCaptureIRMismatch)},
        {"IR capture without 01", "U2", Faults({}, 0x1E, {}, {}),
         device1 + LoadString(jtag_string::kCaptureIRMismatch)},
        {"boundary register a bit longer", "U2", Faults({}, {}, buffer + 1, {}),
         LoadString(jtag_string::kBoundaryLengthMismatch)},
        {"boundary register a bit shorter", "U2", Faults({}, {}, buffer - 1, {}),
         LoadString(jtag_string::kBoundaryLengthMismatch)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board->SetDeviceFaults(c.device, c.faults);
        messages.Clear();
        EXPECT_FALSE(engine->ExecuteSAMPLE(all, true));
        EXPECT_FALSE(engine->ExecuteEXTEST(all, all));
        // Two equal texts: SAMPLE and EXTEST each report the fault once.
        EXPECT_EQ(messages.Texts(), (std::vector<std::string>{c.message, c.message}));
        board->ClearFaults();
        messages.Clear();
        // The same connection is used again, so a failed check must not leave the engine unable to
        // scan.
        EXPECT_TRUE(engine->ExecuteSAMPLE(all, true)) << Messages();
        EXPECT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    }
    link->ClearCommands();
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all));
    // The EXTEST that ended the last case was successful, so no PRELOAD is due and two scans are
    // the normal number.
    EXPECT_EQ(link->Count("ScanIrDr"), 2) << "the checks cost no scan of their own";
}

}  // namespace
