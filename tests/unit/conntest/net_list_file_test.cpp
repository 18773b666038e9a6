/*
 * Tests reading and writing of the net list file, a text of sections with comma-separated rows.
 * The reading tests feed text through a shared fixture into a CConnectionTest, then compare its
 * tables and the collected error lines. The writing tests fill a CConnectionTest, build its
 * display rows and compare the lines that FormatLines makes, including a round trip back through
 * the reader. Both sides keep one rule: a row that breaks the format is reported with its line,
 * and reading carries on after it.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "conntest/ct_ids.h"
#include "conntest/ct_text_rows.h"
#include "conntest/net_list_file.h"
#include "support/temp_dir.h"
#include "unit/conntest/ct_file_reading.h"
#include "unit/conntest/ct_test_host.h"

namespace {

// A net flattened to its number and two pin list texts, so that whole net lists compare and print
// as values.
struct NetRow {
    std::int32_t number;
    std::string outputs;
    std::string inputs;
};

// Rows keep the order of the manager's array, so comparing them checks the order of the nets too.
std::vector<NetRow> NetsOf(const CConnectionTest& test) {
    std::vector<NetRow> rows;
    for (const auto& net : test.GetNets().GetNets())
        rows.push_back({net->GetNumber(), net->m_output.GetText(), net->m_input.GetText()});
    return rows;
}

// Comparing vectors of rows finds this through argument-dependent lookup, so it must stay in the
// namespace of NetRow.
bool operator==(const NetRow& a, const NetRow& b) {
    return a.number == b.number && a.outputs == b.outputs && a.inputs == b.inputs;
}

// googletest calls this by name when a comparison fails; without it a row would print as raw
// bytes.
void PrintTo(const NetRow& r, std::ostream* os) {
    *os << "{" << r.number << ", '" << r.outputs << "', '" << r.inputs << "'}";
}

using NetListReading = CtFileReading<CNetListFile>;

// The number is the first word of its field, and text that is no number gives 0. A ';' belongs to
// the output field but cuts off the input field, and runs of blanks and tabs shrink to one blank.
TEST_F(NetListReading, NetRowsTakeTheirFieldsByTheRowRules) {
    struct Case {
        const char* name;
        const char* row;
        NetRow net;
    };
    const Case cases[] = {
        {"plain", "1, A.1 A.2, B.1", {1, "A.1 A.2", "B.1"}},
        {"extra words of the number dropped", "7 8, A.1, B.1", {7, "A.1", "B.1"}},
        {"';' stays in the output field", "3, A.1 ; x, B.1", {3, "A.1 ; x", "B.1"}},
        {"';' ends the input field", "3, A.1, ; note", {3, "A.1", ""}},
        {"blanks and tabs collapse", "4,\tA.1   A.2 ,B.1\t B.2 ", {4, "A.1 A.2", "B.1 B.2"}},
        {"signed number", "-5, A.1, B.1", {-5, "A.1", "B.1"}},
        {"text that is no number", "x9, A.1, B.1", {0, "A.1", "B.1"}},
        {"'\"' is an ordinary character",
         "6, G\"1, Dev1.A(0) \"x\"",
         {6, "G\"1", "Dev1.A(0) \"x\""}},
        {"a lone CR ends no line", "8, A.1\rA.2, B.1", {8, "A.1\rA.2", "B.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new test object for each case keeps the nets of earlier cases out of the comparison.
        CConnectionTest one("t", nullptr);
        ASSERT_TRUE(file.ReadText(one, std::string("[Net]\n") + c.row));
        EXPECT_EQ(NetsOf(one), std::vector<NetRow>{c.net});
        EXPECT_EQ(one.GetNets().GetAt(0)->m_output.GetLine(), 2);
    }
}

// Section names ignore case and whatever follows the bracket, and a section may come back later:
// the second [NET] adds to the same nets. Rows with an empty number field get -1, then -2, in
// reading order.
TEST_F(NetListReading, SectionsCommentsAndRowsWithoutNumbers) {
    ASSERT_TRUE(
        Read("; head\n"
             "[net] rest ignored\n"
             "   ; indented comment\n"
             ", A.1, B.1\n"
             "\n"
             ", C.1, D.1\n"
             "[DeviceName]\n"
             ", Dev2\n"
             "CPU, Dev0 more\n"
             "[GroupName]\n"
             "G1, X.1 X.2 ; note\n"
             "[PortNameFile]\n"
             "CPU, cpu.pn\n"
             "[NET]\n"
             "2, E.1, F.1\n"));
    EXPECT_EQ(NetsOf(test),
              (std::vector<NetRow>{{-1, "A.1", "B.1"}, {-2, "C.1", "D.1"}, {2, "E.1", "F.1"}}));
    const auto& names = test.GetDeviceNames();
    ASSERT_EQ(names.GetCount(), 2);
    // An empty reference name is kept as it is and counts as no error.
    EXPECT_EQ(names.GetAt(0)->GetReferenceName(), "");
    EXPECT_EQ(names.GetAt(0)->GetDeviceName(), "Dev2");
    EXPECT_EQ(names.GetAt(1)->GetDeviceName(), "Dev0") << "only the first word of field 2";
    EXPECT_EQ(names.GetAt(1)->GetLine(), 9);
    EXPECT_EQ(test.GetGroupDefinitions().GetAt(0)->GetMembers(), "X.1 X.2");
    EXPECT_EQ(test.GetPortNameFiles().GetAt(0)->GetFileName(), "cpu.pn");
    EXPECT_TRUE(lines.empty());
}

TEST_F(NetListReading, AQuoteIsAnOrdinaryCharacterOfAGroupRow) {
    // The lone quote must not swallow the comma after it, or name and members would run together.
    ASSERT_TRUE(Read("[GroupName]\nG\"1, Dev0.IO(0) Dev0.IO(1)\n[Net]\n1, G\"1, Dev1.A(0)\n"));
    ASSERT_EQ(test.GetGroupDefinitions().GetCount(), 1);
    EXPECT_EQ(test.GetGroupDefinitions().GetAt(0)->GetName(), "G\"1");
    EXPECT_EQ(test.GetGroupDefinitions().GetAt(0)->GetMembers(), "Dev0.IO(0) Dev0.IO(1)");
    EXPECT_EQ(NetsOf(test), (std::vector<NetRow>{{1, "G\"1", "Dev1.A(0)"}}));
}

// Lines end as a text-mode file ends them: the error list names the lines an editor shows.
TEST_F(NetListReading, LineNumbersAreTheLinesOfATextEditor) {
    struct Case {
        const char* name;
        const char* text;
        // Counted from 1. CR LF is one line end and LF alone is one too, while a lone CR stays
        // inside its row, which is why the last case expects 3 and not 4.
        int line;  // of net 2
    };
    const Case cases[] = {
        {"CR LF", "[Net]\r\n1, A.1, B.1\r\n\r\n2, C.1, D.1\r\n", 4},
        {"LF", "[Net]\n1, A.1, B.1\n\n2, C.1, D.1\n", 4},
        {"an LF-only empty line in a CR LF file", "[Net]\r\n1, A.1, B.1\n\n2, C.1, D.1\r\n", 4},
        {"a lone CR", "[Net]\r\n1, A.1\r, B.1\r\n2, C.1, D.1\r\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConnectionTest one("t", nullptr);
        // Opened before the read so that its errors are collected for CloseErrorList to hand back.
        one.OpenErrorList();
        // The added row repeats number 1, so it must fail on the line right after net 2. That
        // gives a reported line to check beside the stored one.
        EXPECT_FALSE(file.ReadText(one, std::string(c.text) + "1, E.1, F.1\n"));
        const std::vector<std::string> errors = one.CloseErrorList();
        ASSERT_EQ(one.GetNets().GetCount(), 3);
        EXPECT_EQ(one.GetNets().GetAt(1)->m_line, c.line);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("t.kxn line#:" + std::to_string(c.line + 1) + " ", 0), 0u)
            << errors[0];
    }
}

TEST_F(NetListReading, FailingRowsAreAddedAndReported) {
    EXPECT_FALSE(
        Read("stray, row\n"
             "another stray\n"
             "[DeviceName]\n"
             "A B, C\n"
             "[Net]\n"
             "5, A.1, B.1\n"
             "5, C.1, D.1\n"));
    // Of the three errors reported, the id and the message are those of the last.
    EXPECT_EQ(file.GetErrorId(), kIdsRedundantNetNumber);
    EXPECT_EQ(file.GetErrorMessage(), "The net number(5) is redundant.");
    ASSERT_EQ(test.GetDeviceNames().GetCount(), 1);
    EXPECT_EQ(test.GetDeviceNames().GetAt(0)->GetReferenceName(), "A");
    EXPECT_EQ(test.GetDeviceNames().GetAt(0)->GetDeviceName(), "");
    EXPECT_EQ(test.GetNets().GetCount(), 2) << "the repeated net is still added";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "t.kxn line#:1 There isn't the data identification.\n",
                         "t.kxn line#:4 Can't interpret the 4 line.\n",
                         "t.kxn line#:7 The net number(5) is redundant.\n",
                     }));
}

// A net number is refused at its line once it does not fit in 32 bits, never taken as the
// nearest one that does; the row's net stays, as one without a number.
TEST_F(NetListReading, NetNumbersBeyond32BitsAreRefusedAtTheirLine) {
    EXPECT_FALSE(
        Read("[Net]\n"
             "2147483647, A.1, B.1\n"
             "-2147483648, A.2, B.2\n"
             "2147483648, C.1, D.1\n"
             "99999999999999999999999, C.2, D.2\n"
             "-2147483649, C.3, D.3\n"));
    // The refused rows take -1, -2 and -3 in order, just like rows with an empty number.
    // INT32_MIN, though lower, does not shift that count.
    EXPECT_EQ(NetsOf(test), (std::vector<NetRow>{{INT32_MAX, "A.1", "B.1"},
                                                 {INT32_MIN, "A.2", "B.2"},
                                                 {-1, "C.1", "D.1"},
                                                 {-2, "C.2", "D.2"},
                                                 {-3, "C.3", "D.3"}}));
    EXPECT_EQ(file.GetErrorId(), kIdsCannotInterpretLine);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "t.kxn line#:4 Can't interpret the 4 line.\n",
                         "t.kxn line#:5 Can't interpret the 5 line.\n",
                         "t.kxn line#:6 Can't interpret the 6 line.\n",
                     }));
}

TEST_F(NetListReading, AnEmptyFileReadsAndAMissingOneFails) {
    // Text with no section at all is a valid, empty net list.
    EXPECT_TRUE(Read(""));
    EXPECT_EQ(test.GetNets().GetCount(), 0);
    file.SetPath("/no/such/folder/x.kxn");
    EXPECT_FALSE(file.Read(test));
    EXPECT_EQ(file.GetErrorMessage(), "/no/such/folder/x.kxn Can't open the file.");
}

// The numbers written are positions in the display order, right-aligned to five places, so 10, 20
// and -1 become 1, 2 and 3. The port name file table is empty and its section is left out.
TEST(NetListWriting, SectionsInOrderAndNetsNumberedInDisplayOrder) {
    CConnectionTest test("bus", nullptr);
    auto alias = test.GetDeviceNames().Add();
    alias->SetTexts("CPU", "Dev1");
    auto group = test.GetGroupDefinitions().Add();
    group->SetTexts("DATA", "CPU.D0 CPU.D1");
    AddNet(test, 10, "CPU.A0", "MEM.A0 MEM2.A0");
    AddNet(test, 20, "U1.IO(1) ; x", "U2\"A(1)");
    AddNet(test, -1, "", "");
    // Built after the last net is added, because the written order comes from the display rows.
    test.BuildRows();
    CtUnwritable bad;
    EXPECT_EQ(CNetListFile::FormatLines(test, &bad), (std::vector<std::string>{
                                                         "[DeviceName]",
                                                         "CPU, Dev1",
                                                         "[GroupName]",
                                                         "DATA, CPU.D0 CPU.D1",
                                                         "[Net]",
                                                         "    1, CPU.A0, MEM.A0 MEM2.A0",
                                                         "    2, U1.IO(1) ; x, U2\"A(1)",
                                                         "    3, , ",
                                                     }));
    EXPECT_EQ(bad.line, 0);

    // What is written reads back the same.
    CConnectionTest again("bus", nullptr);
    std::string text;
    // FormatLines gives lines without their ends, so the CR LF is added here.
    for (const auto& line : CNetListFile::FormatLines(test)) text += line + "\r\n";
    CNetListFile reader;
    ASSERT_TRUE(reader.ReadText(again, text));
    // The net with two empty pin lists survives the round trip because its row keeps both commas.
    EXPECT_EQ(NetsOf(again),
              (std::vector<NetRow>{
                  {1, "CPU.A0", "MEM.A0 MEM2.A0"}, {2, "U1.IO(1) ; x", "U2\"A(1)"}, {3, "", ""}}));
    EXPECT_EQ(again.GetGroupDefinitions().GetAt(0)->GetMembers(), "CPU.D0 CPU.D1");
}

// Texts that the file would read back otherwise are found with their line.
TEST(NetListWriting, ATextThatWouldNotReadBackIsFound) {
    struct Case {
        const char* name;
        int column;  // 0 device, 1 alias, 2 group name, 3 members, 4 file, 5 outputs, 6 inputs
        const char* text;
        // The line in the written output, counted from 1, or 0 if the text reads back. With one
        // entry per table the rows land on fixed lines: device 2, port name file 4, group 6 and
        // net 8, each below its section header.
        int line;
    };
    // A text is refused for what the reader would make of it: a ',' starts a new field, a blank
    // ends a one-word name, a line end splits the row, and a group called [net] would open a
    // section. A ';' is refused in the inputs and members, where it starts a comment, but not in
    // the outputs.
    const Case cases[] = {
        {"',' in the output pin list", 5, "ODD,NAME", 8},
        {"';' in the input pin list", 6, "IN;X", 8},
        {"';' in the output pin list reads back", 5, "A.1 ; x", 0},
        {"'\"' in a name", 2, "G\"1", 0},
        {"',' in a group name", 2, "G,1", 6},
        {"a blank in a group name", 2, "G 1", 6},
        {"a group named as a section", 2, "[net]", 6},
        {"';' in the members", 3, "A.1 ; B.1", 6},
        {"a blank in a device name", 1, "Dev 1", 2},
        {"',' in a reference name", 0, "U,1", 2},
        {"a blank in a port name file", 4, "my file.pn", 4},
        {"a line end in the input pin list", 6, "B.1\nB.2", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConnectionTest test("bus", nullptr);
        // Valid texts in all columns, of which one is replaced, so a report can only come from the
        // text under test.
        std::string texts[7] = {"U1", "Dev1", "G1", "U1.A U1.B", "u1.pn", "U1.A", "U2.B"};
        texts[c.column] = c.text;
        test.GetDeviceNames().Add()->SetTexts(texts[0], texts[1]);
        test.GetGroupDefinitions().Add()->SetTexts(texts[2], texts[3]);
        test.GetPortNameFiles().Add()->SetTexts("U1", texts[4]);
        AddNet(test, 1, texts[5], texts[6]);
        test.BuildRows();
        CtUnwritable bad;
        CNetListFile::FormatLines(test, &bad);
        EXPECT_EQ(bad.line, c.line);
        // The whole offending text is handed back, not just the character that spoils it.
        EXPECT_EQ(bad.text, c.line != 0 ? c.text : "");
    }
}

TEST(NetListWriting, EmptyTablesAndNoRowsLeaveTheirSectionsOut) {
    CConnectionTest test("bus", nullptr);
    // With nothing to write there are no bare section headers either.
    EXPECT_TRUE(CNetListFile::FormatLines(test).empty());
}

TEST(NetListFileSize, ANetListOverTheLimitIsRefusedWithItsLimit) {
    TempDir dir;
    const auto path = dir.Write("big.kxn", "[Net]\r\n");
    // One byte over the limit of 64 MiB. The content starts with a valid section, so the size is
    // what makes the read fail.
    std::filesystem::resize_file(path, 64 * 1024 * 1024 + 1);
    TestHost host;
    CConnectionTest test(path.string(), &host);
    CNetListFile file;
    file.SetPath(path.string());
    EXPECT_FALSE(file.Read(test));
    // An oversized file shares its id with a file that can't be opened; the message is what names
    // the limit.
    EXPECT_EQ(file.GetErrorId(), kIdsCannotOpenFile);
    EXPECT_EQ(file.GetErrorMessage(), FileTooLargeMessage(path, 64 * 1024 * 1024));
}

}  // namespace
