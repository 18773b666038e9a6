/*
 * Checks the pattern behind a waveform window: its rows, the list of sampled ports, how often the
 * rows use each port, and the stored record. A port stays listed while a pin row or group member
 * uses it, and rows refer to ports by index, so each removal has to keep list, counts and indexes
 * in step. GoldenRecord spells out the current record by hand, and both storing and loading are
 * compared with it. Loading with a board finds the ports again, while loading with null keeps only
 * rows, counts and name.
 */
#include <gtest/gtest.h>

#include "base/archive.h"
#include "unit/model/record_bytes.h"
#include "unit/pin_status/test_board.h"
#include "waveform/wave_view_pattern.h"

namespace {

// Port index of a pin row, or of every member of a group row.
std::vector<int> Indexes(const CWaveViewPattern& p, int row) {
    // at() throws for a row outside the list, also for a negative one, which the cast turns into a
    // huge index.
    const CSignal& s = *p.GetSignals().at(static_cast<std::size_t>(row));
    if (const auto* pin = dynamic_cast<const CPin*>(&s))
        return {pin->GetPortIndex()};
    std::vector<int> out;
    // The cast to a reference throws if the row is neither pin nor group, so a new kind of row
    // fails here instead of giving an empty list.
    for (const CPin& m : dynamic_cast<const CGroup&>(s).GetPins()) out.push_back(m.GetPortIndex());
    return out;
}

std::vector<std::uint8_t> Store(CWaveViewPattern& p) {
    Archive out;
    p.Serialize(out, nullptr);
    return out.Bytes();
}

class WavePatternTest : public testing::Test {
protected:
    TestBoard t;
    CWaveViewPattern pattern{"wave 1"};
};

TEST_F(WavePatternTest, DefaultNameIsWave1) {
    // A version 1 record stores no name, so a pattern loaded from one keeps this default.
    EXPECT_EQ(CWaveViewPattern().GetName(), "wave1");
}

TEST_F(WavePatternTest, SamePortTwiceIsOnePortCountedTwiceUntilItsLastRowGoes) {
    pattern.AddPorts({t.a0, t.a1, t.a0});
    ASSERT_TRUE(pattern.AddGroup("G", {t.a1, t.a0}, kGroupBinary));
    EXPECT_EQ(RowNames(pattern.GetSignals()),
              (std::vector<std::string>{"U1.A0", "U1.A1", "U1.A0", "G"}));
    EXPECT_EQ(pattern.GetPorts(), (PortPtrList{t.a0, t.a1}));
    // A0 is used by rows 0 and 2 and by the group, A1 by row 1 and the group.
    EXPECT_EQ(pattern.GetUseCounts(), (std::vector<std::int32_t>{3, 2}));

    pattern.RemoveSignalAt(0);
    // The rows have moved up after the first removal, so index 1 is now the second A0 row, not A1.
    pattern.RemoveSignalAt(1);
    EXPECT_EQ(pattern.GetUseCounts(), (std::vector<std::int32_t>{1, 2}));
    pattern.RemoveSignalAt(1);  // the group: A0's last use goes, A1 moves to index 0
    EXPECT_EQ(pattern.GetPorts(), (PortPtrList{t.a1}));
    EXPECT_EQ(pattern.GetUseCounts(), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(Indexes(pattern, 0), (std::vector<int>{0}));
    // Indexes outside the rows are ignored, above the last as well as below zero.
    pattern.RemoveSignalAt(5);
    pattern.RemoveSignalAt(-1);
    EXPECT_EQ(pattern.GetSignals().size(), 1u);
}

TEST_F(WavePatternTest, RemovingAGroupReleasesItsMembersAndRenumbersLaterPorts) {
    pattern.AddPorts({t.a0});
    pattern.AddPorts({t.a1, t.d0});
    pattern.RemoveSignalAt(1);
    pattern.RemoveSignalAt(1);  // only A0 remains, then the group brings A1 and D0 back
    pattern.AddPorts({t.a1, t.d0, t.d1});
    ASSERT_TRUE(pattern.AddGroup("G", {t.a1, t.d0}, kGroupHex));
    pattern.RemoveSignalAt(1);
    pattern.RemoveSignalAt(1);  // A1 and D0 are used by the group alone
    // The rows are A0, D1 and G by now. Removing G drops the last use of A1 and D0, and D1 moves
    // from port index 3 to 1.
    pattern.RemoveSignalAt(2);  // the group
    EXPECT_EQ(pattern.GetPorts(), (PortPtrList{t.a0, t.d1}));
    EXPECT_EQ(Indexes(pattern, 1), (std::vector<int>{1}));
    EXPECT_FALSE(pattern.AddGroup("H", {t.a0, t.in0}, kGroupHex)) << "IN0 is not sampled";
    // The refused group counts nothing, not even A0, which is sampled and stands before the member
    // that is not.
    EXPECT_EQ(pattern.GetUseCounts(), (std::vector<std::int32_t>{1, 1}));
}

TEST_F(WavePatternTest, DeletingADeviceRemovesItsRowsAndWholeGroups) {
    pattern.AddPorts({t.d0, t.a0, t.d1});
    pattern.AddGroup("MIX", {t.a0, t.d1}, kGroupHex);
    pattern.AddPorts({t.a1});
    // MIX goes as a whole because its member D1 belongs to the device, although A0 does not. A1
    // moves from port index 3 to 1.
    pattern.RemoveSignalsOfDevice(t.dev1.get());
    EXPECT_EQ(RowNames(pattern.GetSignals()), (std::vector<std::string>{"U1.A0", "U1.A1"}));
    EXPECT_EQ(pattern.GetPorts(), (PortPtrList{t.a0, t.a1}));
    EXPECT_EQ(Indexes(pattern, 1), (std::vector<int>{1}));
}

TEST_F(WavePatternTest, RenamesFollowTheDeviceAndRowMovesStayInside) {
    pattern.AddPorts({t.a0, t.d0});
    pattern.AddGroup("G", {t.d0, t.a0}, kGroupHex);
    // Both halves of the name change, device and port, and a single refresh has to bring both into
    // the pin row and the group member.
    t.dev1->SetReferenceName("MEM");
    t.d0->Rename("DATA0");
    pattern.RefreshSignalNames(t.dev1.get());
    EXPECT_EQ(RowNames(pattern.GetSignals()),
              (std::vector<std::string>{"U1.A0", "MEM.DATA0", "G"}));
    const auto& members = dynamic_cast<const CGroup&>(*pattern.GetSignals()[2]).GetPins();
    EXPECT_EQ(members.front().GetName(), "MEM.DATA0");
    EXPECT_EQ(members.back().GetName(), "U1.A0");

    // Moving the first row up or the last row down changes nothing.
    pattern.MoveSignalUp(0);
    pattern.MoveSignalDown(2);
    EXPECT_EQ(RowNames(pattern.GetSignals()),
              (std::vector<std::string>{"U1.A0", "MEM.DATA0", "G"}));
    // The group moves from row 2 to row 1, so the format below reaches it there. Row 0 is a pin,
    // and setting a format on it has no effect.
    pattern.MoveSignalUp(2);
    pattern.SetGroupFormat(1, kGroupBinary);
    pattern.SetGroupFormat(0, kGroupBinary);
    EXPECT_EQ(dynamic_cast<const CGroup&>(*pattern.GetSignals()[1]).GetFormat(), kGroupBinary);
}

// Rows A0, group G (D0, A0, binary); ports A0 and D0 with counts 2 and 1; the name last.
RecordBytes GoldenRecord() {
    RecordBytes b;
    // The first number is the record's version, the second the count of rows.
    b.I32(3).I32(2);
    PinRow(b, "U1.A0", 0);
    b.Bool(true).I32(3).Wide("G").I32(0).I32(1).I32(2);
    // Members keep the group's own order, D0 before A0, while the number after each name is its
    // place in the port list below.
    PinRecord(b, "Dev1.D0", 1);
    PinRecord(b, "U1.A0", 0);
    b.I32(0);
    // Ports are stored by names and numbers instead of as objects, so that loading can look them
    // up on a board.
    b.I32(2).Wide("CHIPA").I32(0).Wide("1").Wide("A0").Wide("CHIPB").I32(1).Wide("10").Wide("D0");
    b.I32(2).I32(2).I32(1);
    b.Wide("wave 1");
    return b;
}

TEST_F(WavePatternTest, StoresTheCurrentRecordByteForByte) {
    pattern.AddPorts({t.a0, t.d0});
    pattern.AddGroup("G", {t.d0, t.a0}, kGroupBinary);
    pattern.RemoveSignalAt(1);
    EXPECT_EQ(Store(pattern), GoldenRecord().Bytes());
}

TEST_F(WavePatternTest, LoadsInsideTheBoardAndStoresTheSameBytesAgain) {
    const auto golden = GoldenRecord().Bytes();
    // The other name shows that loading replaces what the constructor set.
    CWaveViewPattern loaded("wave 7");
    Archive in(golden);
    loaded.Serialize(in, &t.board);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(loaded.GetName(), "wave 1");
    EXPECT_EQ(loaded.GetPorts(), (PortPtrList{t.a0, t.d0}));
    EXPECT_EQ(loaded.GetUseCounts(), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(Store(loaded), golden);
}

TEST_F(WavePatternTest, ViewerPatternKeepsRowsCountsAndNameWithoutPorts) {
    CWaveViewPattern viewer;
    Archive in(GoldenRecord().Bytes());
    viewer.Serialize(in, nullptr);
    EXPECT_TRUE(viewer.GetPorts().empty());
    EXPECT_EQ(viewer.GetUseCounts(), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(RowNames(viewer.GetSignals()), (std::vector<std::string>{"U1.A0", "G"}));
    // The indexes come from the record unchanged, although this pattern has no port list.
    EXPECT_EQ(Indexes(viewer, 1), (std::vector<int>{1, 0}));
    EXPECT_EQ(viewer.GetName(), "wave 1");
}

TEST_F(WavePatternTest, ReadsOldVersions) {
    // Version 1: 8-bit port strings, no name. Version 2: the name too, in code page 932.
    RecordBytes v1;
    v1.I32(1).I32(1);
    PinRow(v1, "Dev1.D1", 0);
    v1.I32(1).Narrow("CHIPB").I32(1).Narrow("11").Narrow("D1").I32(1).I32(1);
    // Version 2 differs from version 1 by the name at the end and by the version number, so the
    // copy needs only these two changes.
    RecordBytes v2 = v1;
    v2.Narrow("\x94\x67\x8C\x60");  // "波形"
    std::vector<std::uint8_t> v2Bytes = v2.Bytes();
    // The version is the first number and has its low byte first, so this one byte turns 1 into 2.
    v2Bytes[0] = 2;

    CWaveViewPattern one;
    Archive in1(v1.Bytes());
    one.Serialize(in1, &t.board);
    EXPECT_TRUE(in1.AtEnd());
    EXPECT_EQ(one.GetName(), "wave1");
    EXPECT_EQ(one.GetPorts(), (PortPtrList{t.d1}));

    CWaveViewPattern two;
    Archive in2(v2Bytes);
    two.Serialize(in2, &t.board);
    EXPECT_TRUE(in2.AtEnd());
    EXPECT_EQ(two.GetName(), "波形");
}

TEST_F(WavePatternTest, UnresolvedPortDropsItsRowsAndRecountsTheUsesOfTheOthers) {
    // Ports A0, a port the board lacks, D0; rows on A0, the missing one, D0 and a group over
    // the missing one and A0. Counts as stored: 2, 2, 1.
    RecordBytes b;
    b.I32(3).I32(4);
    PinRow(b, "U1.A0", 0);
    PinRow(b, "U1.GONE", 1);
    PinRow(b, "Dev1.D0", 2);
    b.Bool(true).I32(3).Wide("G").I32(0).I32(1).I32(2);
    PinRecord(b, "U1.GONE", 1);
    PinRecord(b, "U1.A0", 0);
    b.I32(1);
    b.I32(3).Wide("CHIPA").I32(0).Wide("1").Wide("A0").Wide("CHIPA").I32(0).Wide("9").Wide("GONE");
    b.Wide("CHIPB").I32(1).Wide("10").Wide("D0");
    b.I32(3).I32(2).I32(2).I32(1).Wide("w");
    Archive in(b.Bytes());
    pattern.Serialize(in, &t.board);
    // The group goes with the missing port although its other member was found.
    EXPECT_EQ(RowNames(pattern.GetSignals()), (std::vector<std::string>{"U1.A0", "Dev1.D0"}));
    EXPECT_EQ(pattern.GetPorts(), (PortPtrList{t.a0, t.d0}));
    // A0 was stored with 2 uses, its row and the group. With the group dropped 1 is left, so the
    // stored counts cannot be taken over as they are.
    EXPECT_EQ(pattern.GetUseCounts(), (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(Indexes(pattern, 1), (std::vector<int>{1}));
}

TEST_F(WavePatternTest, DamagedRecordsFailWithArchiveError) {
    const auto golden = GoldenRecord().Bytes();
    CWaveViewPattern cut;
    // The cut falls into the name, which comes last. Rows and ports are read by then and stay in
    // the pattern when the exception leaves Serialize.
    Archive cutIn(std::vector<std::uint8_t>(golden.begin(), golden.end() - 4));
    EXPECT_THROW(cut.Serialize(cutIn, &t.board), ArchiveError);
    EXPECT_EQ(cut.GetPorts(), (PortPtrList{t.a0, t.d0}));
    EXPECT_EQ(cut.GetSignals().size(), 2u);

    RecordBytes huge;
    // No rows, no ports, then 1073741824 use counts with 4 bytes to follow. At 4 bytes each that
    // makes 4294967296, which wraps to 0 in 32 bits, so a size check has to be done wider or by
    // division.
    huge.I32(3).I32(0).I32(0).I32(0x40000000).Raw({1, 2, 3, 4});
    CWaveViewPattern hugePattern;
    Archive hugeIn(huge.Bytes());
    EXPECT_THROW(hugePattern.Serialize(hugeIn, nullptr), ArchiveError);
}

}  // namespace
