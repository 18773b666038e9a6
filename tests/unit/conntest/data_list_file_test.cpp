/*
 * Checks the data list file in both directions and the result list that is written from the same
 * test. Reading starts from text: the header decides whether anything is read, then each row
 * yields a net number and two values, with problems kept on the row or written to the error list.
 * Writing starts from a test with two nets and four value rows, whose lines are compared literally
 * and fed back to the reader. The value check that reading depends on is also tried alone.
 */
#include <gtest/gtest.h>

#include "conntest/ct_ids.h"
#include "conntest/ct_text_rows.h"
#include "conntest/data_list_file.h"
#include "unit/conntest/ct_file_reading.h"
#include "unit/conntest/ct_test_host.h"

namespace {

class DataListReading : public CtFileReading<CDataListFile> {
protected:
    // The row is dereferenced unchecked, so the index must be below the pattern count.
    const CCTDataPattern& Row(int i) const { return *test.GetDataPatterns().GetAt(i); }
};

TEST_F(DataListReading, TheHeaderMustStandAloneAfterBlankAndCommentLines) {
    struct Case {
        const char* name;
        const char* text;
        bool reads;
    };
    const Case cases[] = {
        {"comments first, lower case", "\n;c\n;\n[netvalue]\n3, 01, 01\n", true},
        {"empty file", "", false},
        {"only comments", ";a\n;b\n", false},
        {"trailing blank", "[NetValue] \n3, 01, 01\n", false},
        {"indented comment before it", "  ;c\n[NetValue]\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A test of its own for each case, so that rows read by one case cannot upset the count in
        // the next.
        CConnectionTest one("t", nullptr);
        EXPECT_EQ(file.ReadText(one, c.text), c.reads);
        if (!c.reads) {
            EXPECT_EQ(file.GetErrorId(), kIdsNoDataIdentification);
            EXPECT_EQ(one.GetDataPatterns().GetCount(), 0);
        }
    }
}

TEST_F(DataListReading, RowsCarryTheirNumberAndValueProblems) {
    struct Case {
        const char* row;
        std::int32_t net;
        std::int32_t outputError;
        std::int32_t expectedError;
    };
    // In the output column an X is an error, in the expected column it is a don't-care: "0x1"
    // gives kIdsNotBinary as output, while "0X1" passes as expected value. A net number that
    // cannot be read, or is above 2147483647, becomes -1.
    const Case cases[] = {
        {"3, 01, 0X1", 3, 0, 0},
        {"3, 1FH, 1xH", 3, 0, 0},
        {"3, 0x1, 01", 3, kIdsNotBinary, 0},
        {"3, 1GH, 01", 3, kIdsNotHexadecimal, 0},
        {"3, 012, 01", 3, kIdsNotBinary, 0},
        {"3, 01, 01Z", 3, 0, kIdsNotBinary},
        {"0, 01, 01", 0, 0, 0},
        {"abc, 01, 01", -1, 0, 0},
        {"3 4, 01, 01", 3, 0, 0},
        {"x 4, 01, 01", -1, 0, 0},
        {"3, 01", 3, 0, 0},
        {"3, H, ; c", 3, 0, 0},
        {"2147483647, 01, 01", 2147483647, 0, 0},
        {"2147483648, 01, 01", -1, 0, 0},
    };
    std::string text = "[NetValue]\n";
    for (const Case& c : cases) text += std::string(c.row) + "\n";
    // Reading goes on past bad rows: the call reports failure, yet every row of the text is
    // stored.
    EXPECT_FALSE(Read(text));
    ASSERT_EQ(test.GetDataPatterns().GetCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.row);
        EXPECT_EQ(Row(i).m_netNumber, c.net);
        EXPECT_EQ(Row(i).m_line, i + 2);
        EXPECT_EQ(Row(i).m_output.GetErrorId(), c.outputError);
        EXPECT_EQ(Row(i).m_output.IsError(), c.outputError != 0);
        EXPECT_EQ(Row(i).m_expected.GetErrorId(), c.expectedError);
        EXPECT_EQ(Row(i).m_expected.IsError(), c.expectedError != 0);
    }
    EXPECT_EQ(Row(8).m_output.GetText(), "01") << "a failing row keeps what was read";
    EXPECT_EQ(Row(10).m_expected.GetText(), "");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "t.kxv line#:8 Net Number is different.\n",
                         "t.kxv line#:9 Net Number is different.\n",
                         "t.kxv line#:10 Can't interpret the 10 line.\n",
                         "t.kxv line#:11 Net Number is different.\n",
                         "t.kxv line#:15 Net Number is different.\n",
                     }));
}

TEST(CheckValue, XOnlyWhereAllowed) {
    struct Case {
        const char* text;
        bool xAllowed;
        std::int32_t result;
    };
    // A final H selects hexadecimal and is not a digit itself, so "H" alone has nothing wrong in
    // it. In "0x1H" the x is judged as a digit and fails, for there is no 0x prefix.
    const Case cases[] = {
        {"0101", false, 0},
        {"01X1", false, kIdsNotBinary},
        {"01x1", true, 0},
        {"AfH", false, 0},
        {"XH", false, kIdsNotHexadecimal},
        {"xh", true, 0},
        {"H", false, 0},
        {"", false, 0},
        {"2", false, kIdsNotBinary},
        {"0x1H", false, kIdsNotHexadecimal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CDataListFile::CheckValue(c.text, c.xAllowed), c.result);
    }
}

// Nets 10 and 20 with three value rows, and one row of net 0 that no net has.
class WrittenFiles : public testing::Test {
protected:
    void SetUp() override {
        AddNet(test, 10, "U1.A0 U1.A1", "Dev1.D0");
        AddNet(test, 20, "Dev1.D0", "U1.A1");
        for (auto [net, output, expected] :
             {std::tuple{10, "01", "1"}, std::tuple{10, "10", "X"}, std::tuple{20, "1", "0\"1"},
              std::tuple{0, "1", "1"}}) {
            auto row = test.GetDataPatterns().Add(-1);
            row->m_netNumber = net;
            row->m_output.SetText(output);
            row->m_expected.SetText(expected);
        }
        // Called last, when the nets and value rows it works on are all in place.
        test.BuildRows();
    }

    CConnectionTest test{"/t/bus.kxn", nullptr};
};

TEST_F(WrittenFiles, DataListNumbersNetsInDisplayOrderAndKeepsRowsOfNoNet) {
    // The file holds the net's position, not its own number: net 10 is written as 1 and net 20 as
    // 2. The row that belongs to no net keeps its 0 and comes last.
    EXPECT_EQ(CDataListFile::FormatLines(test), (std::vector<std::string>{
                                                    "[NetValue]",
                                                    "   1, 01, 1",
                                                    "   1, 10, X",
                                                    "   2, 1, 0\"1",
                                                    "   0, 1, 1",
                                                }));
}

TEST_F(WrittenFiles, DataListReadsBackTheSame) {
    std::string text;
    // FormatLines gives lines without ends, so the CR LF is added here.
    for (const auto& line : CDataListFile::FormatLines(test)) text += line + "\r\n";
    CConnectionTest again("bus", nullptr);
    CDataListFile reader;
    EXPECT_FALSE(reader.ReadText(again, text)) << "the row of no net keeps its error";
    ASSERT_EQ(again.GetDataPatterns().GetCount(), 4);
    EXPECT_EQ(again.GetDataPatterns().GetAt(2)->m_expected.GetText(), "0\"1")
        << "'\"' is an ordinary character";
    EXPECT_EQ(again.GetDataPatterns().GetAt(3)->m_netNumber, 0);
}

TEST_F(WrittenFiles, AValueThatWouldNotReadBackIsFound) {
    struct Case {
        const char* expected;
        int line;
    };
    const Case cases[] = {{"0\"1", 0}, {"0,1", 4}, {"0;1", 4}, {"0 1", 4}, {"01\n", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        test.GetDataPatterns().GetAt(2)->m_expected.SetText(c.expected);
        CtUnwritable bad;
        CDataListFile::FormatLines(test, &bad);
        EXPECT_EQ(bad.line, c.line);
        EXPECT_EQ(bad.text, c.line != 0 ? c.expected : "");
    }
}

TEST_F(WrittenFiles, ResultsHaveAHeaderAndOneLinePerRow) {
    test.GetDataPatterns().GetAt(0)->m_input.SetText("1");
    test.GetDataPatterns().GetAt(0)->m_result = "OK";
    const auto lines = CResultListFile::FormatLines(test);
    // Seven heading lines, the empty one included, and three rows. The fourth value row has no net
    // and so is not listed.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], ";");
    EXPECT_EQ(lines[1], "; Test Pattern : bus");
    EXPECT_EQ(lines[2], "; Net List     : (none)") << "no file /t/bus.kxn";
    EXPECT_EQ(lines[3], "; Data List    : (none)");
    EXPECT_EQ(lines[4].substr(0, 17), "; Date         : ");
    // The time differs from run to run, so only its length of 19 characters is checked.
    EXPECT_EQ(lines[4].size(), 17u + 19u) << lines[4];
    EXPECT_EQ(lines[5], ";");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "    1, U1.A0 U1.A1, Dev1.D0, 01, 1, 1, OK");
    // Number and pin lists stand only on the net's first row; a further row leaves these three
    // fields empty. Input and result are empty too, since only row 0 was given them.
    EXPECT_EQ(lines[8], ", , , 10, X, , ");
    EXPECT_EQ(lines[9], "    2, Dev1.D0, U1.A1, 1, 0\"1, , ");

    // Fields as they stand, also those the net list could not hold.
    test.GetNets().GetAt(1)->m_input.SetText("U1.A1 ; x");
    EXPECT_EQ(CResultListFile::FormatLines(test)[9], "    2, Dev1.D0, U1.A1 ; x, 1, 0\"1, , ");
}

}  // namespace
