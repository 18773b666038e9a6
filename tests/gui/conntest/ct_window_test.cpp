/*
 * Drives the connection test window as a user would, through commands, clicks, keys and drops, and
 * checks its rows, messages, menus and files. The tests load a net list with the fixture's
 * OpenNetList(), pointing kxn at another file first where they need one. Those that need a row for
 * each pattern then clear the selection and create patterns, which turns the two rows into eight.
 * Answers to message boxes and file dialogs are queued on messages and host before the command
 * that asks for them, and the outcome is read back from the view, the document and those two
 * objects.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "base/files.h"
#include "base/string_table.h"
#include "conntest/ct_ids.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/ct_list_model.h"
#include "ct_window_fixture.h"
#include "support/file_bytes.h"

namespace {

using Ids = std::vector<int>;

// The centre of a cell in the view's viewport.
QPoint CellPoint(CConnectionTestView& view, int row, int column) {
    // visualRect() answers in viewport coordinates, so the point fits mouse events sent to
    // viewport() and drops, not positions in the view's own frame.
    return view.visualRect(view.ListModel().index(row, column)).center();
}

void Click(CConnectionTestView& view, int row, int column) {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellPoint(view, row, column));
}

// A load that runs past a second shows the busy dialog over the window while it runs and
// takes it away after it; a shorter one shows nothing.
TEST_F(ConnectionTestWindowTest, ALoadPastASecondShowsABusyDialogWhileItRuns) {
    // Counts only visible dialogs, so one that is hidden but still a child of the window passes as
    // gone.
    const auto busyDialogs = [this] {
        QStringList texts;
        for (const auto* dialog : window->findChildren<QProgressDialog*>())
            if (dialog->isVisible())
                texts << dialog->labelText();
        return texts;
    };
    // Both passes open the list in the same window. The row count of 2 at the end of each also
    // shows that opening again replaces the rows instead of adding to them.
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "past a second" : "shorter");
        auto now = std::chrono::steady_clock::now();
        // The slow load: every reading of the clock half a second after the one before.
        window->SetBusyClockForTesting([&now, slow] {
            // Four readings span 3 x 500 = 1500 ms, so the slow load passes a second without the
            // test waiting. In the other pass the time stands still, so a slow machine cannot
            // bring the dialog up.
            if (slow)
                now += std::chrono::milliseconds(500);
            return now;
        });
        // Runs at the first handling of events: within the load only when the dialog shows.
        QStringList during;
        bool ran = false;
        // A zero timer fires as soon as events are handled. It has to be started before the load,
        // because the test gets no other chance to look at the window while OpenNetList() is
        // running.
        QTimer::singleShot(0, window.get(), [&] {
            // A close asked of it (the window manager's) leaves it: the load goes on.
            for (auto* dialog : window->findChildren<QProgressDialog*>()) dialog->close();
            // Read after the close() calls, so the label is found only if the dialog stayed
            // visible in spite of them.
            during = busyDialogs();
            ran = true;
        });
        ASSERT_NO_FATAL_FAILURE(OpenNetList());
        // Copied before processEvents(), which would set ran in the short case too and hide the
        // difference between the two loads.
        const bool ranWithin = ran;
        // After the short load the timer is still pending. It fires here, while the locals it
        // captured by reference exist.
        QApplication::processEvents();
        EXPECT_EQ(ranWithin, slow);
        EXPECT_EQ(during, slow ? QStringList{CtText(1369000)} : QStringList{});
        EXPECT_TRUE(busyDialogs().isEmpty()) << "gone with the load";
        EXPECT_EQ(window->Document().GetRowCount(), 2);
    }
}

TEST_F(ConnectionTestWindowTest, OpensANetListLearnsAndFindsAShortOnItsRows) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    EXPECT_EQ(window->windowTitle(), "Connection Test - bus");
    ASSERT_EQ(window->Document().GetRowCount(), 2);
    EXPECT_EQ(View().GetItemText(0, kColumnOutputPins), "U1.IO(0) U1.IO(1)");
    ASSERT_NO_FATAL_FAILURE(LearnAndRun());
    EXPECT_EQ(Results(), std::vector<std::string>(8, "OK")) << Messages();
    EXPECT_EQ(View().ListModel().CellColor(0, kColumnResult), kCtOkColor);

    // The expected values were learned on the good board, so they must not be learned again after
    // the short, or its effect would become the expected one. A wired-AND short pulls both nets
    // low when they are driven differently: of the second net's rows 4 to 7, rows 5 and 6 fail,
    // and row 5 reads back 00. Rows 4 and 7 still pass, as a short between equal levels changes
    // nothing.
    board->AddShort("NB0", "NB1", ShortMode::WiredAnd);
    ASSERT_TRUE(window->RunCommand(kCmdCtConnectionTest));
    EXPECT_EQ(Results(),
              (std::vector<std::string>{"OK", "OK", "OK", "OK", "OK", "NG", "NG", "OK"}));
    EXPECT_EQ(View().ListModel().CellColor(5, kColumnResult), kCtNgColor);
    EXPECT_EQ(View().GetItemText(5, kColumnInputValue), "00");
}

TEST_F(ConnectionTestWindowTest, ToolTipsShowPortLabelsOrTheCellsProblem) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    const auto& model = View().ListModel();
    // Nine characters take in the pin name U1.IO(0) and the bracket that opens its label, without
    // tying the test to the label's text.
    const std::string a0 = Test().GetOutputPinLabels(0).substr(0, 9);
    EXPECT_EQ(a0, "U1.IO(0)(");
    EXPECT_EQ(model.CellToolTip(0, kColumnOutputPins).toStdString(), Test().GetOutputPinLabels(0));
    // The verdict's tip names both kinds of short an OK does not rule out.
    const QString tip = model.CellToolTip(0, kColumnResult).simplified();
    EXPECT_TRUE(tip.contains("a short to another net shows only where that net is pulled"));
    EXPECT_TRUE(tip.contains("D0 and D2 of a bus under 0000, 0101, 1010, 1111"));
    // The x is no binary digit, so the cell's tip changes to the problem and its colour to the
    // error colour. The valid text afterwards must replace that colour with the one for a changed
    // cell.
    window->Document().SetCellText(0, kColumnOutputValue, "1x");
    EXPECT_EQ(model.CellToolTip(0, kColumnOutputValue).toStdString(), LoadString(2054));
    EXPECT_EQ(model.CellColor(0, kColumnOutputValue), kCtErrorColor);
    window->Document().SetCellText(0, kColumnOutputValue, "10");
    EXPECT_EQ(model.CellColor(0, kColumnOutputValue), kCtChangedColor);
    // A row past the end selects the last one, and the toolbar follows the selection.
    View().SetCurSel(7);
    EXPECT_EQ(View().GetCurSel(), 1);
    EXPECT_TRUE(window->Action(kCmdCtDeleteNet)->isEnabled());
    // No events are handled between the selection and the check, so the action has to be updated
    // within SetCurSel() itself.
    View().SetCurSel(-1);
    EXPECT_FALSE(window->Action(kCmdCtDeleteNet)->isEnabled());
}

TEST_F(ConnectionTestWindowTest, TheOutputWarningCanBeDeclinedAndNamesItsSwitch) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    // With no row selected the command creates patterns for both nets, four rows each: rows 0 to 3
    // for the first and 4 to 7 for the second. Other tests rely on this numbering.
    View().SetCurSel(-1);
    window->RunCommand(kCmdCtCreatePatterns);
    messages.QueueAnswer(MessageAnswer::Cancel);
    // The command returns true although the warning was declined, so only the empty cell below
    // shows that nothing was learned.
    ASSERT_TRUE(window->RunCommand(kCmdCtLearnExpectedValues));
    EXPECT_EQ(View().GetItemText(0, kColumnExpectedValue), "") << "declined: nothing learned";
    ASSERT_EQ(messages.Records().size(), 1u);
    EXPECT_EQ(messages.Records()[0].valueName, "{A6EC138D-9C5D-427A-A558-8146E798B78D}");
    EXPECT_EQ(messages.Records()[0].text, LoadString(2057));
    // No answer is queued this time, and the fixture's default one lets the learning go ahead.
    ASSERT_TRUE(window->RunCommand(kCmdCtLearnExpectedValues));
    EXPECT_EQ(View().GetItemText(0, kColumnExpectedValue), "00");
}

TEST_F(ConnectionTestWindowTest, CellsCommitOnlyAChangedTextOnEnter) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    struct Case {
        const char* name;
        int row;
        int column;
        const char* typed;  // nullptr: no editor expected
        Qt::Key key;
        const char* after;
        // Marks the host gets from this case alone, as the count is set back to 0 before each one.
        int marks;
    };
    // The cases share one window and depend on their order: the second types 01 into the cell that
    // the first left at 01, which is what makes its text unchanged. The last one changes a pin
    // list, yet expects no mark.
    const Case cases[] = {
        {"Enter commits", 0, kColumnOutputValue, "01", Qt::Key_Return, "01", 1},
        {"unchanged text commits nothing", 0, kColumnOutputValue, "01", Qt::Key_Enter, "01", 0},
        {"Escape discards", 0, kColumnExpectedValue, "11", Qt::Key_Escape, "", 0},
        {"pin list of a first row", 1, kColumnOutputPins, "YBUS", Qt::Key_Return, "YBUS", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.marks = 0;
        Click(View(), c.row, c.column);
        ASSERT_TRUE(View().IsEditing());
        View().Editor().setText(c.typed);
        // The key goes to the editor, which has the text, and not to the viewport that took the
        // click.
        QTest::keyClick(&View().Editor(), c.key);
        EXPECT_FALSE(View().IsEditing());
        EXPECT_EQ(View().GetItemText(c.row, c.column).toStdString(), c.after);
        EXPECT_EQ(host.marks, c.marks);
    }
    // Columns that are not edited in place hide an open editor without committing it.
    Click(View(), 0, kColumnExpectedValue);
    View().Editor().setText("10");
    Click(View(), 0, kColumnInputValue);
    EXPECT_FALSE(View().IsEditing());
    // The cell was empty before, so an empty text proves that the 10 typed above was dropped.
    EXPECT_EQ(View().GetItemText(0, kColumnExpectedValue), "");
    Click(View(), 0, kColumnResult);
    EXPECT_FALSE(View().IsEditing());
}

TEST_F(ConnectionTestWindowTest, TheContextMenuFollowsTheClickedCell) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    View().SetCurSel(-1);
    window->RunCommand(kCmdCtCreatePatterns);
    struct Case {
        const char* name;
        int row;
        int column;
        // The expected entries in menu order, where 0 stands for a separator.
        Ids ids;
    };
    const Case cases[] = {
        {"below the rows", 99, 2, {0, kCmdCtAddNet, kCmdCtGroups}},
        {"result column", 0, kColumnResult, {0, kCmdCtAddNet, kCmdCtGroups}},
        {"net number of the first net",
         0,
         kColumnNetNumber,
         {kCmdCtCreatePatterns, kCmdCtLearnExpectedValues, kCmdCtConnectionTest, 0, kCmdCtAddNet,
          kCmdCtDeleteNet, kCmdCtMoveNetDown, kCmdCtGroups}},
        {"output pins of a first row",
         4,
         kColumnOutputPins,
         {kCmdCtCreatePatterns, 0, kCmdCtEditOutputPinList, kCmdCtGroups, kCmdCtShowPortNames,
          kCmdCtShowPinNames}},
        {"input pins of another row", 1, kColumnInputPins, {0, kCmdCtGroups}},
        {"a binary output value",
         1,
         kColumnOutputValue,
         {kCmdCtLearnExpectedValues, 0, kCmdCtAddOutputPattern, kCmdCtDeleteOutputPattern,
          kCmdCtGroups, kCmdCtHex}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entries come from the test and the cell alone, without the view, so a row that does
        // not exist, such as 99, can be asked for as well.
        EXPECT_EQ(ContextMenuEntries(&Test(), c.row, c.column), c.ids);
    }
    // The menu the view opens holds these entries.
    Click(View(), 1, kColumnOutputValue);
    QTest::keyClick(&View().Editor(), Qt::Key_Escape);
    std::unique_ptr<QMenu> menu(View().MakeContextMenu());
    ASSERT_TRUE(menu);
    Ids shown;
    // Each action carries its command id as a decimal object name, and separators become 0 to
    // match the case lists.
    for (QAction* action : menu->actions())
        shown.push_back(action->isSeparator() ? 0 : action->objectName().toInt());
    // Index 5 is the last case, the same cell as the one clicked above. A case inserted before it
    // would shift the index.
    EXPECT_EQ(shown, cases[5].ids);
}

TEST_F(ConnectionTestWindowTest, CommandsAreEnabledByTheSelection) {
    struct Case {
        const char* name;
        int row;
        // Neither list is complete: a command that stands in neither of them is not checked for
        // that row.
        Ids enabled;
        Ids disabled;
    };
    // Without rows only opening a net list, adding a net and the groups are possible.
    View().SetCurSel(-1);
    for (int id : {kCmdCtOpenNetList, kCmdCtAddNet}) EXPECT_TRUE(window->IsEnabled(id)) << id;
    for (int id : {kCmdCtSaveNetList, kCmdCtConnectionTest, kCmdCtDeleteNet, kCmdCtMoveNetUp,
                   kCmdCtEditOutputPinList, kCmdCtHex})
        EXPECT_FALSE(window->IsEnabled(id)) << id;
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    View().SetCurSel(-1);
    window->RunCommand(kCmdCtCreatePatterns);
    // A selection can also disable a command: the connection test is enabled with no row selected
    // and disabled on row 0, before values are learned.
    const Case cases[] = {
        {"no row",
         -1,
         {kCmdCtConnectionTest, kCmdCtLearnExpectedValues, kCmdCtCreatePatterns, kCmdCtAddNet,
          kCmdCtSaveResults, kCmdCtGroups},
         {kCmdCtDeleteNet, kCmdCtAddOutputPattern, kCmdCtEditOutputPinList, kCmdCtMoveNetUp}},
        {"first row of the first net",
         0,
         {kCmdCtDeleteNet, kCmdCtMoveNetDown, kCmdCtEditOutputPinList, kCmdCtEditInputPinList,
          kCmdCtLearnExpectedValues},
         {kCmdCtMoveNetUp, kCmdCtConnectionTest}},
        {"second row of a net",
         1,
         {kCmdCtDeleteOutputPattern, kCmdCtAddOutputPattern},
         {kCmdCtEditOutputPinList, kCmdCtEditInputPinList, kCmdCtMoveNetUp}},
        {"first row of the last net", 4, {kCmdCtMoveNetUp}, {kCmdCtMoveNetDown}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View().SetCurSel(c.row);
        for (int id : c.enabled) EXPECT_TRUE(window->IsEnabled(id)) << id;
        for (int id : c.disabled) EXPECT_FALSE(window->IsEnabled(id)) << id;
    }
}

// Drops the dragged items at the point of the viewport.
bool Drop(CConnectionTestView& view, const QPoint& point) {
    return view.DropAt(point);
}

TEST_F(ConnectionTestWindowTest, ADropBelowTheRowsMakesANetAndOneOnAnotherRowIsRefused) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    View().SetCurSel(-1);
    window->RunCommand(kCmdCtCreatePatterns);
    // The view gets the dropped text from the host, so it has to be set before the first drop.
    host.dropText = "U1.IO(5) U1.IO(6) ";
    EXPECT_FALSE(Drop(View(), CellPoint(View(), 1, kColumnOutputPins)));
    EXPECT_EQ(window->Document().GetRowCount(), 8);
    // Row 7 is the last of the eight. A point 20 pixels under it lies below the rows but still in
    // the output pin column.
    const QRect last = View().visualRect(View().ListModel().index(7, kColumnOutputPins));
    EXPECT_TRUE(Drop(View(), QPoint(last.center().x(), last.bottom() + 20)));
    ASSERT_EQ(window->Document().GetRowCount(), 9);
    // The new net's output pins keep the trailing blank of the dropped text, while the input pins
    // filled by the later drop come out without it.
    EXPECT_EQ(View().GetItemText(8, kColumnOutputPins), "U1.IO(5) U1.IO(6) ");
    EXPECT_EQ(View().GetCurSel(), 8);
    EXPECT_TRUE(Drop(View(), CellPoint(View(), 8, kColumnInputPins)));
    EXPECT_EQ(View().GetItemText(8, kColumnInputPins), "U1.IO(5) U1.IO(6)");
}

// Save As refused for a pin list that would not read back: the window keeps the test's name,
// and nothing is written under the new one.
// Open Net List again, with a file that cannot be opened: the message says so, and the test,
// its rows and the project stay as they were.
TEST_F(ConnectionTestWindowTest, OpeningANetListThatCannotBeOpenedKeepsTheTest) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    const int rows = window->Document().GetRowCount();
    // Without rows to lose, the unchanged counts below would prove nothing.
    ASSERT_GT(rows, 0);
    const int marks = host.marks;
    messages.Clear();
    // Only the folder is created. The file in it never is, so opening it must fail.
    std::filesystem::create_directory(dir / "gone");
    kxn = dir / "gone" / "bus.kxn";
    Test().SetPathsFromNetList(kxn.string());  // the stored path, now unreadable
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(kIdsCannotOpenFile, kxn.string().c_str())});
    // The document and the view's model are counted separately, so neither may be emptied before
    // the file is known to open.
    EXPECT_EQ(window->Document().GetRowCount(), rows);
    EXPECT_EQ(View().model()->rowCount(), rows);
    EXPECT_EQ(host.marks, marks) << "the project is not modified";
}

TEST_F(ConnectionTestWindowTest, ARefusedSaveAsKeepsTheTestsName) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    // A comma separates the fields of a net line, so this list would read back as two fields
    // instead of one.
    ASSERT_TRUE(window->Document().SetCellText(0, kColumnInputPins, "U2.A(0), U2.A(1)"));
    messages.Clear();
    const auto other = dir / "other.kxn";
    host.answers.push_back(other.string());
    ASSERT_TRUE(window->RunCommand(kCmdCtSaveNetList));
    ASSERT_EQ(messages.Texts().size(), 1u);
    // Position 0 means that the message begins with the refused path, followed by a line number in
    // it.
    EXPECT_EQ(messages.Texts()[0].find(other.string() + " line "), 0u) << messages.Texts()[0];
    EXPECT_EQ(window->windowTitle(), "Connection Test - bus");
    EXPECT_EQ(Test().GetNetListPath(), kxn.string());
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_FALSE(std::filesystem::exists(dir / "other.kxv"));
}

// A save whose port name file is refused writes nothing, and Save As onto a folder renames
// nothing: one message each, the files and the window as they were.
TEST_F(ConnectionTestWindowTest, ARefusedSaveWritesNoFileAndKeepsTheTest) {
    // Opening first.kxn applies u1.pn and renames a port of U1 to RENAMED7. The board keeps that
    // name when c12.kxn is opened next, so U1.RENAMED7 resolves although the port name file x.sh
    // named there does not exist.
    dir.Write("u1.pn", "[PortName]\r\n19 , RENAMED7\r\n");
    kxn = dir.Write("first.kxn", "[PortNameFile]\r\nU1, u1.pn\r\n[Net]\r\n1, U1.IO(0), U2.A(0)\r\n");
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    const std::string c12 = "[PortNameFile]\r\nU1, x.sh\r\n[Net]\r\n1, U1.RENAMED7, U2.A(7)\r\n";
    kxn = dir.Write("c12.kxn", c12);
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    ASSERT_FALSE(Test().GetNets().GetAt(0)->m_output.IsError()) << "U1's port is renamed";
    View().SetCurSel(-1);
    ASSERT_TRUE(window->RunCommand(kCmdCtCreatePatterns));
    // The test has to count as changed before the saves, so that the check in the loop can show
    // that a refused save leaves it changed.
    ASSERT_TRUE(Test().IsDataUpdated());
    const auto refused = [](const std::filesystem::path& file, int why) {
        return FormatString(kIdsWriteRefused, file.string().c_str(), LoadString(why).c_str());
    };
    // A folder already has the name that the second case saves to, so no file can be put there.
    std::filesystem::create_directory(dir / "dirnl.kxn");
    const struct {
        std::filesystem::path saveAs;
        std::string message;
    } cases[] = {
        {kxn, refused(dir / "x.sh", kIdsWhyNoNewPortNameFile)},
        {dir / "dirnl.kxn", refused(dir / "dirnl.kxn", kIdsWhyFolderInTheWay)},
    };
    // A refused save leaves everything as it was, so the second case starts from the same state as
    // the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saveAs.string());
        messages.Clear();
        host.answers.push_back(c.saveAs.string());
        ASSERT_TRUE(window->RunCommand(kCmdCtSaveNetList));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(window->windowTitle(), "Connection Test - c12");
        EXPECT_EQ(Test().GetNetListPath(), kxn.string());
        EXPECT_TRUE(Test().IsDataUpdated());
        EXPECT_EQ(SavedText(kxn), c12);
        // These are the files that a partly done save could leave behind under either name. The
        // folder dirnl.kxn and u1.pn are not listed, as the test made them itself.
        for (const char* none : {"c12.kxv", "x.sh", "c12_U1.pn", "dirnl.kxv", "dirnl_U1.pn"})
            EXPECT_FALSE(std::filesystem::exists(dir / none)) << none;
    }
}

}  // namespace
