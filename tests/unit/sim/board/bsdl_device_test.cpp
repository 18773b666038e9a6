/*
 * Checks that compiled BSDL descriptions turn into simulated devices that behave as described. The
 * first test builds a description by hand and compares the converted fields; the others put
 * devices on a board and scan them through a TAP driver, or read packages from a file. Tests that
 * need the vendor files skip when their folder is not there, so the parts made by hand carry the
 * checks that run everywhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/bsdl/bsdl.h"
#include "engine/bsdl/bsdl_reader.h"
#include "sim/board/bsdl_device.h"
#include "sim/board/sim_board.h"
#include "support/paths.h"
#include "tap_driver.h"

namespace {

TEST(BsdlDevice, TakesCellsPinsAndCaptureFromTheCompiledDescription) {
    CBSDL bsdl;
    bsdl.entityName = "PART";
    bsdl.instructionLength = 4;
    bsdl.capturePresent = true;
    bsdl.captureValue = 0xF;  // "XX01" compiles to value 1111, mask 0011
    bsdl.captureMask = 0x3;
    bsdl.idcode = 0x0123A001u;
    // Sixteen zeros, eight X and eight ones: the X count as 0, which gives the 0xFF expected
    // below.
    bsdl.usercodeText = "\"0000000000000000\" & \"XXXXXXXX11111111\"";
    auto& instructions = bsdl.AllocateInstructionTable();
    instructions.push_back({"EXTEST", {0x0}, "BOUNDARY", ""});
    instructions.push_back({"PRIV", {}, "", ""});
    instructions.push_back({"BYPASS", {0xF, 0xE}, "BYPASS", ""});
    bsdl.boundaryLength = 3;
    auto& cells = bsdl.AllocateBoundaryRegister();
    // The cells go in from number 2 down to 0 but are expected in order of their numbers, so the
    // clock cell comes first in the result.
    cells.push_back({2, "BC_1", "*", kCellControl, kSafe0, kNoCell, 0, kDisableNone});
    cells.push_back({1, "BC_7", "D(1)", kCellBidir, kSafeX, 2, 0, kDisablePull1});
    cells.push_back({0, "BC_1", "CLK", kCellClock, kSafeX, kNoCell, 0, kDisableNone});
    auto& pins = bsdl.AllocatePinMap();
    pins.packageName = "QFN8";
    pins.push_back({"CLK", "3"});
    pins.push_back({"D(1)", "7"});

    const SimDeviceDescription d = DescriptionFromBsdl(bsdl);
    EXPECT_EQ(CheckDescription(d), "");
    EXPECT_EQ(d.irCapture, 1u);
    // PRIV has no opcode and is left out, which makes BYPASS the second instruction. Of its two
    // opcodes the first, 0xF, is taken.
    ASSERT_EQ(d.instructions.size(), 2u);
    EXPECT_EQ(d.instructions[1].opcode, 0xFu);
    EXPECT_EQ(d.idcode, 0x0123A001u);
    EXPECT_EQ(d.usercode, 0xFFu);
    ASSERT_EQ(d.cells.size(), 3u);
    EXPECT_EQ(d.cells[0].function, SimCellFunction::Clock);
    EXPECT_EQ(d.cells[1].function, SimCellFunction::Bidir);
    EXPECT_EQ(d.cells[1].control, 2);
    EXPECT_EQ(d.cells[1].disableResult, SimDisableResult::Pull1);
    // The port name "*" stands for no port and becomes an empty text.
    EXPECT_EQ(d.cells[2].port, "");
    EXPECT_EQ(d.cells[2].safe, 0);
    // The control cell adds no port, so three cells give two. Each pin is looked up by port name:
    // D(1) gets pin 7 although the pin map lists CLK first.
    ASSERT_EQ(d.ports.size(), 2u);
    EXPECT_EQ(d.ports[0].name, "D(1)");
    EXPECT_EQ(d.ports[0].pin, "7");
}

TEST(BsdlDevice, NamesTheMissingPackage) {
    const auto demo = DemoDir() / "kbuf8.bsd";
    SimDeviceDescription d;
    std::string error;
    // An empty package name leaves the choice to the file; a name the file lacks is an error that
    // lists the packages it has.
    EXPECT_TRUE(ReadBsdlDevice(demo, "", d, error)) << error;
    EXPECT_FALSE(ReadBsdlDevice(demo, "DIP20", d, error));
    EXPECT_NE(error.find(": no package DIP20; it has: SO24"), std::string::npos) << error;
}

// Under SAMPLE: the 3-state drivers (cells with a control cell) and those of them whose control
// cell captured another value than their disable value.
struct SampledDrivers {
    int driving = 0;
    int threeState = 0;
};

// Puts the device alone on a board, loads SAMPLE and reads the whole boundary register in one
// scan. Bit i of the result is what cell i captured, so a cell's control number can be used
// directly as an index.
SampledDrivers SampleDrivers(const SimDeviceDescription& d) {
    CSimBoard board;
    board.AddDevice("U1", d);
    TapDriver tap(board);
    tap.Reset();
    const auto sample = std::find_if(d.instructions.begin(), d.instructions.end(),
                                     [](const SimInstruction& i) { return i.name == "SAMPLE"; });
    // An ASSERT cannot be used in a function that returns a value, so the failure is noted here
    // and the function leaves by hand below.
    EXPECT_NE(sample, d.instructions.end());
    if (sample == d.instructions.end())
        return {};
    tap.ScanIr(TapDriver::FromValue(sample->opcode, static_cast<std::size_t>(d.irLength)));
    const TapDriver::Bits dr = tap.ScanDr(TapDriver::Zeros(d.cells.size()));
    SampledDrivers result;
    for (const SimCell& cell : d.cells) {
        // A negative control number means that the cell has no control cell and is no 3-state
        // driver.
        if (cell.control < 0)
            continue;
        ++result.threeState;
        // A driver is off when its control cell holds the disable value. With disable value 1, a
        // captured 0 counts as driving.
        if (dr[static_cast<std::size_t>(cell.control)] != (cell.disableValue != 0))
            ++result.driving;
    }
    return result;
}

TEST(BsdlDevice, SampleShowsThreeStateAndBidirectionalPinsUndriven) {
    // The disable value is the controlled cells'; the control cell's own field stays 0. The
    // part's inout ports are an input cell and an output3 cell each.
    for (const int disable : {0, 1}) {
        SCOPED_TRACE(disable);
        CBSDL bsdl;
        bsdl.entityName = "PART";
        bsdl.instructionLength = 2;
        bsdl.AllocateInstructionTable().push_back({"SAMPLE", {0x1}, "BOUNDARY", ""});
        bsdl.instructions->push_back({"BYPASS", {0x3}, "BYPASS", ""});
        bsdl.boundaryLength = 3;
        auto& cells = bsdl.AllocateBoundaryRegister();
        cells.push_back({2, "BC_1", "*", kCellControl, kSafe0, kNoCell, 0, kDisableNone});
        cells.push_back({1, "BC_7", "D", kCellBidir, kSafeX, 2, disable, kDisableZ});
        cells.push_back({0, "BC_1", "Y", kCellOutput3, kSafeX, 2, disable, kDisableZ});
        const SampledDrivers sampled = SampleDrivers(DescriptionFromBsdl(bsdl));
        // Both cells name cell 2 as their control and each is counted, so one control cell gives
        // two drivers.
        EXPECT_EQ(sampled.threeState, 2);
        EXPECT_EQ(sampled.driving, 0);
    }
    const auto dir = VendorBsdlDir();
    // The hand-made part has been checked by now, so a missing vendor folder skips only the rest.
    if (!dir)
        GTEST_SKIP() << kNoVendorBsdl;
    SimDeviceDescription part;
    std::string error;
    ASSERT_TRUE(ReadBsdlDevice(*dir / "xc7s50_csga324.bsdl", "", part, error)) << error;
    const SampledDrivers sampled = SampleDrivers(part);
    // Keeps the check below from passing just because no 3-state cell was found.
    EXPECT_GT(sampled.threeState, 200);
    EXPECT_EQ(sampled.driving, 0);
}

// Every package of every vendor file the reader takes makes a device whose registers have the
// described lengths.
TEST(BsdlDevice, VendorFilesMakeWorkingDevices) {
    const auto dir = VendorBsdlDir();
    if (!dir)
        GTEST_SKIP() << kNoVendorBsdl;
    int devices = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*dir)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".bsd" && extension != ".bsdl" && extension != ".bsm")
            continue;
        CBSDLFile reader;
        CBSDLTable table;
        if (!reader.Read(entry.path(), table))
            continue;  // the reader's own tests judge these
        for (const CBSDL& bsdl : table) {
            SCOPED_TRACE(entry.path().filename().string() + " " + bsdl.packageName);
            CSimBoard board;
            ASSERT_NO_THROW(board.AddDevice("U1", DescriptionFromBsdl(bsdl)));
            TapDriver tap(board);
            tap.Reset();
            const std::size_t irLength = static_cast<std::size_t>(bsdl.instructionLength);
            TapDriver::Bits in(irLength + 8, false);
            // Eight zeros go in first and then a one for each instruction bit. The ones are what
            // stays in the register, and all ones is the BYPASS opcode.
            for (std::size_t i = 0; i < irLength; ++i) in[8 + i] = true;  // leaves BYPASS
            const TapDriver::Bits ir = tap.ScanIr(in);
            // The instruction register captures 01 in its lowest two bits, so the first bit out is
            // 1 and the second 0.
            EXPECT_TRUE(ir[0]);
            EXPECT_FALSE(ir[1]);
            // Behind the captured bits come the eight zeros sent in first; a register shorter than
            // described would let some of the ones through.
            EXPECT_EQ(std::count(ir.begin() + static_cast<long>(irLength), ir.end(), true), 0);
            // The first bit out is the captured one; the second is already the first bit sent in,
            // one clock later.
            EXPECT_EQ(tap.ScanDr({true, true})[1], true);  // a BYPASS register of one bit

            std::uint32_t sample = 0;
            // PRELOAD is looked up only when the description has no SAMPLE; either one selects the
            // boundary register.
            ASSERT_TRUE(bsdl.instructions->GetOpcode(sample, "SAMPLE") ||
                        bsdl.instructions->GetOpcode(sample, "PRELOAD"));
            tap.ScanIr(TapDriver::FromValue(sample, irLength));
            // What goes in comes out again after exactly the boundary length.
            const std::size_t length = static_cast<std::size_t>(bsdl.boundaryLength);
            // Twice the length: the first half of the output is what the cells captured, the
            // second half is the first half of the input coming back.
            TapDriver::Bits in2(2 * length);
            std::uint32_t seed = 12345;
            for (auto&& bit : in2) {
                seed = seed * 1103515245u + 12345u;
                // Takes bit 16 because the low bits of such a generator repeat after a few steps,
                // and a short pattern could match at a wrong length.
                bit = (seed >> 16) & 1u;
            }
            const TapDriver::Bits dr = tap.ScanDr(in2);
            EXPECT_TRUE(std::equal(dr.begin() + static_cast<long>(length), dr.end(), in2.begin()));
            ++devices;
        }
    }
    // A folder with no readable file would otherwise pass without testing a single device.
    EXPECT_GT(devices, 0);
}

}  // namespace
