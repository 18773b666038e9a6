/*
 * Checks the in-memory index of library entries, which can be searched by name fields and by
 * IDCODE. The table's Find and AddUnique compare whole entries, while the manager's Add works on a
 * key and keeps entries that share an IDCODE apart by name. The searches take a CBSDLFileInfo as
 * key, where an empty text or a zero IDCODE means that the field does not narrow. They return 0
 * for a hit and 2 for none, and append to the output table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bsdl/bsdl_file_info_manager.h"

namespace {

// Builds entries and search keys alike. Without a compiled name it derives one, so device "D" in
// package "P" gives "D_P.cbs".
CBSDLFileInfo Entry(std::string manufacturer, std::string device, std::string package,
                    std::uint32_t idcode, std::string compiled = "") {
    CBSDLFileInfo e;
    e.m_manufacturer = std::move(manufacturer);
    e.m_device = std::move(device);
    e.m_package = std::move(package);
    e.m_idcode = idcode;
    // Reads the member, since the parameter device has been moved from.
    e.m_bsdlFileName = e.m_device + ".bsd";
    e.m_compiledFileName = compiled.empty() ? e.m_device + "_" + e.m_package + ".cbs" : compiled;
    return e;
}

std::vector<std::string> Names(const CBSDLFileInfoTable& table) {
    std::vector<std::string> out;
    for (const auto& e : table) out.push_back(e.m_manufacturer + "/" + e.m_device + "/" + e.m_package);
    return out;
}

TEST(BsdlFileInfoTable, FindComparesSixFieldsAndAddUniqueOverwrites) {
    CBSDLFileInfoTable table;
    CBSDLFileInfo a = Entry("M", "D", "P", 0x1234);
    a.m_idcodeText = "00001234";
    table.AddUnique(a);

    CBSDLFileInfo sameButTextAndFlag = a;
    sameButTextAndFlag.m_idcodeText = "X0001234";
    sameButTextAndFlag.m_systemLibrary = false;
    EXPECT_EQ(table.Find(sameButTextAndFlag), 0);
    // The match is replaced rather than skipped: the size stays 1 while the two fields that Find
    // ignores take the new values.
    table.AddUnique(sameButTextAndFlag);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].m_idcodeText, "X0001234");
    EXPECT_FALSE(table[0].m_systemLibrary);

    CBSDLFileInfo otherFile = a;
    otherFile.m_compiledFileName = "other.cbs";
    EXPECT_EQ(table.Find(otherFile), -1);
    table.AddUnique(otherFile);
    EXPECT_EQ(table.size(), 2u);
}

class BsdlIndex : public ::testing::Test {
protected:
    CBSDLFileInfoManager index;
    // Searches append to this table, so a test that searches twice clears it or expects the sum.
    CBSDLFileInfoTable found;
};

TEST_F(BsdlIndex, SameKeyTwiceKeepsOneEntryWithTheSecondFileNames) {
    EXPECT_EQ(index.Add(Entry("M", "D", "P", 0x1234, "first.cbs")), 0);
    EXPECT_EQ(index.Add(Entry("M", "D", "P", 0x1234, "second.cbs")), 0);
    EXPECT_EQ(index.GetCount(), 1u);
    ASSERT_EQ(index.FindByIDCode(Entry("", "", "", 0x1234), found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].m_compiledFileName, "second.cbs");
}

TEST_F(BsdlIndex, IdcodeClashKeepsTheSecondInTheNameIndexOnly) {
    EXPECT_EQ(index.Add(Entry("Alpha", "D", "P", 0x1234)), 0);
    // The 1 reports the clash but is no refusal: the entry counts and can be found by name, while
    // the IDCODE search still yields only Alpha.
    EXPECT_EQ(index.Add(Entry("Beta", "D", "P", 0x1234)), 1);
    EXPECT_EQ(index.GetCount(), 2u);
    ASSERT_EQ(index.FindByIDCode(Entry("", "", "", 0x1234), found), 0);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"Alpha/D/P"}));
    found.clear();
    EXPECT_EQ(index.FindByName(Entry("Beta", "", "", 0), found), 0);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"Beta/D/P"}));
}

TEST_F(BsdlIndex, LoadingDoesNotStopAtTheFirstIdcodeClash) {
    CBSDLFileInfoTable table;
    table.push_back(Entry("M", "A", "P", 0x10));
    table.push_back(Entry("M", "B", "P", 0x20));
    table.push_back(Entry("N", "A", "P", 0x10));  // clashes with the first by IDCODE
    table.push_back(Entry("M", "C", "P", 0x30));
    table.push_back(Entry("M", "E", "P", 0x40));
    EXPECT_EQ(index.AddTable(table), 1);
    EXPECT_EQ(index.GetCount(), 5u);
    EXPECT_EQ(index.FindByIDCode(Entry("", "", "", 0x30), found), 0);
    EXPECT_EQ(index.FindByIDCode(Entry("", "", "", 0x40), found), 0);
    // One hit from each of the two searches; both entries stand after the clash in the table.
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(BsdlIndex, InsertingNeverOverwritesAnUnrelatedEntryThroughAPartialKey) {
    index.Add(Entry("M", "Device", "P", 0x10, "device.cbs"));
    index.Add(Entry("M", "Other", "Q", 0x20, "other.cbs"));
    // A key with an empty device or an IDCODE of 0 is only a search key; added as an entry
    // it must become an entry of its own.
    EXPECT_EQ(index.Add(Entry("M", "", "", 0, "noentity.cbs")), 0);
    EXPECT_EQ(index.Add(Entry("M", "Device", "P", 0, "noid.cbs")), 0);
    EXPECT_EQ(index.GetCount(), 4u);
    ASSERT_EQ(index.FindByName(Entry("M", "", "", 0), found), 0);
    std::vector<std::string> files;
    for (const auto& e : found) files.push_back(e.m_compiledFileName);
    // Within a manufacturer the order is device, package, IDCODE: the empty device sorts first,
    // and IDCODE 0 comes before 0x10 for "Device".
    EXPECT_EQ(files, (std::vector<std::string>{"noentity.cbs", "noid.cbs", "device.cbs",
                                                "other.cbs"}));
}

TEST_F(BsdlIndex, FindByNameNarrowsWithEachKeyField) {
    index.Add(Entry("M", "B", "P2", 0x2));
    index.Add(Entry("M", "A", "P2", 0x1));
    index.Add(Entry("M", "A", "P1", 0x1));
    index.Add(Entry("M", "A", "P1", 0x3));
    index.Add(Entry("N", "A", "P1", 0x5));
    index.Add(Entry("L", "A", "P1", 0x6));
    struct Case {
        const char* name;
        CBSDLFileInfo key;
        std::vector<std::string> expected;
    };
    // A key field counts only if the ones before it are filled. The "device" case gives IDCODE 0x3
    // without a package and still gets all three entries of A, and "P9" without a device is
    // ignored. With the package present, 0x3 leaves one of the two M/A/P1 entries.
    const Case cases[] = {
        {"manufacturer", Entry("M", "", "", 0), {"M/A/P1", "M/A/P1", "M/A/P2", "M/B/P2"}},
        {"device", Entry("M", "A", "", 0x3), {"M/A/P1", "M/A/P1", "M/A/P2"}},
        {"package", Entry("M", "A", "P1", 0), {"M/A/P1", "M/A/P1"}},
        {"idcode", Entry("M", "A", "P1", 0x3), {"M/A/P1"}},
        {"package without device", Entry("N", "", "P9", 0), {"N/A/P1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBSDLFileInfoTable out;
        EXPECT_EQ(index.FindByName(c.key, out), 0);
        EXPECT_EQ(Names(out), c.expected);
    }
    CBSDLFileInfoTable out;
    EXPECT_EQ(index.FindByName(Entry("Z", "", "", 0), out), 2);
    EXPECT_EQ(index.FindByName(Entry("m", "", "", 0), out), 2);  // case-sensitive
    EXPECT_TRUE(out.empty());
}

TEST_F(BsdlIndex, FindByIdcodeReturnsEveryPackageAndAppends) {
    index.Add(Entry("M", "D", "FG256", 0x0ABC));
    index.Add(Entry("M", "D", "CS144", 0x0ABC));
    index.Add(Entry("M", "D", "TQ100", 0x0ABC));
    index.Add(Entry("M", "E", "TQ100", 0x0ABD));
    found.push_back(Entry("Kept", "X", "Y", 1));
    EXPECT_EQ(index.FindByIDCode(Entry("", "", "", 0x0ABC), found), 0);
    // The entry already in the table stays in front, the hits follow in package order, and the
    // neighbouring code 0x0ABD is left out.
    EXPECT_EQ(Names(found),
              (std::vector<std::string>{"Kept/X/Y", "M/D/CS144", "M/D/FG256", "M/D/TQ100"}));

    CBSDLFileInfoTable one;
    EXPECT_EQ(index.FindByIDCode(Entry("", "D", "TQ100", 0x0ABC), one), 0);
    EXPECT_EQ(Names(one), (std::vector<std::string>{"M/D/TQ100"}));
    EXPECT_EQ(index.FindByIDCode(Entry("", "", "", 0x1ABC), one), 2);
}

TEST_F(BsdlIndex, CollectEntriesByFlagAndRemoveAll) {
    CBSDLFileInfo user = Entry("M", "U", "P", 0x2);
    user.m_systemLibrary = false;
    index.Add(Entry("M", "S", "P", 0x1));
    index.Add(user);
    found.push_back(Entry("Stale", "", "", 0));
    // Unlike the searches, CollectEntries replaces what the table held, so "Stale" must be gone.
    index.CollectEntries(found, false);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"M/U/P"}));
    index.CollectEntries(found, true);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"M/S/P"}));

    EXPECT_EQ(index.GetAddCount(), 2u);
    index.RemoveAll();
    EXPECT_EQ(index.GetCount(), 0u);
    EXPECT_EQ(index.GetAddCount(), 0u);
    EXPECT_EQ(index.FindByIDCode(Entry("", "", "", 0x1), found), 2);
    // Returns 0 only if RemoveAll also emptied the IDCODE side, and the add counter starts again
    // from 0.
    EXPECT_EQ(index.Add(Entry("M", "S", "P", 0x1)), 0);
}

}  // namespace
