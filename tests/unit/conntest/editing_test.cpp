/*
 * Drives the editing of a connection test, mostly through its document as the user interface
 * would: a fake view supplies the selected or drop cell, the document changes the test, and the
 * new selection goes back to the view. The checks read the display rows, the selection, the test's
 * data-updated flag and the modified marks counted by a fake application. Where edge cases matter,
 * the test object is called directly, with the row passed in and out. Many cases run on the state
 * left by the one before, so their order is part of the test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "conntest/ct_ids.h"
#include "support/temp_dir.h"
#include "unit/conntest/ct_doc_fakes.h"
#include "unit/conntest/ct_test_host.h"

namespace {

using Rows = std::vector<std::string>;

// A document on a test of the test board (U1: A0 pin 1 O, A1 pin 2 I/O, IN0 pin 3 I; Dev1:
// D0 pin 10 I/O, D1 pin 11 O3), wired A0-D0 and A1-IN0.
class Editing : public testing::Test {
protected:
    void SetUp() override {
        host.wires = {{host.t.a0, host.t.d0}, {host.t.a1, host.t.in0}};
        // The view and the new document come first, so that the test is set on a document that
        // already has a view to update.
        doc.SetView(&view);
        doc.OnNewDocument();
        doc.SetConnectionTest(test);
    }
    // Selects the cell as a click does.
    void Select(int row, int column = 4) {
        view.row = row;
        view.column = column;
    }

    TestHost host;
    std::shared_ptr<CConnectionTest> test = std::make_shared<CConnectionTest>("bus", &host);
    FakeView view;
    FakeDocHost app;
    // Declared last and therefore destroyed first, while the application, view and test it was
    // given still exist.
    CConnectionTestDoc doc{app};
};

TEST_F(Editing, AScriptedSequenceGivesTheRowsSelectionAndFlagsAtEveryStep) {
    struct Step {
        const char* name;
        std::function<void()> act;
        Rows rows;
        int selection;
        bool dataUpdated;
    };
    // The steps share one test, and each expected list builds on the one before. A step inserted
    // or removed shifts the row numbers that later steps select.
    const Step steps[] = {
        {"add a net to the empty list",
         [&] {
             Select(-1);
             doc.AddNet();
         },
         {"1:|:/"},
         0,
         true},
        {"output pins",
         [&] { doc.SetCellText(0, kColumnOutputPins, "U1.A0 U1.A1"); },
         {"1:U1.A0 U1.A1|:/"},
         0,
         true},
        {"input pins",
         [&] { doc.SetCellText(0, kColumnInputPins, "Dev1.D0 U1.IN0"); },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:/"},
         0,
         true},
        {"automatic patterns",
         [&] {
             // Two output pins give 2 x 2 = 4 patterns, 00 to 11. The net's one empty row becomes
             // the first of them, so four rows remain, not five.
             Select(0);
             doc.CreateOutputPatternsAutomatically();
         },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/", "1::01/", "1::10/", "1::11/"},
         0,
         true},
        {"an expected value",
         [&] { doc.SetCellText(1, kColumnExpectedValue, "0X"); },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/", "1::01/0X", "1::10/", "1::11/"},
         1,
         true},
        {"add an output pattern after row 1",
         [&] {
             // The empty row goes in below the selected one, at row 2, while the selection stays
             // on row 1.
             Select(1);
             doc.AddOutputPattern();
         },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/", "1::01/0X", "1::/", "1::10/", "1::11/"},
         1,
         true},
        {"delete it again",
         [&] {
             // Row 2 is the empty one just added. The selection keeps its number and so lands on
             // the row that moved up, "10".
             Select(2);
             doc.DeleteOutputPattern();
         },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/", "1::01/0X", "1::10/", "1::11/"},
         2,
         true},
        {"add a net after net 1",
         [&] {
             Select(3);
             doc.AddNet();
         },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/", "1::01/0X", "1::10/", "1::11/", "2:|:/"},
         3,
         true},
        {"drop pins onto its output list",
         [&] {
             // Row 4 is the only row of net 2. The blanks around the dropped name are trimmed, and
             // the selection moves from row 3 to the drop row.
             view.dropRow = 4;
             view.dropColumn = kColumnOutputPins;
             doc.DropPins(" Dev1.D1 ");
         },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/", "1::01/0X", "1::10/", "1::11/", "2:Dev1.D1|:/"},
         4,
         true},
        {"move net 2 up, selection follows",
         [&] {
             Select(4);
             doc.MoveNetUp();
         },
         {"2:Dev1.D1|:/", "1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/", "1::01/0X", "1::10/", "1::11/"},
         0,
         true},
        {"move net 1 up keeps the row inside the net",
         [&] {
             // Net 1 now covers rows 1 to 4, so row 2 is its second row. With the net back at the
             // top, its second row is row 1.
             Select(2);
             doc.MoveNetUp();
         },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/", "1::01/0X", "1::10/", "1::11/", "2:Dev1.D1|:/"},
         1,
         true},
        {"hexadecimal for the whole list skips the partial don't-care",
         [&] {
             // Row -1 addresses the whole list. 10 becomes 2H, but 0X stays: its one hexadecimal
             // digit would have a known bit and a don't-care bit, which no single digit can show.
             // Going back to binary restores both digits, 0H to 00, one for each pin.
             Select(-1);
             doc.DisplayHex();
         },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:0H/", "1::1H/0X", "1::2H/", "1::3H/", "2:Dev1.D1|:/"},
         -1,
         true},
        {"binary again",
         [&] { doc.DisplayBinary(); },
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/", "1::01/0X", "1::10/", "1::11/", "2:Dev1.D1|:/"},
         -1,
         true},
        {"pin names for the whole list",
         [&] { doc.ShowNames(1); },
         {"1:U1.1 U1.2|Dev1.10 U1.3:00/", "1::01/0X", "1::10/", "1::11/", "2:Dev1.11|:/"},
         -1,
         true},
        {"port names for the output list of net 1",
         [&] {
             // With a pin list cell selected only that list changes: the net's input list and net
             // 2 keep showing pin numbers.
             Select(0, kColumnOutputPins);
             doc.ShowNames(0);
         },
         {"1:U1.A0 U1.A1|Dev1.10 U1.3:00/", "1::01/0X", "1::10/", "1::11/", "2:Dev1.11|:/"},
         0,
         true},
        {"delete net 2, the last: the new last net is selected",
         [&] {
             Select(4);
             doc.DeleteNet();
         },
         {"1:U1.A0 U1.A1|Dev1.10 U1.3:00/", "1::01/0X", "1::10/", "1::11/"},
         0,
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared before each step, so that the step has to set it itself. Steps that only change
        // the display, such as hexadecimal, set it as well.
        test->SetDataUpdated(false);
        step.act();
        EXPECT_EQ(RowsOf(*test), step.rows);
        EXPECT_EQ(view.row, step.selection);
        EXPECT_EQ(test->IsDataUpdated(), step.dataUpdated);
    }
    EXPECT_EQ(test->GetNotation(), kNotationBinary);
    // The change to port names touched one cell only, so the mode is still the one set for the
    // whole list.
    EXPECT_EQ(test->GetNameDisplayMode(), 1);

    // The sequence left a test that learns and runs.
    Select(-1);
    // The fake scan carries levels over the wires A0-D0 and A1-IN0. Learning stores what it
    // captures as expected values, so the run that follows finds the same levels and each row is
    // OK.
    EXPECT_TRUE(doc.LearnExpectedValues());
    EXPECT_TRUE(doc.RunConnectionTest());
    for (const auto& row : test->GetTestPatterns().GetRows())
        EXPECT_EQ(row->m_dataPattern->m_result, "OK");
}

TEST_F(Editing, CellEditsClearWhatDependsOnThem) {
    AddNet(*test, 1, "U1.A0 U1.A1", "Dev1.D0 U1.IN0");
    // The helper puts the net straight into the net list, so the test has to be rebuilt before its
    // rows can be used.
    test->Rebuild();
    test->CreateOutputPatternsForAllNets();
    test->Rebuild();
    test->LearnExpectedValues(-1, 0);
    test->RunTest(-1, 0);
    struct Case {
        int column;
        int row;
        Rows rows;
        std::vector<std::string> inputs;
    };
    // How far an edit reaches depends on the column. An expected value clears the captured input
    // of its row; an output value also clears the row's expected value. A new input list clears
    // expected and captured values on all rows of the net, and a new output list the output values
    // too. Edits add up: row 2 still shows the 11 of the second case in the third.
    const Case cases[] = {
        {kColumnExpectedValue,
         1,
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/00", "1::01/11", "1::10/10", "1::11/11"},
         {"00", "", "10", "11"}},
        {kColumnOutputValue,
         2,
         {"1:U1.A0 U1.A1|Dev1.D0 U1.IN0:00/00", "1::01/11", "1::11/", "1::11/11"},
         {"00", "", "", "11"}},
        {kColumnInputPins,
         0,
         {"1:U1.A0 U1.A1|U1.IN0 Dev1.D0:00/", "1::01/", "1::11/", "1::11/"},
         {"", "", "", ""}},
        {kColumnOutputPins,
         0,
         {"1:U1.A1 U1.A0|U1.IN0 Dev1.D0:/", "1::/", "1::/", "1::/"},
         {"", "", "", ""}},
    };
    // Paired with the cases by index: texts[i] is the new text for cases[i].
    const char* texts[] = {"11", "11", "U1.IN0 Dev1.D0", "U1.A1 U1.A0"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].column);
        doc.SetCellText(cases[i].row, cases[i].column, texts[i]);
        EXPECT_EQ(RowsOf(*test), cases[i].rows);
        std::vector<std::string> inputs;
        for (const auto& row : test->GetTestPatterns().GetRows())
            inputs.push_back(row->m_dataPattern->m_input.GetText());
        EXPECT_EQ(inputs, cases[i].inputs);
    }
}

TEST_F(Editing, NetNumbersAndSelectionsAtTheEdges) {
    AddNet(*test, 2, "U1.A0", "Dev1.D0");
    AddNet(*test, 5, "U1.A1", "U1.IN0");
    // No net has number 9, so this row is not displayed, but it still counts when a number is
    // chosen for a new net: the highest of 2, 5 and 9 is 9, and the net gets 10.
    test->GetDataPatterns().Add(-1)->m_netNumber = 9;
    test->Rebuild();
    int row = 0;
    test->AddNet(row);
    EXPECT_EQ(test->GetNets().GetAt(1)->GetNumber(), 10) << "above nets and value rows";
    EXPECT_EQ(row, 0);
    // The new net went in after the selected one, so the rows are net 2, net 10 and net 5, one
    // each. The first cannot go up, nor the last down.
    EXPECT_FALSE(test->CanMoveNetUp(0));
    EXPECT_TRUE(test->CanMoveNetUp(1));
    EXPECT_FALSE(test->CanMoveNetDown(2));
    int first = -1, count = -1;
    // Positions count from 1 here, so 0 lies before the first net and 4 after the third. For
    // position 0 the call fails but still sets both values, so that first + count is row 0, where
    // the first net begins.
    EXPECT_FALSE(test->GetNetRows(0, first, count));
    EXPECT_EQ(first + count, 0);
    EXPECT_FALSE(test->GetNetRows(4, first, count));
    EXPECT_TRUE(test->GetNetRows(3, first, count));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(count, 1);
    // Row 2 is net 5, the last. With it gone, the selection falls back to row 1, net 10.
    row = 2;
    test->DeleteNet(row);
    EXPECT_EQ(row, 1) << "the new last net";
    row = 0;
    test->DeleteOutputPattern(row);
    EXPECT_EQ(test->GetTestPatterns().GetCount(), 2) << "a new empty row for the net";
    // Row 0 is deleted twice, which empties the list; the selection is then -1.
    for (int i = 0; i < 2; ++i) {
        row = 0;
        test->DeleteNet(row);
    }
    EXPECT_EQ(row, -1);
}

TEST_F(Editing, ADropOutsideTheRowsMakesANet) {
    struct Case {
        int column;
        Rows rows;
    };
    // Row 3 does not exist in an empty test, so the drop creates net 1 and sets the row to 0.
    // Columns 0 and 2 both fill the output list, and column 5 the input list.
    const Case cases[] = {{0, {"1:U1.A0|:/"}}, {2, {"1:U1.A0|:/"}}, {5, {"1:|U1.A0:/"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        auto fresh = std::make_shared<CConnectionTest>("t", &host);
        int row = 3;
        EXPECT_TRUE(fresh->DropPins(row, c.column, "U1.A0"));
        EXPECT_EQ(RowsOf(*fresh), c.rows);
        EXPECT_EQ(row, 0);
    }
    auto two = std::make_shared<CConnectionTest>("t", &host);
    int row = -1;
    two->AddNet(row);
    // Gives the net a second row, which shows no pin lists and so takes no pins.
    two->AddOutputPattern(0);
    row = 1;
    EXPECT_FALSE(two->DropPins(row, kColumnOutputPins, "U1.A0")) << "not a net's first row";
}

TEST_F(Editing, TheModifiedMarkFollowsTheOperationsThatChangeStoredData) {
    AddNet(*test, 1, "U1.A0 U1.A1", "Dev1.D0 U1.IN0");
    test->Rebuild();
    test->CreateOutputPatternsForAllNets();
    test->Rebuild();
    const TempDir dir;  // the save writes the net list's files beside it
    const std::string kxn = (dir / "ct_mark_test.kxn").string();
    struct Case {
        const char* name;
        std::function<void()> act;
        bool marks;
    };
    // The cases share one document: after "add net" net 1 has rows 0 to 3 and net 2 has row 4, and
    // "reload" reads the file that "save" has just written.
    const Case cases[] = {
        {"learn",
         [&] {
             Select(-1);
             doc.LearnExpectedValues();
         },
         true},
        {"run",
         [&] {
             Select(-1);
             doc.RunConnectionTest();
         },
         true},
        {"run nothing",
         [&] {
             // Only four rows exist at this point, so row 9 selects nothing, no result is written
             // and no mark is made.
             Select(9);
             doc.RunConnectionTest();
         },
         false},
        {"cell", [&] { doc.SetCellText(1, kColumnExpectedValue, "01"); }, true},
        {"automatic patterns",
         [&] {
             Select(0);
             doc.CreateOutputPatternsAutomatically();
         },
         true},
        {"add net",
         [&] {
             Select(0);
             doc.AddNet();
         },
         true},
        {"move net down",
         [&] {
             Select(0);
             doc.MoveNetDown();
         },
         true},
        {"move net up",
         [&] {
             // Net 1 was moved down to rows 1 to 4, so its last row is selected here to bring it
             // back to the top.
             Select(4);
             doc.MoveNetUp();
         },
         true},
        {"add pattern",
         [&] {
             Select(0);
             doc.AddOutputPattern();
         },
         true},
        {"delete pattern",
         [&] {
             Select(0);
             doc.DeleteOutputPattern();
         },
         true},
        {"drop",
         [&] {
             view.dropRow = -1;
             doc.DropPins("U1.A0");
         },
         true},
        {"delete net",
         [&] {
             Select(0);
             doc.DeleteNet();
         },
         true},
        {"pin list from the dialog",
         [&] {
             Select(0);
             // The row's own signals are put back unchanged; accepting the list marks the project
             // all the same.
             doc.SetPinListFromDialog(true, doc.GetPinListSignalsOfRow(true), 0);
         },
         true},
        {"hexadecimal",
         [&] {
             // Notation and name display make no modified mark, although they do set the test's
             // data-updated flag, as the scripted sequence shows.
             Select(-1);
             doc.DisplayHex();
         },
         false},
        {"binary",
         [&] {
             Select(-1);
             doc.DisplayBinary();
         },
         false},
        {"pin names",
         [&] {
             Select(-1);
             doc.ShowNames(1);
         },
         false},
        {"group manager without a change", [&] { doc.RebuildAfterGroupEdit(false); }, false},
        {"group manager edit", [&] { doc.RebuildAfterGroupEdit(true); }, true},
        {"device deleted", [&] { doc.OnDeviceDelete(host.t.dev1.get()); }, false},
        {"save", [&] { doc.SaveNetList(kxn); }, false},
        {"reload", [&] { doc.ReloadNetList(kxn); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.marks = 0;
        c.act();
        // Exactly one mark for an operation that changes stored data, however many rows or nets it
        // touches.
        EXPECT_EQ(app.marks, c.marks ? 1 : 0);
    }
}

TEST_F(Editing, TheTitleFollowsTheTestsName) {
    EXPECT_EQ(view.title, "Connection Test - bus");
    // The name is changed on the test, not through the document, so the title can only follow if
    // the document listens to it.
    test->SetName("board");
    EXPECT_EQ(doc.GetTitle(), "Connection Test - board");
    // Closing takes the name out of the title, has the application clear the shown test once, and
    // ends the listening, so the later rename has no effect.
    doc.OnCloseDocument();
    EXPECT_EQ(doc.GetTitle(), "Connection Test");
    EXPECT_EQ(app.cleared, 1);
    EXPECT_EQ(app.listening, 0);
    test->SetName("other");
    EXPECT_EQ(doc.GetTitle(), "Connection Test") << "no longer listening";
}

// A rebuild after a group edit: a net whose pin list now means other ports, or the same in
// another order, loses the values whose bits changed meaning, as an edit of that list does.
TEST(RebuildAfterAGroupEdit, DropsOnlyTheValuesWhoseBitsChangedMeaning) {
    struct Case {
        const char* what;
        bool groupIsOutput;
        const char* members;  // the group's members after the edit; "" deletes the group
        const char* output;   // the values then
        const char* expected;
    };
    // Values belong to ports by position. Changed outputs make both values meaningless; changed
    // inputs spoil only the expected value, so the output "1" stays. "Outputs replaced" keeps the
    // number of pins at two and still drops the values, so comparing widths would not be enough.
    const Case cases[] = {
        {"outputs reordered", true, "U1.A1 U1.A0", "", ""},
        {"outputs replaced", true, "U1.A0 Dev1.D1", "", ""},
        {"inputs reordered", false, "U1.A1 U1.IN0", "1", ""},
        {"members as they were", true, "U1.A0 U1.A1", "01", "1"},
        {"group deleted: the net is in error", true, "", "01", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        CConnectionTest test("bus", &host);
        const char* before = c.groupIsOutput ? "U1.A0 U1.A1" : "U1.IN0 U1.A1";
        // Defined before the first rebuild, since the net names its pins through group G.
        test.GetGroupDefinitions().Add()->SetTexts("G", before);
        AddNet(test, 1, c.groupIsOutput ? "G" : "Dev1.D1", c.groupIsOutput ? "Dev1.D0" : "G");
        test.Rebuild();
        // The net was added without values; the rebuild gave it the empty value row that is filled
        // here.
        auto& values = *test.GetDataPatterns().GetAt(0);
        values.m_output.SetText(c.groupIsOutput ? "01" : "1");
        values.m_expected.SetText(c.groupIsOutput ? "1" : "01");
        values.m_result = "OK";
        // A rebuild with the same group must keep values and result, so any loss seen later comes
        // from the group edit.
        test.Rebuild();
        ASSERT_EQ(values.m_result, "OK") << "nothing changed yet";
        if (*c.members)
            test.GetGroupDefinitions().GetAt(0)->SetMembers(c.members);
        else
            test.GetGroupDefinitions().RemoveAll();
        // Cleared so that the flag tells only what the last rebuild did.
        test.SetDataUpdated(false);
        test.Rebuild();
        // In each case that drops values the expected value is among them, so an empty one
        // identifies the case.
        const bool dropped = std::string(c.expected).empty();
        EXPECT_EQ(values.m_output.GetText(), c.output);
        EXPECT_EQ(values.m_expected.GetText(), c.expected);
        // Deleting the group clears the result but keeps the values and leaves the flag unset. So
        // the result survives only where the members are as they were.
        EXPECT_EQ(values.m_result, dropped || !*c.members ? "" : "OK");
        EXPECT_EQ(test.IsDataUpdated(), dropped);
    }
}

}  // namespace
