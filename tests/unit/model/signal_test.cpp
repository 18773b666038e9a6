/*
 * Checks pins and groups of pins in three respects: how a group packs its members' statuses into a
 * value and a mask and formats them, how port indexes follow the removal of a port, and how both
 * kinds are stored. A member carries a port index that selects its status from the vector passed
 * in; the first member becomes the most significant bit. Records are compared with hand-built
 * bytes, which also stand in for older versions, and damaged ones must raise ArchiveError.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/archive.h"
#include "model/signal.h"
#include "unit/model/record_bytes.h"

namespace {

// The 1 marks the pin as an output; with 0 a member counts as high impedance in GetOutputValue.
constexpr CPinStatus H = MakePinStatus(1, kPinHigh);
constexpr CPinStatus L = MakePinStatus(1, kPinLow);
constexpr CPinStatus Z = MakePinStatus(1, kPinHighZ);

// A group whose member i names the port at index i.
CGroup GroupOf(int members, int format = kGroupHex) {
    CGroup group("G", format);
    std::list<CPin> pins;
    for (int i = 0; i < members; ++i) pins.emplace_back("Dev0.P" + std::to_string(i), i);
    group.SetPins(pins);
    return group;
}

struct ValueCase {
    const char* name;
    std::vector<CPinStatus> statuses;
    std::string binary;
    std::string hex;
};

class GroupValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(GroupValueTest, FormatsBinaryAndHex) {
    const ValueCase& c = GetParam();
    const CGroup group = GroupOf(static_cast<int>(c.statuses.size()));
    const GroupValue value = group.GetValue(c.statuses);
    // The count travels with the value because the bits alone can't tell how many leading zeros to
    // show.
    EXPECT_EQ(value.count, static_cast<int>(c.statuses.size()));
    EXPECT_EQ(CGroup::FormatBinary(value), c.binary);
    EXPECT_EQ(CGroup::FormatHex(value), c.hex);
    EXPECT_EQ(CGroup::FormatValue(value, kGroupBinary), c.binary);
    EXPECT_EQ(CGroup::FormatValue(value, kGroupHex), c.hex);
}

// Hex digits are formed from the last member backwards, four at a time: five highs split into 1
// and 1111, giving 1F. One high impedance member turns its whole digit into z, so 1z0 becomes a
// single z, but the digits next to it keep their value. An empty group gives no binary digits yet
// still shows 0 in hex.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupValueTest,
    testing::Values(ValueCase{"HighZLow", {H, Z, L}, "1z0", "z"},
                    ValueCase{"FiveHigh", {H, H, H, H, H}, "11111", "1F"},
                    ValueCase{"FourLowThenZ", {L, L, L, L, Z}, "0000z", "0z"},
                    ValueCase{"Empty", {}, "", "0"},
                    ValueCase{"FourBitsOneDigit", {H, L, H, L}, "1010", "A"},
                    ValueCase{"MaskOnlyInHighDigit", {Z, H, H, H, H}, "z1111", "zF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupValue, HighZLowHasValueAndMaskBits) {
    const GroupValue v = GroupOf(3).GetValue(std::vector<CPinStatus>{H, Z, L});
    // The high member sets value bit 2 and the high impedance one sets mask bit 1 only; its value
    // bit stays 0.
    EXPECT_EQ(v.value, 0b100u);
    EXPECT_EQ(v.mask, 0b010u);
}

TEST(GroupValue, FortyMembersShowTenDigitsAndFortyBits) {
    std::vector<CPinStatus> statuses(40, H);
    // The low first member clears bit 39, so the top digit is 0111, or 7. Bits above 32 must
    // survive for this to come out.
    statuses[0] = L;
    const GroupValue v = GroupOf(40).GetValue(statuses);
    EXPECT_EQ(CGroup::FormatHex(v), "7FFFFFFFFF");
    EXPECT_EQ(CGroup::FormatBinary(v), "0" + std::string(39, '1'));
}

TEST(GroupValue, SixtyFourMembersFillTheWholeWidth) {
    // Nothing is shifted out yet at this width. It is an edge of its own because shifting a 64-bit
    // word by 64 is undefined in C++.
    const GroupValue v = GroupOf(64).GetValue(std::vector<CPinStatus>(64, H));
    EXPECT_EQ(v.value, ~std::uint64_t{0});
    EXPECT_EQ(CGroup::FormatHex(v), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(CGroup::FormatBinary(v), std::string(64, '1'));
}

TEST(GroupValue, OutputValueMasksMembersSetToInput) {
    const std::vector<CPinStatus> statuses{MakePinStatus(0, kPinHigh), H};
    const CGroup group = GroupOf(2);
    // GetValue takes the level whatever the direction; only GetOutputValue below hides the member
    // that is set to input.
    EXPECT_EQ(CGroup::FormatBinary(group.GetValue(statuses)), "11");
    EXPECT_EQ(CGroup::FormatBinary(group.GetOutputValue(statuses)), "z1");
}

TEST(GroupValue, IndexOutsideStatusesThrowsInvalidArgument) {
    const CGroup group = GroupOf(3);
    // The third member has index 2, but only statuses 0 and 1 exist.
    EXPECT_THROW(group.GetValue(std::vector<CPinStatus>{H, H}), std::invalid_argument);
    CGroup negative("N");
    // A negative index must be refused too, not turned into a large unsigned one.
    negative.SetPins({CPin("x", -1)});
    EXPECT_THROW(negative.GetOutputValue(std::vector<CPinStatus>{H}), std::invalid_argument);
}

// More than 64 members: the first members' bits are shifted out of value and mask, the
// count keeps them all and the texts are zero-padded to it.
TEST(GroupOverSixtyFour, FirstMembersAreShiftedOut) {
    std::vector<CPinStatus> statuses(100, H);
    statuses[0] = Z;   // shifted out with the first 36
    statuses[36] = L;  // the most significant bit kept
    statuses[99] = Z;
    const GroupValue v = GroupOf(100).GetValue(statuses);
    EXPECT_EQ(v.count, 100);
    // Member 36 lands in bit 63 and is low, member 99 lands in bit 0 and is high impedance, so the
    // 62 bits between them are set.
    EXPECT_EQ(v.value, (~std::uint64_t{0} >> 1) & ~std::uint64_t{1});
    EXPECT_EQ(v.mask, 1u);
    // The 36 lost members show as zeros, member 0 included although it was high impedance. The hex
    // text needs 100 / 4 = 25 digits: nine zeros of padding and 16 from the value.
    EXPECT_EQ(CGroup::FormatBinary(v), std::string(36, '0') + "0" + std::string(62, '1') + "z");
    EXPECT_EQ(CGroup::FormatHex(v), "000000000" "7FFFFFFFFFFFFFFz");
}

TEST(GroupOverSixtyFour, SixtyFiveHighMembers) {
    const GroupValue v = GroupOf(65).GetValue(std::vector<CPinStatus>(65, H));
    EXPECT_EQ(CGroup::FormatBinary(v), "0" + std::string(64, '1'));
    // 65 bits need a 17th digit, which is 0 because the first member's bit is gone although it was
    // high.
    EXPECT_EQ(CGroup::FormatHex(v), "0FFFFFFFFFFFFFFFF");
}

TEST(GroupOverSixtyFour, StoredGroupReadsAndWritesBackTheSameBytes) {
    RecordBytes b;
    // The signal part is version 3, name and reserved word; the group part adds its own version 1
    // and the member count. The format word comes after the members. The 64-bit limit applies to
    // values only, so all 65 members must be kept in storage.
    b.I32(3).Wide("big").I32(0).I32(1).I32(65);
    for (int i = 0; i < 65; ++i) PinRecord(b, "U1.P" + std::to_string(i), i);
    b.I32(1);
    Archive in(b.Bytes());
    CGroup group;
    group.Serialize(in);
    EXPECT_TRUE(in.AtEnd());
    ASSERT_EQ(group.GetPins().size(), 65u);
    EXPECT_EQ(group.GetPins().back().GetName(), "U1.P64");
    Archive out;
    group.Serialize(out);
    EXPECT_EQ(out.Bytes(), b.Bytes());
}

TEST(GroupOverSixtyFour, MemberCountBeyondTheBytesLeftIsAnArchiveError) {
    RecordBytes b;
    // The count claims 2147483647 members, but one pin record and the format word are all that
    // follow.
    b.I32(3).Wide("big").I32(0).I32(1).I32(0x7FFFFFFF);
    PinRecord(b, "U1.A", 0);
    b.I32(1);
    Archive ar(b.Bytes());
    CGroup group;
    EXPECT_THROW(group.Serialize(ar), ArchiveError);
}

TEST(SignalPorts, OnPortRemovedLowersOnlyLaterIndexes) {
    // With port 3 removed, index 5 drops to 4, while 2 and an index equal to the removed one stay
    // as they are. The new index is both returned and stored.
    for (auto [before, after] : {std::pair{5, 4}, {3, 3}, {2, 2}}) {
        SCOPED_TRACE(before);
        CPin pin("p", before);
        EXPECT_EQ(pin.OnPortRemoved(3), after);
        EXPECT_EQ(pin.GetPortIndex(), after);
    }
    CGroup group("g");
    group.SetPins({CPin("a", 5), CPin("b", 2)});
    group.OnPortRemoved(3);
    EXPECT_EQ(group.GetPins().front().GetPortIndex(), 4);
    EXPECT_EQ(group.GetPins().back().GetPortIndex(), 2);
}

TEST(SignalPorts, ContainsPinComparesIndexesNotNames) {
    CGroup group("g");
    group.SetPins({CPin("Dev0.A", 4)});
    // The port index identifies a member; the name is ignored.
    EXPECT_TRUE(group.ContainsPin(CPin("other", 4)));
    EXPECT_FALSE(group.ContainsPin(CPin("Dev0.A", 5)));
}

// Records: the current version written, the older ones read from hand-built bytes.

TEST(SignalRecord, PinWritesVersionThree) {
    CPin pin("U1.TDO", 7);
    // Four different bytes reveal a wrong byte order: the word is stored as 44 33 22 11.
    pin.SetReserved(0x11223344);
    Archive ar;
    pin.Serialize(ar);
    EXPECT_EQ(ar.Bytes(),
              RecordBytes().I32(3).Wide("U1.TDO").I32(0x11223344).I32(1).I32(7).Bytes());
}

TEST(SignalRecord, GroupWritesVersionThree) {
    CGroup group("BUS", kGroupBinary);
    group.SetPins({CPin("U1.A", 0), CPin("U1.B", 3)});
    Archive ar;
    group.Serialize(ar);
    // Members are complete pin records with versions of their own, and the closing 0 is the binary
    // format.
    const auto expected = RecordBytes()
                              .I32(3).Wide("BUS").I32(0)
                              .I32(1).I32(2)
                              .I32(3).Wide("U1.A").I32(0).I32(1).I32(0)
                              .I32(3).Wide("U1.B").I32(0).I32(1).I32(3)
                              .I32(0)
                              .Bytes();
    EXPECT_EQ(ar.Bytes(), expected);
}

TEST(SignalRecord, VersionOneReadsNarrowNameAndNoReservedWord) {
    // "無題" in code page 932, then the CPin part.
    const auto bytes = RecordBytes().I32(1).Narrow("\x96\xB3\x91\xE8").I32(1).I32(9).Bytes();
    Archive ar(bytes);
    CPin pin;
    pin.Serialize(ar);
    EXPECT_EQ(pin.GetName(), "無題");
    // Version 1 has no reserved word, so the next four bytes already belong to the pin part.
    EXPECT_EQ(pin.GetReserved(), 0u);
    EXPECT_EQ(pin.GetPortIndex(), 9);
    EXPECT_TRUE(ar.AtEnd());
}

TEST(SignalRecord, VersionTwoReadsNarrowNameAndReservedWord) {
    const auto bytes = RecordBytes().I32(2).Narrow("U2.CLK").I32(42).I32(1).I32(3).Bytes();
    Archive ar(bytes);
    CPin pin;
    pin.Serialize(ar);
    EXPECT_EQ(pin.GetName(), "U2.CLK");
    // Here the word is present; a reader that left it out would take 42 for the version of the pin
    // part.
    EXPECT_EQ(pin.GetReserved(), 42u);
    EXPECT_EQ(pin.GetPortIndex(), 3);
    EXPECT_TRUE(ar.AtEnd());
}

TEST(SignalRecord, GroupOfVersionTwoMembersReadsBack) {
    // The group is stored as version 2 and its member as version 1, so a record's layout follows
    // its own version and not that of the group around it.
    const auto bytes = RecordBytes()
                           .I32(2).Narrow("G").I32(5)
                           .I32(1).I32(1)
                           .I32(1).Narrow("Dev0.X").I32(1).I32(4)
                           .I32(1)
                           .Bytes();
    Archive ar(bytes);
    CGroup group;
    group.Serialize(ar);
    EXPECT_EQ(group.GetName(), "G");
    EXPECT_EQ(group.GetReserved(), 5u);
    ASSERT_EQ(group.GetPins().size(), 1u);
    EXPECT_EQ(group.GetPins().front().GetName(), "Dev0.X");
    EXPECT_EQ(group.GetPins().front().GetPortIndex(), 4);
    EXPECT_EQ(group.GetFormat(), kGroupHex);
    EXPECT_TRUE(ar.AtEnd());
}

TEST(SignalRecord, NegativeMemberCountReadsNoPins) {
    // The count of -4 is treated as no members, and the format word after it is still read.
    const auto bytes = RecordBytes().I32(3).Wide("G").I32(0).I32(1).I32(-4).I32(0).Bytes();
    Archive ar(bytes);
    CGroup group;
    group.Serialize(ar);
    EXPECT_TRUE(group.GetPins().empty());
    EXPECT_EQ(group.GetFormat(), kGroupBinary);
}

TEST(SignalRecord, TruncatedRecordIsAnArchiveError) {
    CGroup group("G");
    group.SetPins({CPin("a", 1), CPin("b", 2)});
    Archive out;
    group.Serialize(out);
    // The cuts leave nothing at all, a version word of three bytes, and a record that lacks the
    // last byte of its format word.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, out.Bytes().size() - 1}) {
        SCOPED_TRACE(cut);
        std::vector<std::uint8_t> part(out.Bytes().begin(), out.Bytes().begin() + cut);
        Archive in(part);
        CGroup back;
        EXPECT_THROW(back.Serialize(in), ArchiveError);
    }
}

TEST(SignalRecord, EntriesRoundTripWithTheirKind) {
    CGroup group("G", kGroupBinary);
    group.SetPins({CPin("a", 1)});
    CPin pin("p", 2);
    Archive out;
    WriteSignalEntry(out, group);
    WriteSignalEntry(out, pin);
    // An entry begins with a byte for its kind, 1 for a group, which tells ReadSignalEntry what to
    // create.
    EXPECT_EQ(out.Bytes()[0], 1);
    Archive in(out.Bytes());
    const auto first = ReadSignalEntry(in);
    const auto second = ReadSignalEntry(in);
    // The static_cast below is valid only for a group, so a wrong kind must stop the test here.
    ASSERT_TRUE(first->IsGroup());
    EXPECT_EQ(static_cast<CGroup&>(*first).GetPins().size(), 1u);
    ASSERT_FALSE(second->IsGroup());
    EXPECT_EQ(static_cast<CPin&>(*second).GetPortIndex(), 2);
    // Writing the entries back also covers the fields that are not compared one by one above.
    Archive again;
    WriteSignalEntry(again, *first);
    WriteSignalEntry(again, *second);
    EXPECT_EQ(again.Bytes(), out.Bytes());
}

}  // namespace
