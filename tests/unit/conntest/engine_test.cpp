/*
 * Runs CConnectionTest against a TestHost whose wires stand for the board, and checks what
 * building, learning and running leave in the rows. Fixtures add nets and call Rebuild, which
 * joins nets and value rows into display rows. Learning then stores the scanned inputs as expected
 * values, and a run compares new captures with them and puts OK or NG into the same CCTDataPattern
 * objects. Tests that change a text through SetText call Rebuild before they learn or run. Between
 * calls they change the host's wires or make its scans fail, so that unchanged rows get another
 * outcome.
 */
#include <gtest/gtest.h>

#include "base/string_table.h"
#include "conntest/ct_ids.h"
#include "conntest/data_list_file.h"
#include "conntest/net_list_file.h"
#include "support/recording_messages.h"
#include "unit/conntest/ct_test_host.h"
#include "unit/model/model_fixtures.h"

namespace {

// Net 1 drives U1.A0 U1.A1 into Dev1.D0 and U1.IN0, wired A0-D0 and A1-IN0; net 2 drives
// Dev1.D1 into U1.A1, wired D1-A1.
class Engine : public testing::Test {
protected:
    // Rebuild gives a net without value rows one empty row, so index 0 of the data patterns
    // belongs to net 1 and index 1 to net 2. Tests rely on these indices.
    void SetUp() override {
        // The A0-D0 wire has to stay first: a test cuts it by erasing the first element.
        host.wires = {{host.t.a0, host.t.d0}, {host.t.a1, host.t.in0}, {host.t.d1, host.t.a1}};
        AddNet(test, 1, "U1.A0 U1.A1", "Dev1.D0 U1.IN0");
        AddNet(test, 2, "Dev1.D1", "U1.A1");
        test.Rebuild();
    }
    // Automatic patterns for every net, rows rebuilt.
    void CreatePatterns() {
        // Makes six rows, 0 to 3 for the two output pins of net 1 and 4 to 5 for the single one of
        // net 2. Expected values stay empty, so callers learn before they run.
        test.CreateOutputPatternsForAllNets();
        test.Rebuild();
    }
    std::vector<std::string> Column(CCTDataValue CCTDataPattern::*value) const {
        std::vector<std::string> texts;
        for (const auto& row : test.GetTestPatterns().GetRows())
            texts.push_back(((*row->m_dataPattern).*value).GetText());
        return texts;
    }
    std::vector<std::string> Results() const {
        std::vector<std::string> results;
        for (const auto& row : test.GetTestPatterns().GetRows())
            results.push_back(row->m_dataPattern->m_result);
        return results;
    }

    // Declared before the test, which takes its address: members are built in this order and
    // destroyed in reverse, so the host outlives the test.
    TestHost host;
    CConnectionTest test{"/proj/t.kxn", &host};
};

TEST(AutomaticPatterns, TextsForEachPinCount) {
    struct Case {
        int n;
        std::vector<std::string> texts;
    };
    // With one pin the alternating texts would only repeat 0 and 1, so they are empty and net 2 of
    // the fixture gets two rows, not four. An odd count just breaks off, as in 01010.
    const Case cases[] = {
        {1, {"0", "", "", "1"}},
        {2, {"00", "01", "10", "11"}},
        {4, {"0000", "0101", "1010", "1111"}},
        {5, {"00000", "01010", "10101", "11111"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ((std::vector<std::string>{CConnectionTest::MakeAllZerosText(c.n),
                                            CConnectionTest::MakeAlternating01Text(c.n),
                                            CConnectionTest::MakeAlternating10Text(c.n),
                                            CConnectionTest::MakeAllOnesText(c.n)}),
                  c.texts);
    }
}

TEST_F(Engine, AutomaticPatternsReplaceTheRowsOfEachNet) {
    // An old expected value is planted here to show that new patterns do not keep it.
    test.GetDataPatterns().GetAt(0)->m_expected.SetText("11");
    CreatePatterns();
    EXPECT_EQ(Column(&CCTDataPattern::m_output),
              (std::vector<std::string>{"00", "01", "10", "11", "0", "1"}));
    EXPECT_EQ(Column(&CCTDataPattern::m_expected), std::vector<std::string>(6));
    EXPECT_TRUE(test.GetDataPatterns().GetAt(0)->m_output.IsChanged());
    EXPECT_FALSE(test.CanRunPattern(0)) << "no expected value yet";
    EXPECT_TRUE(test.CanLearnExpectedValues(0));
}

TEST_F(Engine, LearningOnAGoodBoardThenRunningJudgesEveryRow) {
    CreatePatterns();
    // Row -1 takes all rows, with one scan each. The wires run straight from the first output to
    // the first input and so on, so every learned text equals its output text.
    EXPECT_TRUE(test.LearnExpectedValues(-1, 0));
    EXPECT_EQ(Column(&CCTDataPattern::m_expected),
              (std::vector<std::string>{"00", "01", "10", "11", "0", "1"}));
    EXPECT_TRUE(test.IsDataUpdated());
    EXPECT_FALSE(test.AreResultsUnsaved()) << "learning is no run";
    EXPECT_EQ(test.GetTimeOfLastRun(), 0);

    // Learning has just set the flag. Unless it is cleared here, the later check that a run over
    // all rows leaves it alone could not pass.
    test.SetDataUpdated(false);
    EXPECT_TRUE(test.RunTest(-1, 0));
    EXPECT_EQ(Results(), (std::vector<std::string>{"OK", "OK", "OK", "OK", "OK", "OK"}));
    EXPECT_EQ(Column(&CCTDataPattern::m_input),
              (std::vector<std::string>{"00", "01", "10", "11", "0", "1"}));
    EXPECT_FALSE(test.IsDataUpdated()) << "running all rows";
    EXPECT_TRUE(test.AreResultsUnsaved());
    EXPECT_GT(test.GetTimeOfLastRun(), 0);
    EXPECT_EQ(host.scans, 12);

    // A0 no longer reaches D0: the rows driving A0 high fail.
    host.wires.erase(host.wires.begin());
    // With the wire cut D0 reads 0. Row 10 captures 00 against the learned 10, and row 11 captures
    // 01 against 11; the first two rows expect a low D0 and still pass.
    EXPECT_TRUE(test.RunTest(-1, 0));
    EXPECT_EQ(Results(), (std::vector<std::string>{"OK", "OK", "NG", "NG", "OK", "OK"}));
}

TEST_F(Engine, ModesChooseTheRowTheNetOrAll) {
    CreatePatterns();
    test.LearnExpectedValues(-1, 0);
    struct Case {
        int row;
        int mode;
        int scans;
        bool dataUpdated;
    };
    // Mode 1 widens a row to its net: row 2 lies in net 1 and takes 4 scans, row 5 in net 2 and
    // takes 2. Mode 0 runs the row alone. Row 9 does not exist, so nothing is scanned and the call
    // returns false. Of these cases only the runs of a single net set the data flag.
    const Case cases[] = {
        {-1, 1, 6, false}, {2, 1, 4, true}, {5, 1, 2, true}, {2, 0, 1, false}, {9, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.row << "/" << c.mode);
        test.SetDataUpdated(false);
        host.scans = 0;
        EXPECT_EQ(test.RunTest(c.row, c.mode), c.scans > 0);
        EXPECT_EQ(host.scans, c.scans);
        EXPECT_EQ(test.IsDataUpdated(), c.dataUpdated);
    }
}

TEST_F(Engine, DontCareBitsAreNotCompared) {
    auto& values = *test.GetDataPatterns().GetAt(0);
    values.m_output.SetText("10");  // A0 high, A1 low: D0 high, IN0 low
    struct Case {
        const char* expected;
        const char* result;
    };
    // The capture is 10 in each case. X skips its own position only, so X1 still fails where 1
    // meets the captured 0. H passes against that same 0, so it is not judged like a 1.
    const Case cases[] = {{"10", "OK"}, {"1X", "OK"}, {"X0", "OK"}, {"00", "NG"},
                          {"XH", "OK"}, {"01", "NG"}, {"X1", "NG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        values.m_expected.SetText(c.expected);
        test.Rebuild();
        ASSERT_TRUE(test.RunTest(0, 0));
        EXPECT_EQ(values.m_result, c.result);
        EXPECT_EQ(values.m_input.GetText(), "10");
    }
}

TEST_F(Engine, AFailedScanEndsTheRunWithItsMessageAndLeavesNoVerdict) {
    RecordingMessageService messages;
    CreatePatterns();
    test.LearnExpectedValues(-1, 0);
    ASSERT_TRUE(test.RunTest(-1, 0));
    host.failScans = true;
    host.scans = 0;
    EXPECT_FALSE(test.RunTest(-1, 0));
    EXPECT_TRUE(test.DidScanFail());
    // The first failing scan ends the run. The five rows not reached lose the verdicts and
    // captures of the good run above as well.
    EXPECT_EQ(host.scans, 1);
    const std::vector<std::string> none(6, "");
    EXPECT_EQ(Results(), none) << "no row keeps the verdict of an earlier scan";
    EXPECT_EQ(Column(&CCTDataPattern::m_input), none);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsExtestFailed)});
    EXPECT_FALSE(test.LearnExpectedValues(-1, 0));
    EXPECT_EQ(Column(&CCTDataPattern::m_expected)[0], "00") << "no capture learned";
    EXPECT_EQ(messages.Texts().size(), 2u);
    // The engine's why follows the text: the probe's holder, for one.
    host.failure = "The Halyard Probe is held by another program (process 7 holder)";
    messages.Clear();
    EXPECT_FALSE(test.RunTest(-1, 0));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{LoadString(kIdsExtestFailed) + "\n" + host.failure});

    host.failScans = false;
    messages.Clear();
    EXPECT_TRUE(test.RunTest(-1, 0));
    EXPECT_EQ(Results(), std::vector<std::string>(6, "OK"));
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(Engine, AResultsDateIsNeverLaterThanAVerdictItHolds) {
    CreatePatterns();
    test.LearnExpectedValues(-1, 0);
    ASSERT_TRUE(test.RunTest(-1, 0));
    const std::int64_t first = test.GetTimeOfLastRun();
    EXPECT_EQ(test.GetResultsTime(), first);
    // Moves the verdicts back by 60 so that old and new ones differ without the test having to
    // wait.
    for (const auto& row : test.GetTestPatterns().GetRows()) row->m_dataPattern->m_resultTime -= 60;
    // One row again: the others keep verdicts of the earlier run, so the date stays there.
    ASSERT_TRUE(test.RunTest(4, 0));
    // The date is that of the oldest verdict among the rows: five still hold first - 60, and the
    // fresh one of row 4 does not raise it.
    EXPECT_EQ(test.GetResultsTime(), first - 60);
    ASSERT_TRUE(test.RunTest(-1, 0));
    EXPECT_EQ(test.GetResultsTime(), test.GetTimeOfLastRun());
}

TEST_F(Engine, RowsInErrorAreNeitherRunNorLearned) {
    auto& values = *test.GetDataPatterns().GetAt(0);
    values.m_output.SetText("1x");
    values.m_expected.SetText("00");
    test.Rebuild();
    EXPECT_FALSE(test.RunTest(0, 0));
    EXPECT_FALSE(test.LearnExpectedValues(0, 0));
    EXPECT_EQ(host.scans, 0);
}

TEST_F(Engine, LearnedDontCarePositionsComeBackAsX) {
    auto& values = *test.GetDataPatterns().GetAt(0);
    values.m_output.SetText("11");
    // The drive of 11 captures 11, so learning replaces the 0 by 1 and leaves the X where it
    // stands.
    values.m_expected.SetText("X0");
    test.Rebuild();
    ASSERT_TRUE(test.LearnExpectedValues(0, 0));
    EXPECT_EQ(values.m_expected.GetText(), "X1");
    EXPECT_TRUE(values.m_expected.IsChanged());
}

TEST_F(Engine, AValueErrorGoesWhenItsPinListIsFixed) {
    // NOSUCH resolves to no pin, so the input list of net 3 has no pin count. Its value row is at
    // index 2, behind one row each for nets 1 and 2.
    auto net = AddNet(test, 3, "U1.A0", "NOSUCH");
    test.Rebuild();
    auto& values = *test.GetDataPatterns().GetAt(2);
    values.m_output.SetText("1");
    values.m_expected.SetText("1");
    test.Rebuild();
    ASSERT_EQ(values.m_expected.GetErrorId(), kIdsNoPinCount);
    // The expected value is sized by this list, so its error came from here and not from its own
    // text. Only the list is changed, and the next Rebuild has to lift the error.
    net->m_input.SetText("Dev1.D0");
    test.Rebuild();
    EXPECT_FALSE(values.m_expected.IsError());
    EXPECT_TRUE(test.CanRunPattern(2));
}

// Net 1 drives U1.A0 into Dev1.D0 (rows 0 and 1); a second net 1 drives U1.A1 and Dev1.D1
// into U1.IN0 (row 2, rows of its own).
class RepeatedNetNumbers : public testing::Test {
protected:
    // Both value rows carry number 1 and go to the first net that has it; Rebuild gives the second
    // net an empty row. Without an A0-D0 wire row 1 fails, so the first net shows one OK and one
    // NG by which tests can see its verdicts survive.
    void SetUp() override {
        host.wires = {{host.t.a1, host.t.in0}};  // A0 does not reach D0
        AddNet(test, 1, "U1.A0", "Dev1.D0");
        AddNet(test, 1, "U1.A1 Dev1.D1", "U1.IN0");
        for (const char* text : {"0", "1"}) {
            auto& values = *test.GetDataPatterns().Add(-1);
            values.m_netNumber = 1;
            values.m_output.SetText(text);
            values.m_expected.SetText(text);
        }
        test.Rebuild();
    }
    // Output, expected, input value and result of every display row.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (const auto& row : test.GetTestPatterns().GetRows()) {
            const CCTDataPattern& v = *row->m_dataPattern;
            rows.push_back(v.m_output.GetText() + "|" + v.m_expected.GetText() + "|" +
                           v.m_input.GetText() + "|" + v.m_result);
        }
        return rows;
    }

    TestHost host;
    CConnectionTest test{"/proj/t.kxn", &host};
};

TEST_F(RepeatedNetNumbers, TheLaterNetIsInErrorWithRowsOfItsOwnAndNoVerdict) {
    const auto later = test.GetNets().GetAt(1);
    EXPECT_EQ(later->m_output.GetErrorId(), kIdsRedundantNetNumber);
    EXPECT_EQ(later->m_input.GetErrorId(), kIdsRedundantNetNumber);
    ASSERT_EQ(test.GetTestPatterns().GetCount(), 3);
    EXPECT_EQ(test.GetDataPatterns().GetAt(0)->m_output.m_pinCount, 1) << "sized for the first";
    // The later net needs a value object of its own, or an edit of its row would change the first
    // net's values.
    EXPECT_NE(test.GetTestPatterns().GetAt(2)->m_dataPattern,
              test.GetTestPatterns().GetAt(0)->m_dataPattern);
    EXPECT_TRUE(test.CanRunPattern(1));
    EXPECT_FALSE(test.CanRunPattern(2));
    EXPECT_FALSE(test.CanLearnExpectedValues(2));

    ASSERT_TRUE(test.RunTest(-1, 0));
    EXPECT_EQ(host.scans, 2) << "the later net never runs";
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0|0|0|OK", "1|1|0|NG", "|||"}));
    // Naming the later net's row directly, to run or to learn, is refused before any scan.
    host.scans = 0;
    EXPECT_FALSE(test.RunTest(2, 1));
    EXPECT_FALSE(test.LearnExpectedValues(2, 0));
    EXPECT_EQ(host.scans, 0);

    const auto csv = CResultListFile::FormatLines(test);
    EXPECT_EQ(csv.back(), "    2, U1.A1 Dev1.D1, U1.IN0, , , , ");
    // Saved as two nets, the later one numbered 2 with its own row.
    EXPECT_EQ(CNetListFile::FormatLines(test).back(), "    2, U1.A1 Dev1.D1, U1.IN0");
    EXPECT_EQ(CDataListFile::FormatLines(test),
              (std::vector<std::string>{"[NetValue]", "   1, 0, 0", "   1, 1, 1", "   2, , "}));
}

TEST_F(RepeatedNetNumbers, EditsOfTheLaterNetTouchOnlyItsOwnRows) {
    ASSERT_TRUE(test.RunTest(-1, 0));
    const std::vector<std::string> first{"0|0|0|OK", "1|1|0|NG"};
    test.SetCellText(2, kColumnOutputValue, "11");
    test.SetCellText(2, kColumnExpectedValue, "1");
    test.AddOutputPattern(2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{first[0], first[1], "11|1||", "|||"}));
    int row = 3;
    test.DeleteOutputPattern(row);
    // The first net in order owns the number, so letting the two change places would hand rows 0
    // and 1 to the other net.
    EXPECT_FALSE(test.CanMoveNetUp(row));
    EXPECT_FALSE(test.CanMoveNetDown(0));
    test.MoveNetUp(row);
    EXPECT_EQ(Rows(), (std::vector<std::string>{first[0], first[1], "11|1||"}))
        << "the later net does not pass the first of its number and keeps its row";
    row = 2;
    // Takes row 2 along but leaves the first net's value rows and verdicts, although both nets
    // carry number 1.
    test.DeleteNet(row);
    ASSERT_EQ(test.GetNets().GetCount(), 1);
    EXPECT_EQ(test.GetNets().GetAt(0)->m_output.GetText(), "U1.A0");
    EXPECT_EQ(Rows(), first);
}

TEST_F(RepeatedNetNumbers, ALaterNetWhoseNumberIsItsOwnAgainKeepsItsRows) {
    test.SetCellText(2, kColumnOutputValue, "11");
    // Row 0 belongs to the first net. Once it is gone number 1 is no longer repeated, so the error
    // lifts from the remaining net, which keeps its typed 11. The deleted net's two value rows go
    // too, leaving one.
    int row = 0;
    test.DeleteNet(row);
    ASSERT_EQ(test.GetNets().GetCount(), 1);
    EXPECT_FALSE(test.GetNets().GetAt(0)->m_output.IsError());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"11|||"}));
    EXPECT_EQ(test.GetDataPatterns().GetCount(), 1);
}

// A net that cannot run any more, however it came to that, shows no verdict of an earlier run.
TEST_F(Engine, ARowThatCannotRunLosesItsVerdict) {
    CreatePatterns();
    ASSERT_TRUE(test.LearnExpectedValues(-1, 0));
    ASSERT_TRUE(test.RunTest(-1, 0));
    ASSERT_EQ(Results(), std::vector<std::string>(6, "OK"));
    const auto second = test.GetNets().GetAt(1);
    host.t.d1->Rename("D9");  // the pin list no longer names a port
    test.Rebuild();
    ASSERT_TRUE(second->m_output.IsError());
    // Only net 2 loses verdicts and captures in the Rebuild; net 1 still resolves and keeps those
    // of the run.
    EXPECT_EQ(Results(), (std::vector<std::string>{"OK", "OK", "OK", "OK", "", ""}));
    EXPECT_EQ(Column(&CCTDataPattern::m_input),
              (std::vector<std::string>{"00", "01", "10", "11", "", ""}));
}

// Nets of 70 pins wired W(i) to V(i): values hold the last 64 pins.
TEST(EngineLimits, ListsOfMoreThanSixtyFourPinsRunOnTheirLastSixtyFour) {
    TestHost host;
    std::string outputs, inputs;
    std::vector<std::shared_ptr<CPort>> w, v;
    for (int i = 0; i < 70; ++i) {
        const std::string n = std::to_string(i);
        w.push_back(AddTestPort(host.t.u1, "W" + n, "W" + n, kPortInOut));
        v.push_back(AddTestPort(host.t.dev1, "V" + n, "V" + n, kPortInOut));
        host.wires.emplace_back(w.back(), v.back());
        outputs += " U1.W" + n;
        inputs += " Dev1.V" + n;
    }
    for (const auto& port : w) host.allPorts.push_back(port);
    for (const auto& port : v) host.allPorts.push_back(port);
    CConnectionTest test("/proj/t.kxn", &host);
    AddNet(test, 1, outputs, inputs);
    auto& values = *test.GetDataPatterns().Add(-1);
    values.m_netNumber = 1;
    values.m_output.SetText(std::string(70, '1'));
    values.m_expected.SetText(std::string(70, '1'));
    // Collects what the Rebuild reports until the list is closed: one line for the output list and
    // one for the input list.
    test.OpenErrorList();
    test.Rebuild();
    const std::vector<std::string> lines = test.CloseErrorList();
    ASSERT_EQ(lines.size(), 2u) << "one warning a list";
    EXPECT_NE(lines[0].find(LoadString(kIdsPinListOver64)), std::string::npos) << lines[0];
    ASSERT_TRUE(test.CanRunPattern(0)) << "not refused";
    EXPECT_EQ(test.GetNets().GetAt(0)->m_output.m_pinCount, 70);

    ASSERT_TRUE(test.RunTest(0, 0));
    // The first 70 - 64 = 6 positions read 0 although 1 is expected there.
    EXPECT_EQ(values.m_input.GetText(), std::string(6, '0') + std::string(64, '1'));
    EXPECT_EQ(values.m_result, "OK") << "the input pins before the last 64 are not compared";
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(w[static_cast<std::size_t>(i)]->GetOutputValue(), i < 6 ? kPinLow : kPinHigh)
            << "the output pins before the last 64 are driven low: W" << i;
    // Cuts W69 from V69, the last position and so one of the 64 compared. A cut among the first
    // six would not change the verdict.
    host.wires.pop_back();
    ASSERT_TRUE(test.RunTest(0, 0));
    EXPECT_EQ(values.m_result, "NG");
}

}  // namespace
