/*
 * Checks the stored form of a port alias and of its table byte by byte. A record holds a version,
 * the device index, the pin name and the port name; version 2 with wide strings is written, while
 * versions 0 and 1 are read with 8-bit strings. A table is a count followed by its records. A
 * count or string length that the remaining bytes can't satisfy must end in ArchiveError.
 */
#include <gtest/gtest.h>

#include "base/archive.h"
#include "model/port_alias.h"
#include "unit/model/record_bytes.h"

namespace {

TEST(PortAliasRecord, WritesVersionTwoWithoutLineNumber) {
    CPortAlias alias(3, "12", "TDO_MAIN", 17);
    Archive ar;
    alias.Serialize(ar);
    EXPECT_EQ(ar.Bytes(), RecordBytes().I32(2).I32(3).Wide("12").Wide("TDO_MAIN").Bytes());
}

TEST(PortAliasRecord, ReadsVersionsOneAndTwo) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* port;
    };
    const Case cases[] = {
        {"VersionOneNarrow",
         RecordBytes().I32(1).I32(-1).Narrow("A7").Narrow("\x96\xB3\x91\xE8").Bytes(), "無題"},
        {"VersionZeroNarrow", RecordBytes().I32(0).I32(-1).Narrow("A7").Narrow("LED").Bytes(),
         "LED"},
        {"VersionTwoWide", RecordBytes().I32(2).I32(-1).Wide("A7").Wide("LED").Bytes(), "LED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Archive ar(c.bytes);
        // The starting values differ from the stored ones, so a field that was not read would
        // show. The line keeps its 9 because the record doesn't carry one.
        CPortAlias alias(5, "x", "y", 9);
        alias.Serialize(ar);
        EXPECT_TRUE(ar.AtEnd());
        EXPECT_EQ(alias.GetDeviceIndex(), -1);
        EXPECT_EQ(alias.GetPinName(), "A7");
        EXPECT_EQ(alias.GetPortName(), c.port);
        EXPECT_EQ(alias.GetLine(), 9);
    }
}

TEST(PortAliasRecord, FreshlyReadEntryHasNoLine) {
    Archive ar(RecordBytes().U16(1).I32(2).I32(0).Wide("1").Wide("A").Bytes());
    CPortAliasTable table;
    table.Serialize(ar);
    ASSERT_EQ(table.Size(), 1u);
    EXPECT_EQ(table[0].GetLine(), -1);
}

TEST(PortAliasTableRecord, UsesTheCountFormAndRoundTrips) {
    CPortAliasTable table;
    table.Add({-1, "12", "A"});
    table.Add({1, "13", "B"});
    Archive ar;
    table.Serialize(ar);
    EXPECT_EQ(ar.Bytes(), RecordBytes()
                              .U16(2)
                              .I32(2).I32(-1).Wide("12").Wide("A")
                              .I32(2).I32(1).Wide("13").Wide("B")
                              .Bytes());
    Archive in(ar.Bytes());
    CPortAliasTable back;
    // Loading must replace this entry, otherwise the size below would be 3.
    back.Add({-1, "stale", "entry"});
    back.Serialize(in);
    ASSERT_EQ(back.Size(), 2u);
    EXPECT_EQ(back[1], CPortAlias(1, "13", "B"));
}

TEST(PortAliasTableRecord, CountBeyondTheBytesLeftIsRefusedBeforeAllocating) {
    // The second input claims 65534 records with 8 bytes left; the third claims three but holds
    // one.
    for (const auto& bytes : {RecordBytes().U16(0xFFFF).I32(-1).Bytes(),
                              RecordBytes().U16(0xFFFE).I32(2).I32(0).Bytes(),
                              RecordBytes().U16(3).I32(2).I32(0).Wide("1").Wide("A").Bytes()}) {
        Archive ar(bytes);
        CPortAliasTable table;
        EXPECT_THROW(table.Serialize(ar), ArchiveError);
    }
}

TEST(PortAliasTableRecord, StringLongerThanTheBytesLeftIsAnArchiveError) {
    // After the wide string marker, a length byte of 0xFF announces a 16-bit length: 00 10 is
    // 0x1000, so 4096 characters are claimed and none follow.
    Archive ar(RecordBytes().U16(1).I32(2).I32(0).Raw({0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0x10}).Bytes());
    CPortAliasTable table;
    EXPECT_THROW(table.Serialize(ar), ArchiveError);
}

}  // namespace
