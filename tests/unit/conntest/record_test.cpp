/*
 * Fixes the byte layout in which a connection test is stored. Expected records are put together
 * field by field with RecordBytes, apart from the code under test, then compared with what
 * Serialize writes or fed to it for reading. The direction comes from the archive: one made empty
 * collects bytes, one made from bytes is read. Loading also resolves the pin lists and reads port
 * name files, so the cases look at the host's devices and recorded loads as well as the test's own
 * tables.
 */
#include <gtest/gtest.h>

#include "base/archive.h"
#include "unit/conntest/ct_test_host.h"
#include "unit/model/record_bytes.h"

namespace {

// Low half first: 0x100000002 is written as 2, then 1.
RecordBytes& U64(RecordBytes& b, std::uint64_t v) {
    return b.I32(static_cast<std::int32_t>(v)).I32(static_cast<std::int32_t>(v >> 32));
}

// A current CCTBaseInfo record.
RecordBytes& Base(RecordBytes& b, const std::string& text, int line) {
    // The leading 2 is the version; then come text, line, error id and two flags. The records
    // built on this one go on with a version number of their own.
    return b.I32(2).Wide(text).I32(line).I32(0).Bool(false).Bool(false);
}

RecordBytes& Value(RecordBytes& b, const std::string& text, int line, std::uint64_t value,
                   std::int32_t kind) {
    Base(b, text, line).I32(1);
    U64(b, value);
    U64(b, 1);
    U64(b, 0);
    return b.I32(1).I32(kValueBinary).I32(kind).Bool(false);
}

RecordBytes& Entry(RecordBytes& b, int line, const std::string& first, const std::string& second) {
    return Base(b, "", line).I32(2).Wide(first).Wide(second);
}

// The test built by MakeTest, as its record.
RecordBytes GoldenRecord() {
    RecordBytes b;
    // Version 3, then name, folder, net list, data list and results path. The last is empty
    // because MakeTest sets none.
    b.I32(3).Wide("board").Wide("/proj").Wide("/proj/board.kxn").Wide("/proj/board.kxv").Wide("");
    b.I32(kNotationHex).I32(1).Bool(true).Bool(false);
    // Each table starts with its row count. This row is not made by MakeTest: constructing the
    // test adds it for U1.
    Entry(b.I32(1), 0, "U1", "Dev0");
    Entry(b.I32(1), 4, "G", "U1.A1");
    b.I32(1).I32(2).I32(1).I32(7).I32(0).Bool(false);
    // The closing -1 is the list's display mode; a version 1 list lacks it and must read as -1
    // too.
    Base(b, "U1.A0", 7).I32(2).I32(kPinListOutput).I32(-1);
    Base(b, "Dev1.D0", 7).I32(2).I32(kPinListInput).I32(-1);
    b.I32(1).I32(1).I32(1).I32(9);
    Value(b, "1", 9, 1, kValueOutput);
    Value(b, "0", 9, 0, kValueExpected);
    Entry(b.I32(1), 0, "Dev1", "dev1.pn");
    return b;
}

class ConnectionTestRecord : public testing::Test {
protected:
    std::unique_ptr<CConnectionTest> MakeTest() {
        auto test = std::make_unique<CConnectionTest>("/proj/board.kxn", &host);
        test->SetNotation(kNotationHex);
        test->SetNameDisplayMode(1);
        test->SetDataUpdated(true);
        auto group = test->GetGroupDefinitions().Add();
        group->SetName("G");
        group->SetMembers("U1.A1");
        group->SetLine(4);
        auto net = AddNet(*test, 1, "U1.A0", "Dev1.D0");
        // The line is kept three times, for the net and for each of its lists, and all three are
        // stored. The differing 4, 7 and 9 make a mix-up between rows show in the bytes.
        net->m_line = 7;
        net->m_output.SetLine(7);
        net->m_input.SetLine(7);
        auto values = test->GetDataPatterns().Add(-1);
        // Ties the value row to net 1. With another number Rebuild would add a second row for the
        // net, and the record would hold two.
        values->m_netNumber = 1;
        values->m_line = 9;
        values->m_output.SetText("1");
        values->m_output.SetLine(9);
        values->m_expected.SetText("0");
        values->m_expected.SetLine(9);
        auto file = test->GetPortNameFiles().Add();
        file->SetReferenceName("Dev1");
        file->SetFileName("dev1.pn");
        test->Rebuild();
        return test;
    }

    static std::vector<std::uint8_t> Store(CConnectionTest& test) {
        Archive out;
        test.Serialize(out);
        return out.Bytes();
    }

    TestHost host;
};

TEST_F(ConnectionTestRecord, StoresTheCurrentVersionByteForByte) {
    EXPECT_EQ(Store(*MakeTest()), GoldenRecord().Bytes());
}

// Loading has to replace the tables. Were rows appended, U1's row from construction would stand
// beside the stored one and the bytes written back would no longer match.
TEST_F(ConnectionTestRecord, LoadingDoesNotRepeatTheDeviceNamesThatConstructionAdded) {
    const auto golden = GoldenRecord().Bytes();
    CConnectionTest loaded("test 1", &host);
    ASSERT_EQ(loaded.GetDeviceNames().GetCount(), 1) << "U1's row, from construction";
    Archive in(golden);
    loaded.Serialize(in);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(loaded.GetDeviceNames().GetCount(), 1);
    EXPECT_EQ(Store(loaded), golden);
}

TEST_F(ConnectionTestRecord, LoadsInsideTheBoardAndBuildsTheTest) {
    CConnectionTest loaded("test 1", &host);
    Archive in(GoldenRecord().Bytes());
    // No Build or Rebuild follows: loading alone must leave resolved ports, a test row and the
    // port name file read.
    loaded.Serialize(in);
    EXPECT_EQ(loaded.GetName(), "board");
    EXPECT_EQ(loaded.GetNetListPath(), "/proj/board.kxn");
    EXPECT_EQ(loaded.GetNotation(), kNotationHex);
    EXPECT_TRUE(loaded.IsDataUpdated());
    ASSERT_EQ(loaded.GetTestPatterns().GetCount(), 1);
    EXPECT_EQ(loaded.GetNetPorts(*loaded.GetNets().GetAt(0)->m_output.m_signals),
              (PortPtrList{host.t.a0}));
    EXPECT_EQ(loaded.GetPinsAndGroups().FindGroup("G")->GetPins().size(), 1u);
    EXPECT_TRUE(loaded.GetTestPatterns().GetAt(0)->GetDataPattern()->m_input.GetText().empty());
    ASSERT_EQ(host.loads.size(), 1u) << "the port name file is read onto its device";
    EXPECT_EQ(host.loads[0].path, std::filesystem::path("/proj/dev1.pn"));
}

// A stored test's paths are resolved for use and stored back as they were read: a relative
// net list path is in the project file's folder, a drive-letter or absolute one is not, and
// the folder and data list texts read are kept too, until the test's paths change.
TEST_F(ConnectionTestRecord, StoredPathsAreUsedResolvedAndStoredBackAsRead) {
    struct Case {
        const char* folder;
        const char* netList;
        const char* dataList;
        const char* used;  // the net list path the test reads
    };
    // "sub\nets.kxn" is joined to the project folder with its backslash turned into a slash.
    // "C:old2.kxn" counts as having a drive even without a separator, so it stays as it is. An
    // empty net list path falls back to the test's name.
    const Case cases[] = {
        {"", "bus.kxn", "bus.kxv", "/p/proj/bus.kxn"},
        {"sub", "sub\\nets.kxn", "sub\\nets.kxv", "/p/proj/sub/nets.kxn"},
        {"C:\\t", "C:\\t\\old1.kxn", "C:\\t\\old1.kxv", "C:\\t\\old1.kxn"},
        {"C:", "C:old2.kxn", "C:\\elsewhere\\old2.kxv", "C:old2.kxn"},
        {"/abs", "/abs/x.kxn", "/other/x.kxv", "/abs/x.kxn"},
        {"", "", "", "test 1.kxn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netList);
        RecordBytes b;
        b.I32(3).Wide("test 1").Wide(c.folder).Wide(c.netList).Wide(c.dataList).Wide("r.csv");
        // Five zero counts close the record. They also require the U1 row from construction to go,
        // or the bytes stored below would differ.
        b.I32(0).I32(0).Bool(false).Bool(false).I32(0).I32(0).I32(0).I32(0).I32(0);
        CConnectionTest loaded("test 1", &host);
        Archive in(b.Bytes());
        loaded.Serialize(in, "/p/proj");
        ASSERT_TRUE(in.AtEnd());
        EXPECT_EQ(loaded.GetNetListPath(), c.used);
        EXPECT_EQ(Store(loaded), b.Bytes());
    }
    // A path the user gives replaces what was read.
    RecordBytes b;
    b.I32(3).Wide("bus").Wide("").Wide("bus.kxn").Wide("bus.kxv").Wide("");
    b.I32(0).I32(0).Bool(false).Bool(false).I32(0).I32(0).I32(0).I32(0).I32(0);
    CConnectionTest loaded("test 1", &host);
    Archive in(b.Bytes());
    loaded.Serialize(in, "/p/proj");
    loaded.SetPathsFromNetList("/q/bus2.kxn");
    RecordBytes expected;
    expected.I32(3).Wide("bus2").Wide("/q").Wide("/q/bus2.kxn").Wide("/q/bus2.kxv").Wide("");
    expected.I32(0).I32(0).Bool(false).Bool(false).I32(0).I32(0).I32(0).I32(0).I32(0);
    EXPECT_EQ(Store(loaded), expected.Bytes());
}

// Old records: 8-bit strings (code page 932), records of the first versions of each part.
RecordBytes OldRecord(int version) {
    RecordBytes b;
    b.I32(version).Narrow("\x8E\x8E\x8C\xB1").Narrow("C:\\p").Narrow("C:\\p\\x.kxn").Narrow("");
    b.Narrow("").I32(0).I32(0).Bool(false).Bool(true);
    // One device name and one group of entry version 1, with a base record of version 1.
    b.I32(1).I32(1).Narrow("").I32(0).I32(0).Bool(false).Bool(false).I32(1);
    b.Narrow("MEM").Narrow("Dev1");
    b.I32(1).I32(1).Narrow("").I32(3).I32(0).Bool(false).Bool(false).I32(1);
    b.Narrow("\x83\x4F").Narrow("U1.A1");  // "グ"
    // A version-1 net whose lists are version 1 too.
    b.I32(1).I32(1).I32(5).I32(6);
    b.I32(1).Narrow("U1.A0").I32(6).I32(0).Bool(false).Bool(false).I32(1).I32(kPinListOutput);
    // Resolves only if the device name row has already named Dev1 "MEM", so the order of steps
    // within loading matters.
    b.I32(1).Narrow("MEM.D0").I32(6).I32(0).Bool(false).Bool(false).I32(1).I32(kPinListInput);
    b.I32(0);
    // A version 1 record ends before the port name file table, so its reader must not look for a
    // count there.
    if (version >= 2) {
        b.I32(1).I32(1).Narrow("").I32(0).I32(0).Bool(false).Bool(false).I32(1);
        b.Narrow("MEM").Narrow("mem.pn");
    }
    return b;
}

TEST_F(ConnectionTestRecord, ReadsVersionsOneAndTwo) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        // The host is shared by both rounds. Without this reset, "MEM" from the first round would
        // still be there and hide a row that the second did not apply.
        host.t.dev1->SetReferenceName("");
        CConnectionTest loaded("test 1", &host);
        Archive in(OldRecord(version).Bytes());
        loaded.Serialize(in);
        EXPECT_TRUE(in.AtEnd());
        EXPECT_EQ(loaded.GetName(), "試験");
        EXPECT_EQ(loaded.GetNetListPath(), "C:\\p\\x.kxn");
        EXPECT_TRUE(loaded.AreResultsUnsaved());
        EXPECT_EQ(loaded.GetGroupDefinitions().GetAt(0)->GetName(), "グ");
        EXPECT_EQ(loaded.GetGroupDefinitions().GetAt(0)->GetLine(), 3);
        const auto net = loaded.GetNets().GetAt(0);
        EXPECT_EQ(net->GetNumber(), 5);
        EXPECT_EQ(net->m_output.m_displayMode, -1);
        EXPECT_EQ(net->m_errorId, 0);
        EXPECT_EQ(host.t.dev1->GetReferenceName(), "MEM") << "the device name row applied";
        EXPECT_FALSE(net->m_input.IsError());
        EXPECT_EQ(loaded.GetPortNameFiles().GetCount(), version >= 2 ? 1 : 0);
        EXPECT_EQ(loaded.GetDataPatterns().GetCount(), 1) << "made for the net by Build";
    }
    EXPECT_TRUE(host.loads.empty()) << "\"mem.pn\" has no folder to be read from on this system";
}

TEST(OldItemRecords, EightBitTextsAreConvertedByTheirCodePage) {
    RecordBytes base;
    base.I32(1).Narrow("\x83\x6C\x83\x62\x83\x67").I32(4).I32(2049).Bool(true).Bool(true);
    CCTBaseInfo info;
    Archive in(base.Bytes());
    info.Serialize(in);
    EXPECT_EQ(info.GetText(), "ネット");
    EXPECT_EQ(info.GetLine(), 4);
    EXPECT_EQ(info.GetErrorId(), 2049);
    EXPECT_TRUE(info.IsError());
    EXPECT_TRUE(info.IsChanged());

    // Device names of entry version 1 are in the ANSI code page: UTF-8 when valid, else 932.
    RecordBytes alias;
    // A base of version 2 with wide text can hold an entry of version 1 with 8-bit names: the two
    // versions are read independently.
    alias.I32(2).Wide("").I32(0).I32(0).Bool(false).Bool(false).I32(1);
    // The first bytes are valid UTF-8. The second are not, so they go through code page 932; both
    // must give the same character.
    alias.Narrow("\xE5\x9F\xBA").Narrow("\x8A\xEE");
    CDeviceAliasInfo entry;
    Archive aliasIn(alias.Bytes());
    entry.Serialize(aliasIn);
    EXPECT_EQ(entry.GetReferenceName(), "基");
    EXPECT_EQ(entry.GetDeviceName(), "基");
}

TEST_F(ConnectionTestRecord, DamagedRecordsFailWithArchiveError) {
    const auto golden = GoldenRecord().Bytes();
    // The cuts fall inside the 4-byte version, in the middle, and just before the last byte.
    for (std::size_t cut : {std::size_t{3}, golden.size() / 2, golden.size() - 1}) {
        SCOPED_TRACE(cut);
        CConnectionTest loaded("t", &host);
        Archive in(std::vector<std::uint8_t>(golden.begin(), golden.begin() + cut));
        EXPECT_THROW(loaded.Serialize(in), ArchiveError);
    }
    RecordBytes huge;
    huge.I32(3).Wide("").Wide("").Wide("").Wide("").Wide("").I32(0).I32(0).Bool(false).Bool(false);
    // A count of 2147483647 rows with three bytes behind it. The load must end in ArchiveError; a
    // failed allocation would be another exception and fail the test.
    huge.I32(0x7FFFFFFF).Raw({0, 0, 0});
    CConnectionTest loaded("t", &host);
    Archive in(huge.Bytes());
    EXPECT_THROW(loaded.Serialize(in), ArchiveError);
}

}  // namespace
