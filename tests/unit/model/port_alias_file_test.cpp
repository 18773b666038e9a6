/*
 * Covers reading and writing the text file that pairs pin names with port names: a [PortName]
 * header, then lines of the form "12 , TDO". Read appends to a CPortAliasTable and gives an entry
 * the device index -1 and the line it came from, counted from 1. Write stores the pin and port
 * names only, with CR LF line ends. Both return false on failure and leave a message id and text
 * on the CPortAliasFile object, which the tests compare in full.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/string_table.h"
#include "model/port_alias_file.h"
#include "support/file_bytes.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace {

std::string DataFile(const char* name) { return (TestDataDir() / "model" / name).string(); }

class PortAliasFileTest : public testing::Test {
protected:
    // Message texts are compared literally, so the language is set before each test and does not
    // depend on what ran earlier.
    void SetUp() override { SetLanguage(Language::English); }
    TempDir dir;
};

TEST_F(PortAliasFileTest, ReadsEntriesWithTheirLineNumbers) {
    CPortAliasFile file;
    CPortAliasTable table;
    ASSERT_TRUE(file.Read(DataFile("port_names.txt"), table));
    EXPECT_EQ(file.GetMessageId(), 0);
    EXPECT_EQ(file.GetErrorMessage(), "");
    // The fields are device index, pin, port and line. Pin 12 occurs twice and both entries are
    // kept in file order, so the reader does not resolve duplicates. Lines that give no entry
    // still count, hence the gaps in the numbers.
    const std::vector<CPortAlias> expected{
        {-1, "12", "TDO_MAIN", 5},
        {-1, "12", "TDO", 7},
        {-1, "13", "TDI_X", 10},
        {-1, "A7", "LED0", 11},
    };
    ASSERT_EQ(table.Size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i], expected[i]);
    }
}

TEST_F(PortAliasFileTest, ReadsCodePage932AndLfLineEnds) {
    CPortAliasFile file;
    CPortAliasTable table;
    ASSERT_TRUE(file.Read(DataFile("port_names_cp932.txt"), table));
    ASSERT_EQ(table.Size(), 1u);
    EXPECT_EQ(table[0], CPortAlias(-1, "無", "題", 3));
}

// Lines end as a text-mode file ends them, so an entry's line is the line an editor shows.
TEST_F(PortAliasFileTest, LineNumbersAreTheLinesOfATextEditor) {
    struct Case {
        const char* name;
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"CR LF", "[PortName]\r\n\r\n5 , X\r\n", 3},
        {"an LF-only empty line in a CR LF file", "[PortName]\r\n\n5 , X\r\n", 3},
        {"a lone CR", "[PortName]\r\n; one\r two\r\n5 , X\r\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPortAliasFile file;
        CPortAliasTable table;
        ASSERT_TRUE(file.Read(dir.Write("lines.txt", c.text).string(), table));
        ASSERT_EQ(table.Size(), 1u);
        EXPECT_EQ(table[0], CPortAlias(-1, "5", "X", c.line));
    }
}

TEST_F(PortAliasFileTest, AppendsToTheTable) {
    CPortAliasTable table;
    table.Add({2, "1", "KEEP"});
    CPortAliasFile file;
    ASSERT_TRUE(file.Read(dir.Write("a.txt", "[PortName]\r\n5 , X\r\n").string(), table));
    ASSERT_EQ(table.Size(), 2u);
    EXPECT_EQ(table[0].GetPortName(), "KEEP");
    EXPECT_EQ(table[1], CPortAlias(-1, "5", "X", 2));
}

TEST_F(PortAliasFileTest, HeaderRules) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        std::size_t entries;
    };
    // Empty and comment lines may come before the header, and a file with nothing else is read as
    // zero entries. The first other line must be the header, in either case of letters; an entry
    // or another section there fails the read. After the header, a line that is no entry is
    // skipped, so the repeated header does no harm.
    const Case cases[] = {
        {"EmptyFile", "", true, 0},
        {"OnlyComments", "; a\r\n\r\n  ;b\r\n", true, 0},
        {"LowerCaseHeaderOnly", "[portname]\r\n", true, 0},
        {"EntryBeforeHeader", "; c\r\n12 , TDO\r\n[PortName]\r\n", false, 0},
        {"OtherSection", "[Pins]\r\n[PortName]\r\n1 , A\r\n", false, 0},
        {"SecondHeaderIsJustALine", "[PortName]\r\n[PortName]\r\n1 , A\r\n", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPortAliasFile file;
        CPortAliasTable table;
        const auto path = dir.Write(std::string(c.name) + ".txt", c.text);
        EXPECT_EQ(file.Read(path.string(), table), c.ok);
        EXPECT_EQ(table.Size(), c.entries);
        if (!c.ok) {
            EXPECT_EQ(file.GetMessageId(), 2041);
            EXPECT_EQ(file.GetErrorMessage(), "Can't find [PortName].");
        }
    }
}

TEST_F(PortAliasFileTest, MissingFileFailsWithItsPath) {
    CPortAliasFile file;
    CPortAliasTable table;
    const std::string path = (dir / "missing.txt").string();
    EXPECT_FALSE(file.Read(path, table));
    EXPECT_EQ(file.GetMessageId(), 2008);
    EXPECT_EQ(file.GetErrorMessage(), path + " Can't open the file.");
    EXPECT_TRUE(table.IsEmpty());
}

TEST_F(PortAliasFileTest, WritesExactBytes) {
    CPortAliasTable table;
    table.Add({-1, "12", "A"});
    table.Add({3, "13", "B"});
    CPortAliasFile file;
    const auto path = dir / "out.txt";
    ASSERT_TRUE(file.Write(path.string(), table));
    EXPECT_EQ(FileText(path), "[PortName]\r\n12 , A\r\n13 , B\r\n");

    CPortAliasTable back;
    ASSERT_TRUE(file.Read(path.string(), back));
    ASSERT_EQ(back.Size(), 2u);
    EXPECT_EQ(back[0], CPortAlias(-1, "12", "A", 2));
    // The entry was written with device index 3, but the file has no place for it, so it comes
    // back as -1.
    EXPECT_EQ(back[1], CPortAlias(-1, "13", "B", 3));
}

TEST_F(PortAliasFileTest, FailedWriteReportsAndKeepsTheOldFile) {
    const auto path = dir.Write("keep.txt", "[PortName]\r\n1 , OLD\r\n");
    // The hook makes the write fail as on a full disk, without needing one.
    SetWriteFaultHookForTesting(
        [](const std::filesystem::path&) { return std::make_error_code(std::errc::no_space_on_device); });
    CPortAliasTable table;
    table.Add({-1, "1", "NEW"});
    CPortAliasFile file;
    EXPECT_FALSE(file.Write(path.string(), table));
    // The hook has to go before the next write, which must fail because of its missing folder and
    // not because of the simulated full disk.
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_EQ(file.GetMessageId(), 2008);
    EXPECT_EQ(file.GetErrorMessage(), path.string() + " Can't write the file: the disk is full.");
    // The old content must survive the failed write byte for byte.
    EXPECT_EQ(FileText(path), "[PortName]\r\n1 , OLD\r\n");

    // Write does not create missing folders; it reports them under the same id as the other
    // failure.
    EXPECT_FALSE(file.Write((dir / "no" / "such" / "folder.txt").string(), table));
    EXPECT_EQ(file.GetMessageId(), 2008);
}

TEST_F(PortAliasFileTest, AFileOverFourMegabytesIsRefusedWithItsLimit) {
    const auto path = dir.Write("big.pn", "[PortName]\r\n");
    // The file starts with a valid header and is stretched to 4194305 bytes, one over the limit,
    // so its size is the only ground for refusing it.
    std::filesystem::resize_file(path, 4 * 1024 * 1024 + 1);
    CPortAliasFile file;
    CPortAliasTable table;
    EXPECT_FALSE(file.Read(path.string(), table));
    EXPECT_EQ(file.GetErrorMessage(), FileTooLargeMessage(path, 4 * 1024 * 1024));
    EXPECT_NE(file.GetErrorMessage().find("4 MB"), std::string::npos);
}

}  // namespace
