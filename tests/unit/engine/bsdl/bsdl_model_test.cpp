/*
 * Checks the in-memory device description without reading any file: each test fills a small table
 * or a whole CBSDL by hand and queries it. The lookup tests fix where letter case counts and what
 * a miss gives, -1 from index lookups and false from the others. The remaining tests fix which
 * state survives a clear or a copy, and how marks set by MarkPort decide what FindPartlyMarkedLink
 * reports. No state is shared between tests, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "engine/bsdl/bsdl.h"

namespace {

struct IdcodeTextCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::uint32_t idcode;
    std::uint32_t mask;
    const char* text;
};

class IdcodeText : public testing::TestWithParam<IdcodeTextCase> {};

// Only the top hex digit depends on the mask. With 0x0FFFFFFF no version bit is cared for, so
// 0x5BA00477 prints as XBA00477; a single care bit, as in 0x1FFFFFFF, is enough to print the digit
// itself.
TEST_P(IdcodeText, FollowsVersionCareBits) {
    CBSDL b;
    b.idcode = GetParam().idcode;
    b.idcodeMask = GetParam().mask;
    EXPECT_EQ(b.GetIDCODEText(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdcodeText,
    testing::Values(IdcodeTextCase{"ZeroIsEmptyWhateverTheMask", 0, 0xFFFFFFFF, ""},
                    IdcodeTextCase{"VersionDontCare", 0x0362D093, 0x0FFFFFFF, "X362D093"},
                    IdcodeTextCase{"VersionDontCareHidesVersionBits", 0x5BA00477, 0x0FFFFFFF,
                                   "XBA00477"},
                    IdcodeTextCase{"OneVersionCareBit", 0x1BA00477, 0x1FFFFFFF, "1BA00477"},
                    IdcodeTextCase{"FullMaskUpperCase", 0xABCDEF01, 0xFFFFFFFF, "ABCDEF01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstructionTable, LookupIgnoresCaseAndGivesFirstOpcode) {
    CInstructionTable t;
    t.push_back({"extest", {0b0000}, "", ""});
    t.push_back({"BYPASS", {0b1111, 0b1110}, "", ""});
    t.push_back({"EMPTY", {}, "", ""});
    // Starts at a value no entry holds, so the 0 expected for EXTEST proves that the lookup wrote
    // it.
    std::uint32_t op = 99;
    EXPECT_TRUE(t.GetOpcode(op, "EXTEST"));
    EXPECT_EQ(op, 0u);
    EXPECT_TRUE(t.GetOpcode(op, "bypass"));
    EXPECT_EQ(op, 0b1111u);
    EXPECT_EQ(t.IndexOf("Bypass"), 1);
    // The name is in the table, but an entry without opcodes has nothing to give, so this fails
    // like an unknown name.
    EXPECT_FALSE(t.GetOpcode(op, "EMPTY"));
    EXPECT_FALSE(t.GetOpcode(op, "SAMPLE"));
    EXPECT_EQ(t.IndexOf("SAMPLE"), -1);
}

TEST(PortLookups, CellmapCaseCountsPinMapIgnoresCase) {
    CPortCellmapTable maps;
    maps.push_back({"D(1)", "A3", kNoCell, kNoCell, kNoCell, kNoCell, 0, kPortInput, 0});
    CPortCellmap entry;
    EXPECT_TRUE(maps.FindByPort(entry, "D(1)"));
    EXPECT_EQ(entry.pinName, "A3");
    EXPECT_FALSE(maps.FindByPort(entry, "d(1)"));

    CPinInfoTable pins;
    pins.push_back({"D(1)", "A3"});
    CPinInfo pin;
    EXPECT_EQ(pins.FindByPort(pin, "d(1)"), 0);
    EXPECT_EQ(pin.pinName, "A3");
    EXPECT_EQ(pins.FindByPort(pin, "D(2)"), -1);

    CPortInfoTable ports;
    ports.push_back({"CLK", kDirIn, "CLK"});
    ports.push_back({"D(0)", kDirInout, "D"});
    // The match is on the third field, the name without an index, and ignores case. The indexed
    // "D(0)" is therefore not found.
    EXPECT_EQ(ports.FindByName("d"), 1);
    EXPECT_EQ(ports.FindByName("D(0)"), -1);
}

TEST(BoundaryRegister, FindCellByPortVisitsEveryCellOfAPortInOrder) {
    CBoundaryRegister reg;
    for (int i = 0; i < 6; ++i) {
        CCell c;
        c.cellNumber = i;
        c.portName = (i % 2 == 0) ? "PA0" : "*";
        reg.push_back(c);
    }
    std::vector<int> found;
    CCell cell;
    // Each search resumes one past the last hit. After cell 4 it starts at 5, finds only "*" and
    // returns -1, which ends the loop.
    for (int i = reg.FindCellByPort(0, cell, "pa0"); i >= 0;
         i = reg.FindCellByPort(i + 1, cell, "pa0")) {
        found.push_back(cell.cellNumber);
    }
    EXPECT_EQ(found, (std::vector<int>{0, 2, 4}));
    // A start at or past the end is a plain miss, so callers may pass i + 1 without a bounds
    // check.
    EXPECT_EQ(reg.FindCellByPort(6, cell, "PA0"), -1);
    EXPECT_EQ(reg.FindCellByPort(100, cell, "PA0"), -1);
}

TEST(PortCellmap, ClearKeepsDisableResult) {
    CPortCellmap m{"P", "1", 3, 4, 5, 6, 1, kPortBidir3, kDisableWeak1};
    m.Clear();
    // A default map differs from the cleared one in disableResult alone, so that field is set by
    // hand before comparing.
    CPortCellmap expected;
    expected.disableResult = kDisableWeak1;
    EXPECT_EQ(m, expected);
}

TEST(OutputPortCellmap, SetPortCellmapKeepsDriveValues) {
    COutputPortCellmap out;
    out.outputValue = 1;
    out.controlValue = 0;
    out.deviceIndex = 2;
    CPortCellmap map;
    map.portName = "Q";
    map.outputCell = 7;
    // Replaces the mapping part only; the values to drive and the device index belong to the
    // derived object and stay.
    out.SetPortCellmap(map);
    EXPECT_EQ(out.portName, "Q");
    EXPECT_EQ(out.outputCell, 7);
    EXPECT_EQ(out.outputValue, 1);
    EXPECT_EQ(out.controlValue, 0);
    EXPECT_EQ(out.deviceIndex, 2);

    COutputPortCellmapTable t;
    t.push_back(out);
    EXPECT_EQ(t.FindByPort(2, "Q"), 0);
    EXPECT_EQ(t.FindByPort(1, "Q"), -1);
    EXPECT_EQ(t.FindByPort(2, "q"), -1);
}

// Builds a link whose ports all start unmarked.
CControlCellLink Link(std::int32_t cell, std::vector<const char*> ports) {
    CControlCellLink link;
    link.controlCell = cell;
    for (const char* p : ports) link.push_back({p, false});
    return link;
}

TEST(ControlCellLinks, ReportOnlyTouchedLinksWithUnmarkedPorts) {
    CControlCellLinkTable t;
    t.push_back(Link(10, {"A", "B"}));       // untouched
    t.push_back(Link(20, {"C"}));            // touched, all marked
    t.push_back(Link(30, {"D", "E", "F"}));  // touched, partly marked
    t.MarkPort(20, 0, "C");
    t.MarkPort(30, 0, "E");
    t.MarkPort(99, 0, "A");  // no such link: nothing happens

    std::int32_t cell = 0, device = -1;
    std::string marked, unmarked;
    // Link 10 is skipped because no mark reached it, link 20 because nothing in it is left
    // unmarked. The names come back in link order, joined by ", ".
    ASSERT_TRUE(t.FindPartlyMarkedLink(cell, device, marked, unmarked));
    EXPECT_EQ(cell, 30);
    EXPECT_EQ(device, 0);
    EXPECT_EQ(marked, "E");
    EXPECT_EQ(unmarked, "D, F");

    t.MarkPort(30, 0, "D");
    t.MarkPort(30, 0, "F");
    // With D and F marked as well, link 30 is complete. A failed search also empties both strings,
    // so the earlier "E" and "D, F" do not linger.
    EXPECT_FALSE(t.FindPartlyMarkedLink(cell, device, marked, unmarked));
    EXPECT_TRUE(marked.empty());
    EXPECT_TRUE(unmarked.empty());
}

TEST(ControlCellLinks, CopyKeepsMarksButNotTouched) {
    CControlCellLinkTable t;
    t.push_back(Link(5, {"A", "B"}));
    t.MarkPort(5, 0, "A");
    CControlCellLinkTable copy;
    copy.Copy(t);
    ASSERT_EQ(copy.size(), 1u);
    // The source link was touched by MarkPort, yet the copy starts untouched while its marks carry
    // over.
    EXPECT_FALSE(copy[0].touched);
    EXPECT_TRUE(copy[0][0].mark);
    EXPECT_FALSE(copy[0][1].mark);
    EXPECT_EQ(copy[0].controlCell, 5);
}

TEST(CopyFrom, CopiesPresentTablesAndLeavesAbsentOnes) {
    CBSDL source;
    source.entityName = "DEV";
    source.AllocateInstructionTable().push_back({"BYPASS", {1}, "", ""});
    source.AllocatePinMap().packageName = "PKG";
    source.pinMap->push_back({"A", "1"});

    CBSDL copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy, source);
    EXPECT_FALSE(copy.boundaryRegister.has_value());

    // The source has no boundary register, so the target's own one-cell register must survive
    // while the pin map is taken over.
    CBSDL keeps;
    keeps.AllocateBoundaryRegister().push_back(CCell{});
    keeps.CopyFrom(source);
    ASSERT_TRUE(keeps.boundaryRegister.has_value());
    EXPECT_EQ(keeps.boundaryRegister->size(), 1u);
    EXPECT_EQ(keeps.pinMap->packageName, "PKG");
}

TEST(Idcode, FieldsFollowTheStandard) {
    CIDCODE id{0x4BA00477};
    EXPECT_EQ(id.Version(), 4u);
    EXPECT_EQ(id.PartNumber(), 0xBA00u);
    // The low bit is not part of the field: 0x477 shifted right by one is 0x23B.
    EXPECT_EQ(id.Manufacturer(), 0x23Bu);
}

}  // namespace
