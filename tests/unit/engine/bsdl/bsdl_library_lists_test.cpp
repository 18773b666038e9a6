/*
 * Checks the binary list files of the library, one for description entries and one for
 * manufacturer codes. Small helpers build the expected bytes by hand, so the format is tested
 * against fixed bytes and not merely against the program's own writer. Other tests read such bytes
 * back, damage them or make the disk write fail. A failed read must leave the caller's table as it
 * was, and a failed write the file on disk.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "engine/bsdl/bsdl_list_file.h"
#include "engine/bsdl/manufacturer_info.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

CBSDLFileInfo SampleEntry() {
    CBSDLFileInfo e;
    e.m_manufacturer = "M";
    e.m_device = "DEV";
    // The empty package makes the format tests cover a string of length zero.
    e.m_package = "";
    e.m_idcode = 0x0123ABCD;
    e.m_bsdlFileName = "dev.bsd";
    e.m_compiledFileName = "dev_0.cbs";
    e.m_idcodeText = "X123ABCD";
    e.m_systemLibrary = false;
    return e;
}

// Wide form: the bytes FF FE FF, a length in characters, then two bytes per character, low byte
// first. "M" becomes FF FE FF 01 4D 00. The single length byte and the zero high byte limit this
// helper to short ASCII text.
void AppendWide(Bytes& out, const std::string& ascii) {
    out.insert(out.end(), {0xFF, 0xFE, 0xFF, static_cast<std::uint8_t>(ascii.size())});
    for (char c : ascii) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
}

// Narrow form: a length byte and the characters, so "DEV" becomes 03 44 45 56.
void AppendNarrow(Bytes& out, const std::string& text) {
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Low byte first: 0x0123ABCD is stored as CD AB 23 01.
void AppendDword(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The order of the calls is the field order of the file. The flag is a full 32-bit number here so
// that tests can store values a bool could not.
Bytes SampleEntryBytes(std::uint32_t flag) {
    Bytes b = {0x01, 0x00};  // count
    AppendDword(b, 1);       // version
    AppendWide(b, "M");
    AppendWide(b, "DEV");
    AppendWide(b, "");
    AppendDword(b, 0x0123ABCD);
    AppendWide(b, "dev.bsd");
    AppendWide(b, "dev_0.cbs");
    AppendWide(b, "X123ABCD");
    AppendDword(b, flag);
    return b;
}

TEST(BsdlListFile, WritesTheArchiveFormByteForByte) {
    TempDir dir;
    CBSDLFileinfoFile file;
    CBSDLFileInfoTable table;
    table.push_back(SampleEntry());
    ASSERT_TRUE(file.Write(dir / "cbsdl.lst", table));
    EXPECT_EQ(FileBytes(dir / "cbsdl.lst"), SampleEntryBytes(0));

    ASSERT_TRUE(file.Write(dir / "empty.lst", {}));
    // An empty list is the two count bytes alone, without a version number.
    EXPECT_EQ(FileBytes(dir / "empty.lst"), (Bytes{0x00, 0x00}));
    CBSDLFileInfoTable read = table;
    ASSERT_TRUE(file.Read(dir / "empty.lst", read));
    EXPECT_TRUE(read.empty());
}

TEST(BsdlListFile, SaveLoadSaveIsByteIdentical) {
    TempDir dir;
    CBSDLFileInfoTable table;
    for (int i = 0; i < 300; ++i) {
        CBSDLFileInfo e = SampleEntry();
        // Names grow with i, up to 305 characters at i = 299, which is more than a single length
        // byte can count.
        e.m_device = "DEV" + std::to_string(i) + std::string(static_cast<std::size_t>(i), 'x');
        e.m_manufacturer = "日本メーカー";
        e.m_systemLibrary = i % 2 == 0;
        table.push_back(e);
    }
    CBSDLFileinfoFile file;
    ASSERT_TRUE(file.Write(dir / "a.lst", table));
    CBSDLFileInfoTable read;
    ASSERT_TRUE(file.Read(dir / "a.lst", read));
    EXPECT_EQ(read, table);
    ASSERT_TRUE(file.Write(dir / "b.lst", read));
    EXPECT_EQ(FileBytes(dir / "a.lst"), FileBytes(dir / "b.lst"));
}

TEST(BsdlListFile, FlagIsTrueOnlyWhenItIsOne) {
    TempDir dir;
    for (std::uint32_t flag : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(flag);
        dir.Write("f.lst", AsString(SampleEntryBytes(flag)));
        // Only a stored 1 reads as true; 2 and 0xFFFFFFFF give false, which a plain test for
        // non-zero would get wrong.
        CBSDLFileInfoTable read;
        CBSDLFileinfoFile file;
        ASSERT_TRUE(file.Read(dir / "f.lst", read));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].m_systemLibrary, flag == 1);
    }
}

TEST(BsdlListFile, AcceptsEightBitStringsOfOldLists) {
    TempDir dir;
    Bytes b = {0x01, 0x00};
    AppendDword(b, 1);
    AppendNarrow(b, "Maker");
    AppendNarrow(b, "DEV");
    AppendNarrow(b, "PKG");
    AppendDword(b, 0x1234);
    AppendNarrow(b, "dev.bsd");
    AppendNarrow(b, "dev_0.cbs");
    AppendNarrow(b, "00001234");
    AppendDword(b, 1);
    dir.Write("old.lst", AsString(b));
    CBSDLFileInfoTable read;
    CBSDLFileinfoFile file;
    ASSERT_TRUE(file.Read(dir / "old.lst", read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].m_manufacturer, "Maker");
    EXPECT_EQ(read[0].m_compiledFileName, "dev_0.cbs");
    EXPECT_TRUE(read[0].m_systemLibrary);
}

TEST(BsdlListFile, FailuresGiveTheirErrorIdAndLeaveTheTable) {
    TempDir dir;
    const Bytes whole = SampleEntryBytes(1);
    // Cutting three bytes ends the file inside the flag, the last field, so the entry is nearly
    // complete when reading fails. The second file has only six bytes, but its count announces far
    // more entries than could follow.
    dir.Write("cut.lst", AsString(Bytes(whole.begin(), whole.end() - 3)));
    dir.Write("huge.lst", AsString(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
    std::filesystem::create_directory(dir / "folder.lst");
    struct Case {
        const char* name;
        int error;
        bool missing;
    };
    const Case cases[] = {{"cut.lst", kFileErrorRead, false},
                          {"huge.lst", kFileErrorRead, false},
                          {"folder.lst", kFileErrorOpen, false},
                          {"absent.lst", kFileErrorOpen, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBSDLFileInfoTable table;
        table.push_back(SampleEntry());
        CBSDLFileinfoFile file;
        EXPECT_FALSE(file.Read(dir / c.name, table));
        EXPECT_EQ(file.GetErrorId(), c.error);
        // Missing is kept apart from unreadable: the folder cannot be opened as a file either, yet
        // it exists.
        EXPECT_EQ(file.IsMissing(), c.missing);
        EXPECT_EQ(table.size(), 1u);
    }
}

TEST(BsdlListFile, AFailedWriteIsReportedAndKeepsTheOldList) {
    TempDir dir;
    CBSDLFileInfoTable table;
    table.push_back(SampleEntry());
    CBSDLFileinfoFile file;
    ASSERT_TRUE(file.Write(dir / "cbsdl.lst", table));
    const Bytes before = FileBytes(dir / "cbsdl.lst");

    table.push_back(SampleEntry());
    table.back().m_device = "NEW";
    SetWriteFaultHookForTesting([](const std::filesystem::path&) {
        return std::make_error_code(std::errc::no_space_on_device);
    });
    EXPECT_FALSE(file.Write(dir / "cbsdl.lst", table));
    // The hook outlives the test unless it is cleared, and would then fail the writes of later
    // tests.
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_EQ(file.GetErrorId(), kFileErrorWrite);
    EXPECT_EQ(file.GetErrorMessage(),
              (dir / "cbsdl.lst").string() + " Can't write the file: the disk is full.");
    EXPECT_EQ(FileBytes(dir / "cbsdl.lst"), before);

    // With no folder to write into, the failure comes at opening, so the error id differs from
    // that of a full disk.
    EXPECT_FALSE(file.Write(dir / "missing" / "cbsdl.lst", table));
    EXPECT_EQ(file.GetErrorId(), kFileErrorOpen);
}

TEST(ManufacturerList, ReadsCodesAndNames) {
    TempDir dir;
    Bytes b = {0x03, 0x00};
    AppendDword(b, 0x049);
    AppendWide(b, "Maker A");
    AppendDword(b, 0x23B);
    AppendNarrow(b, "Maker B");
    AppendDword(b, 0x049);
    AppendWide(b, "Duplicate");
    dir.Write("manufacturer.lst", AsString(b));
    CManufacturerInfoTable table;
    CManufacturerInfoFile file;
    ASSERT_TRUE(file.Read(dir / "manufacturer.lst", table));
    // Reading keeps the repeated code 0x049 as a third row, and Find returns the first one.
    // AddUnique, in contrast, refuses a code that is already there, even under another name.
    ASSERT_EQ(table.size(), 3u);
    ASSERT_NE(table.Find(0x23B), nullptr);
    EXPECT_EQ(table.Find(0x23B)->m_name, "Maker B");
    EXPECT_EQ(table.Find(0x049)->m_name, "Maker A");
    EXPECT_EQ(table.Find(0x001), nullptr);

    EXPECT_FALSE(table.AddUnique({0x23B, "Other"}));
    EXPECT_TRUE(table.AddUnique({0x001, "New"}));
    EXPECT_EQ(table.size(), 4u);

    EXPECT_FALSE(file.Read(dir / "none.lst", table));
    EXPECT_EQ(file.GetErrorId(), kFileErrorOpen);
    EXPECT_EQ(table.size(), 4u);
}

// The code is (idcode >> 1) & 0x7FF: 0x477 gives 0x23B. Bit 0 and the version bits do not count,
// so 0xF0000001 gives 0.
TEST(ManufacturerList, CodeComesFromIdcodeBitsOneToEleven) {
    EXPECT_EQ(ManufacturerCodeOf(0x477), 0x23Bu);
    EXPECT_EQ(ManufacturerCodeOf(0xF0000001), 0u);
    EXPECT_EQ(ManufacturerCodeOf(0x00000FFE), 0x7FFu);
}

}  // namespace
