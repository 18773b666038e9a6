/*
 * Checks how a device turns its BSDL description into what a scan needs: opcodes, groups of ports
 * on one control cell, and cell positions within the whole chain. The tests attach a small
 * handmade description to a device, or fill a device table, and then query it. Offsets are derived
 * data, so the table's lengths and attached descriptions are set before they are assigned. The
 * last tests cover the chain record and its copy to and from the project's device.
 */
#include <gtest/gtest.h>

#include "engine/jtag/jtag_device.h"
#include "model/device.h"

namespace {

// An argument of kNoCell marks a cell the port lacks. The pin name is derived from the port name,
// so the two differ and cannot be mixed up unnoticed.
CPortCellmap Map(const std::string& port, int type, int control, int input, int output,
                 int observe = kNoCell) {
    CPortCellmap m;
    m.portName = port;
    m.pinName = "p_" + port;
    m.portType = type;
    m.controlCell = control;
    m.inputCell = input;
    m.outputCell = output;
    m.observeOnlyCell = observe;
    return m;
}

// The instruction table has no PRELOAD on purpose, which lets the fallback to SAMPLE be tested.
// EXTEST stays first because one test removes it by position.
std::unique_ptr<CBSDL> Description(std::vector<CPortCellmap> maps, int boundaryLength = 16) {
    auto bsdl = std::make_unique<CBSDL>();
    bsdl->instructionLength = 4;
    bsdl->boundaryLength = boundaryLength;
    CInstructionTable& ins = bsdl->AllocateInstructionTable();
    ins.push_back({"EXTEST", {0x0}, "", ""});
    ins.push_back({"SAMPLE", {0x1}, "", ""});
    ins.push_back({"BYPASS", {0xF}, "", ""});
    CPortCellmapTable& table = bsdl->AllocatePortCellmapTable();
    for (auto& m : maps) table.push_back(std::move(m));
    return bsdl;
}

TEST(JTAGDevice, ControlCellLinksGroupOnlyPortsSharingOneCell) {
    CJTAGDevice device;
    device.AttachDescription(Description(
        {Map("A", kPortOutput3, 0, kNoCell, 1), Map("B", kPortOutput3, 5, kNoCell, 6),
         Map("C", kPortOutput3, 0, kNoCell, 2), Map("D", kPortInput, kNoCell, 7, kNoCell),
         Map("E", kPortOutput3, 0, kNoCell, 3)}));
    // Links are built from the attached description, so this call follows AttachDescription. Ports
    // A, C and E share cell 0 and keep their table order within the link.
    device.BuildControlCellLinks();
    const CControlCellLinkTable& links = device.GetControlCellLinks();
    ASSERT_EQ(links.size(), 1u) << "cell 5 drives a single port: no link";
    EXPECT_EQ(links[0].controlCell, 0);
    ASSERT_EQ(links[0].size(), 3u);
    EXPECT_EQ(links[0][0].portName, "A");
    EXPECT_EQ(links[0][1].portName, "C");
    EXPECT_EQ(links[0][2].portName, "E");
}

TEST(JTAGDevice, DistinctControlCellsGiveNoLinks) {
    CJTAGDevice device;
    device.AttachDescription(Description(
        {Map("A", kPortOutput3, 0, kNoCell, 1), Map("B", kPortOutput3, 2, kNoCell, 3)}));
    device.BuildControlCellLinks();
    EXPECT_TRUE(device.GetControlCellLinks().empty());
}

TEST(JTAGDevice, PreloadFallsBackToSampleInAnyCaseAndExtestDoesNot) {
    CJTAGDevice device;
    auto bsdl = Description({});
    bsdl->instructions->erase(bsdl->instructions->begin());  // no EXTEST
    device.AttachDescription(std::move(bsdl));
    std::uint32_t opcode = 99;
    for (const char* name : {"PRELOAD", "preload", "PreLoad"}) {
        SCOPED_TRACE(name);
        // The value is reset for each spelling, so an opcode left by the previous lookup cannot
        // pass for a new result.
        opcode = 99;
        EXPECT_TRUE(device.FindInstruction(name, opcode));
        EXPECT_EQ(opcode, 1u);
    }
    EXPECT_FALSE(device.FindInstruction("EXTEST", opcode));
    EXPECT_FALSE(CJTAGDevice().FindInstruction("SAMPLE", opcode)) << "no description";
}

TEST(JTAGDevice, PortCellsTakeTheObserveOnlyCellAsInputAndMoveIntoTheChain) {
    CJTAGDevice device;
    device.AttachDescription(Description({Map("IO", kPortBidir, 4, 2, 3, 9)}));
    // With the device starting at chain bit 100, output cell 3 becomes 103 and control cell 4
    // becomes 104. Observe-only cell 9 replaces input cell 2 and becomes 109, after which the
    // observe-only field is cleared.
    device.m_drOffset = 100;
    CPortCellmap cells;
    ASSERT_TRUE(device.GetPortCells("IO", cells));
    EXPECT_EQ(cells.inputCell, 109);
    EXPECT_EQ(cells.observeOnlyCell, kNoCell);
    EXPECT_EQ(cells.outputCell, 103);
    EXPECT_EQ(cells.controlCell, 104);
    EXPECT_FALSE(device.GetPortCells("io", cells)) << "port names compare exactly";
}

TEST(JTAGDevice, PortCellsOutsideTheBoundaryRegisterFailThePort) {
    CJTAGDevice device;
    // A register of 16 cells has the indices 0 to 15, so A's output cell 16 is one too far. B's
    // negative input cell must fail the port as well, not be taken for an absent cell.
    device.AttachDescription(Description(
        {Map("A", kPortOutput3, 0, kNoCell, 16), Map("B", kPortInput, kNoCell, -7, kNoCell)}, 16));
    CPortCellmap cells;
    EXPECT_FALSE(device.GetPortCells("A", cells));
    EXPECT_FALSE(device.GetPortCells("B", cells));
}

// The IR offsets add up the lengths 4, 5 and 8, giving 0, 4 and 9 with a total of 17. For data the
// first device counts its 20 boundary cells, while the bypassed and the undescribed one count a
// bit each: 20 + 1 + 1 = 22.
TEST(JTAGDeviceTable, BypassedOrUndescribedDevicesCountOneDataBit) {
    CJTAGDeviceTable table;
    table.resize(3);
    table[0].AttachDescription(Description({}, 20));
    table[0].m_irLength = 4;
    table[1].AttachDescription(Description({}, 30));
    table[1].m_bypass = true;
    table[1].m_irLength = 5;
    table[2].m_irLength = 8;
    table.AssignIROffsets();
    table.AssignDROffsets();
    EXPECT_EQ(table.GetTotalIRLength(), 17);
    EXPECT_EQ(table.GetTotalDRLength(), 22);
    EXPECT_EQ(table[1].m_irOffset, 4);
    EXPECT_EQ(table[2].m_irOffset, 9);
    EXPECT_EQ(table[1].m_drOffset, 20);
    EXPECT_EQ(table[2].m_drOffset, 21);
}

// Related fields get different values, such as IR lengths 6 and 5 and two IDCODEs that differ in
// the top digit, so a copy that swaps them fails.
TEST(IDevice, RoundTripThroughTheProjectDeviceKeepsEveryFieldButTheChainIndex) {
    CIDevice record;
    record.m_chainIndex = 7;
    record.m_deviceName = "CHIP";
    record.m_packageName = "BGA";
    record.m_consistencyPassed = true;
    record.m_bypass = true;
    record.m_bypassChangeable = false;
    record.m_ignoreIDCode = true;
    record.m_irLength = 6;
    record.m_bsdlIRLength = 5;
    record.m_brLength = 99;
    record.m_idcodeRead = 0x1234567F;
    record.m_bsdlIDCode = 0x0234567F;
    record.m_bsdlFileName = "chip.cbs";
    record.m_complianceText = "[Compliance Pattern]\r\nX";
    record.m_bsdlIDCodeText = "X234567F";
    CDevice device("Unknown");
    device.SetChainIndex(2);
    SetFromIDevice(device, record);
    EXPECT_EQ(device.GetChainIndex(), 2);
    CIDevice back;
    back.SetFromDevice(device);
    // The project's device keeps its own index 2 instead of taking 7 from the record, so the
    // expected record is adjusted before the comparison.
    record.m_chainIndex = 2;
    EXPECT_EQ(back, record);
}

TEST(IDevice, UnknownIsRecognisedInAnyLetterCase) {
    EXPECT_TRUE(IsUnknownName("Unknown"));
    EXPECT_TRUE(IsUnknownName("unknown"));
    EXPECT_TRUE(IsUnknownName("UNKNOWN"));
    // The whole name has to match; a file name that merely begins with the word is a real name.
    EXPECT_FALSE(IsUnknownName("unknown.cbs"));
    const CIDevice fresh;
    EXPECT_EQ(fresh.m_deviceName, "Unknown");
    EXPECT_EQ(fresh.m_bsdlFileName, "Unknown");
}

}  // namespace
