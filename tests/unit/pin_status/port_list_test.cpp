/*
 * Tests the port list on its own: its ports, the pin and group rows that refer to ports by index,
 * and the stored record. The rule behind most tests is that a row's index must fit the port list,
 * so removing a port, or failing to find one on the board while loading, drops the rows using it
 * and renumbers the others. The record tests write the expected bytes by hand and compare them
 * with what is stored, or load them against the test board.
 */
#include <gtest/gtest.h>

#include "base/archive.h"
#include "pin_status/port_list.h"
#include "unit/model/record_bytes.h"
#include "unit/pin_status/test_board.h"

namespace {

// A negative row turns into a huge index and at() throws, and a row of the other kind makes the
// cast throw. A wrong row thus fails the test instead of giving a wrong value.
const CPin& PinAt(const CPortList& list, int row) {
    return dynamic_cast<const CPin&>(*list.GetSignals().at(static_cast<std::size_t>(row)));
}
const CGroup& GroupAt(const CPortList& list, int row) {
    return dynamic_cast<const CGroup&>(*list.GetSignals().at(static_cast<std::size_t>(row)));
}

// An archive made without bytes is written to, one made from bytes is read. Storing needs no
// board, so null is passed; loading needs one to find the ports.
std::vector<std::uint8_t> Store(CPortList& list) {
    Archive out;
    list.Serialize(out, nullptr);
    return out.Bytes();
}

class PortListTest : public testing::Test {
protected:
    TestBoard t;
    CPortList list{"list 1"};
};

TEST_F(PortListTest, AddPortsAddsEachPortOnceWithOnePinRow) {
    // The second A0 in this call and the D0 in the next are dropped, which leaves A0 at index 0
    // and D0 at 1.
    list.AddPorts({t.a0, t.d0, t.a0});
    list.AddPorts({t.d0});
    EXPECT_EQ(list.GetPortCount(), 2);
    EXPECT_EQ(RowNames(list.GetSignals()), (std::vector<std::string>{"U1.A0", "Dev1.D0"}));
    EXPECT_EQ(PinAt(list, 1).GetPortIndex(), 1);
    EXPECT_EQ(list.IndexOfPort(t.d0.get()), 1);
    EXPECT_EQ(list.IndexOfPort(t.d1.get()), 2) << "absent: the port count";
    // Covers the index below the range, the port count itself and one beyond it. Since IndexOfPort
    // gives the count for an absent port, its result can be passed on and yields null.
    for (int index : {-1, 2, 3}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list.GetPortByIndex(index), nullptr);
    }
}

TEST_F(PortListTest, PositionsWalkThePortsBothWays) {
    list.AddPorts({t.a0, t.a1, t.d0});
    std::vector<CPort*> forward, backward;
    // GetNextPort returns the port at pos and moves pos on, to kNoPosition after the last one, so
    // the loop has no step of its own. GetPrevPort does the same downwards.
    for (auto pos = list.GetFirstPortPosition(); pos != CPortList::kNoPosition;)
        forward.push_back(list.GetNextPort(pos).get());
    for (CPortList::Position pos = 2; pos != CPortList::kNoPosition;)
        backward.push_back(list.GetPrevPort(pos).get());
    EXPECT_EQ(forward, (std::vector<CPort*>{t.a0.get(), t.a1.get(), t.d0.get()}));
    EXPECT_EQ(backward, (std::vector<CPort*>{t.d0.get(), t.a1.get(), t.a0.get()}));
    std::shared_ptr<CPort> found;
    CPortList::Position pos = CPortList::kNoPosition;
    EXPECT_TRUE(list.FindPort(t.a1.get(), &found, &pos));
    EXPECT_EQ(found, t.a1);
    EXPECT_EQ(pos, 1);
    EXPECT_FALSE(list.FindPort(t.d1.get()));
    // An empty list starts at kNoPosition, so the loops above would not run at all.
    EXPECT_EQ(CPortList("empty").GetFirstPortPosition(), CPortList::kNoPosition);
}

TEST_F(PortListTest, MovesStayInsideTheRows) {
    struct Case {
        const char* name;
        bool up;
        int row;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"first up", true, 0, {"U1.A0", "U1.A1", "Dev1.D0"}},
        {"second up", true, 1, {"U1.A1", "U1.A0", "Dev1.D0"}},
        {"outside up", true, 3, {"U1.A0", "U1.A1", "Dev1.D0"}},
        {"last down", false, 2, {"U1.A0", "U1.A1", "Dev1.D0"}},
        {"first down", false, 0, {"U1.A1", "U1.A0", "Dev1.D0"}},
        {"negative down", false, -1, {"U1.A0", "U1.A1", "Dev1.D0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each case, as a move would otherwise change the order the next case
        // starts from.
        CPortList l("l");
        l.AddPorts({t.a0, t.a1, t.d0});
        c.up ? l.MoveSignalUp(c.row) : l.MoveSignalDown(c.row);
        EXPECT_EQ(RowNames(l.GetSignals()), c.rows);
    }
}

// Two groups are equal if the name matches, case included, and the members match in order; the
// notation does not count. Two pin rows and the three accepted groups make five rows.
TEST_F(PortListTest, GroupsAreNamedByPortNameAndAddedOncePerNameAndMembers) {
    list.AddPorts({t.a0, t.d0});
    EXPECT_TRUE(list.AddGroup("G", {t.a0, t.d0}, kGroupHex));
    EXPECT_FALSE(list.AddGroup("G", {t.a0, t.d0}, kGroupBinary)) << "same name and members";
    EXPECT_TRUE(list.AddGroup("G", {t.d0, t.a0}, kGroupHex)) << "other order";
    EXPECT_TRUE(list.AddGroup("g", {t.a0, t.d0}, kGroupHex)) << "name compared with case";
    EXPECT_FALSE(list.AddGroup("H", {t.a0, t.d1}, kGroupHex)) << "member not in the list";
    ASSERT_EQ(list.GetSignalCount(), 5);
    std::vector<std::string> members;
    // A new group names its members by port name alone, while a pin row carries the device in
    // front.
    for (const CPin& pin : GroupAt(list, 2).GetPins()) members.push_back(pin.GetName());
    EXPECT_EQ(members, (std::vector<std::string>{"A0", "D0"}));

    t.u1->SetReferenceName("CPU");
    // Renames the signals of this one device. A0 becomes "CPU.A0" in the pin row and also inside
    // the group, whose own name stays; D0 belongs to the other device and keeps its names.
    list.RefreshSignalNames(t.u1.get());
    members.clear();
    for (const CPin& pin : GroupAt(list, 2).GetPins()) members.push_back(pin.GetName());
    EXPECT_EQ(members, (std::vector<std::string>{"CPU.A0", "D0"}));
    EXPECT_EQ(GroupAt(list, 2).GetName(), "G");
    EXPECT_EQ(PinAt(list, 0).GetName(), "CPU.A0");
    EXPECT_EQ(PinAt(list, 1).GetName(), "Dev1.D0");
}

TEST_F(PortListTest, GroupOfMoreThanSixtyFourMembersIsKept) {
    auto device = t.board.AddNewDevice("WIDE");
    device->SetChainIndex(2);
    PortPtrList ports;
    // One more than the bits of a 64-bit value. The 65 pin rows take 0 to 64, so the group is row
    // 65.
    for (int i = 0; i < 65; ++i)
        ports.push_back(AddTestPort(device, std::to_string(i), "P" + std::to_string(i)));
    list.AddPorts(ports);
    ASSERT_TRUE(list.AddGroup("W", ports, kGroupHex));
    EXPECT_EQ(GroupAt(list, 65).GetPins().size(), 65u);
}

TEST_F(PortListTest, GroupFormatChangesOnlyGroupRows) {
    list.AddPorts({t.a0});
    list.AddGroup("G", {t.a0}, kGroupHex);
    // Puts the group at row 0 and the pin at row 1. The calls on row 1, a pin, and row 2, past the
    // end, must do nothing.
    list.MoveSignalUp(1);
    list.SetGroupFormat(0, kGroupBinary);
    list.SetGroupFormat(1, kGroupBinary);
    list.SetGroupFormat(2, kGroupBinary);
    EXPECT_EQ(GroupAt(list, 0).GetFormat(), kGroupBinary);
}

TEST_F(PortListTest, RemovingAPortRemovesItsPinsAndWholeGroupsAndRenumbers) {
    list.AddPorts({t.a0, t.a1});
    list.AddGroup("G", {t.a0, t.a1}, kGroupHex);
    list.MoveSignalUp(2);  // pin A0, group G, pin A1
    list.AddGroup("K", {t.a1}, kGroupHex);
    // Drops the pin row of A0 and all of G, leaving A1 and K. Both refer to A1, whose index falls
    // from 1 to 0 and must be corrected in the pin row and in the group member.
    list.RemovePort(t.a0.get());
    EXPECT_EQ(RowNames(list.GetSignals()), (std::vector<std::string>{"U1.A1", "K"}));
    EXPECT_EQ(PinAt(list, 0).GetPortIndex(), 0);
    EXPECT_EQ(GroupAt(list, 1).GetPins().front().GetPortIndex(), 0);
    EXPECT_EQ(list.GetPorts(), (PortPtrList{t.a1}));
    EXPECT_EQ(list.IndexOfPort(t.a1.get()), 0);
    EXPECT_EQ(list.IndexOfPort(t.a0.get()), 1) << "absent: the port count";

    // The list is given K and the pin row A1, and only K may go.
    list.RemoveGroups({list.GetSignals()[1], list.GetSignals()[0]});
    EXPECT_EQ(RowNames(list.GetSignals()), (std::vector<std::string>{"U1.A1"}))
        << "pins are not groups";
    // Empties the ports and rows but keeps the name.
    list.RemoveAll();
    EXPECT_EQ(list.GetSignalCount(), 0);
    EXPECT_EQ(list.GetPortCount(), 0);
    EXPECT_EQ(list.GetName(), "list 1");
}

// The record of a list with A0 (checked) and D0, their pin rows and a group over both.
RecordBytes GoldenRecord() {
    RecordBytes b;
    // The record version, the list name and the number of ports. Each port follows as device name,
    // chain number, pin name, port name and checked flag.
    b.I32(2).Wide("list 1").I32(2);
    b.Wide("CHIPA").I32(0).Wide("1").Wide("A0").Bool(true);
    b.Wide("CHIPB").I32(1).Wide("10").Wide("D0").Bool(false);
    b.I32(3);
    PinRow(b, "U1.A0", 0);
    PinRow(b, "Dev1.D0", 1);
    // The true flag starts a group row. The last number here is the member count, and each member
    // ends with its port's index in this list.
    b.Bool(true).I32(3).Wide("G").I32(0).I32(1).I32(2);
    b.I32(3).Wide("A0").I32(0).I32(1).I32(0);
    b.I32(3).Wide("D0").I32(0).I32(1).I32(1);
    b.I32(0);
    return b;
}

TEST_F(PortListTest, StoresTheCurrentRecordByteForByte) {
    list.AddPorts({t.a0, t.d0});
    list.AddGroup("G", {t.a0, t.d0}, kGroupBinary);
    t.a0->SetChecked(true);
    EXPECT_EQ(Store(list), GoldenRecord().Bytes());
}

TEST_F(PortListTest, LoadsInsideTheBoardAndStoresTheSameBytesAgain) {
    const auto golden = GoldenRecord().Bytes();
    Archive in(golden);
    // Starts with another name to show that the stored one replaces it.
    CPortList loaded("list 2");
    loaded.Serialize(in, &t.board);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(loaded.GetName(), "list 1");
    // Loading gives the board's own port objects, found by the stored names, not copies. That is
    // why the checked flag is then seen on t.a0.
    EXPECT_EQ(loaded.GetPorts(), (PortPtrList{t.a0, t.d0}));
    EXPECT_TRUE(t.a0->IsChecked());
    EXPECT_FALSE(t.d0->IsChecked());
    EXPECT_EQ(Store(loaded), golden);
}

TEST_F(PortListTest, ReadsOldVersions) {
    // Version 1: 8-bit strings in code page 932 ("リスト" and a port name "ポ").
    RecordBytes v1;
    v1.I32(1).Narrow("\x83\x8A\x83\x58\x83\x67").I32(1);
    v1.Narrow("CHIPB").I32(1).Narrow("11").Narrow("D1").Bool(true);
    v1.I32(1);
    PinRow(v1, "Dev1.D1", 0);
    // Version 0: no rows.
    RecordBytes v0;
    // The record ends after the ports, without a row count.
    v0.I32(0).Narrow("old").I32(1).Narrow("CHIPA").I32(0).Narrow("2").Narrow("A1").Bool(true);

    CPortList one("x");
    Archive in1(v1.Bytes());
    one.Serialize(in1, &t.board);
    EXPECT_TRUE(in1.AtEnd());
    EXPECT_EQ(one.GetName(), "リスト");
    EXPECT_EQ(one.GetPorts(), (PortPtrList{t.d1}));
    EXPECT_TRUE(t.d1->IsChecked());
    EXPECT_EQ(RowNames(one.GetSignals()), (std::vector<std::string>{"Dev1.D1"}));

    CPortList zero("x");
    Archive in0(v0.Bytes());
    zero.Serialize(in0, &t.board);
    EXPECT_TRUE(in0.AtEnd());
    EXPECT_EQ(zero.GetName(), "old");
    EXPECT_EQ(zero.GetPorts(), (PortPtrList{t.a1}));
    // No rows are made up for the loaded port: it is in the list, but nothing shows it.
    EXPECT_EQ(zero.GetSignalCount(), 0);
}

TEST_F(PortListTest, UnresolvedPortDropsTheRowsUsingItAndKeepsTheOthersOnTheirPorts) {
    // Stored ports A0, a port the board no longer has, D0; rows on each and a group over
    // the missing one and D0.
    RecordBytes b;
    b.I32(2).Wide("l").I32(3);
    b.Wide("CHIPA").I32(0).Wide("1").Wide("A0").Bool(false);
    b.Wide("CHIPA").I32(0).Wide("9").Wide("GONE").Bool(false);
    b.Wide("CHIPB").I32(1).Wide("10").Wide("D0").Bool(false);
    b.I32(4);
    PinRow(b, "U1.A0", 0);
    PinRow(b, "U1.GONE", 1);
    PinRow(b, "Dev1.D0", 2);
    b.Bool(true).I32(3).Wide("G").I32(0).I32(1).I32(2);
    b.I32(3).Wide("GONE").I32(0).I32(1).I32(1);
    b.I32(3).Wide("D0").I32(0).I32(1).I32(2);
    b.I32(1);
    Archive in(b.Bytes());
    // The stored indices 0, 1, 2 become 0, none, 1. The row on GONE and the group containing it
    // are dropped, and the row on D0 moves from index 2 to 1.
    list.Serialize(in, &t.board);
    EXPECT_EQ(list.GetPorts(), (PortPtrList{t.a0, t.d0}));
    EXPECT_EQ(RowNames(list.GetSignals()), (std::vector<std::string>{"U1.A0", "Dev1.D0"}));
    EXPECT_EQ(PinAt(list, 1).GetPortIndex(), 1);
    // Guards against a row that keeps its stored index and so ends up on no port or on another
    // one.
    EXPECT_EQ(list.GetPortByIndex(PinAt(list, 1).GetPortIndex()), t.d0);
}

TEST_F(PortListTest, DamagedRecordsFailWithArchiveErrorAndKeepWhatWasRead) {
    const auto golden = GoldenRecord().Bytes();
    // Cut inside the rows: the ports and the first row stay.
    const std::size_t cut = golden.size() - 40;
    CPortList cutList("x");
    Archive cutIn(std::vector<std::uint8_t>(golden.begin(), golden.begin() + cut));
    EXPECT_THROW(cutList.Serialize(cutIn, &t.board), ArchiveError);
    EXPECT_EQ(cutList.GetPortCount(), 2);
    // The cut falls into the group at the end. Both pin rows were complete by then and stay, while
    // the half-read group is not added.
    EXPECT_EQ(RowNames(cutList.GetSignals()), (std::vector<std::string>{"U1.A0", "Dev1.D0"}));

    RecordBytes huge;
    // Announces over two billion ports with three bytes behind it. The load must end in
    // ArchiveError when the data runs out, not in an attempt to make room for the announced count.
    huge.I32(2).Wide("l").I32(0x7FFFFFFF).Raw({1, 2, 3});
    CPortList hugeList("x");
    Archive hugeIn(huge.Bytes());
    EXPECT_THROW(hugeList.Serialize(hugeIn, &t.board), ArchiveError);

    // A group cut short inside its members.
    RecordBytes wide;
    wide.I32(2).Wide("l").I32(0).I32(1).Bool(true).I32(3).Wide("W").I32(0).I32(1).I32(65);
    // The group announces 65 members and only 64 follow, so reading fails on the last one and no
    // row is added.
    for (int i = 0; i < 64; ++i) wide.I32(3).Wide("P").I32(0).I32(1).I32(0);
    CPortList wideList("x");
    Archive wideIn(wide.Bytes());
    EXPECT_THROW(wideList.Serialize(wideIn, &t.board), ArchiveError);
    EXPECT_EQ(wideList.GetSignalCount(), 0);
}

}  // namespace
