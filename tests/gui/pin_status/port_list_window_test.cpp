/*
 * Drives the port list window as a user would, with clicks, keys, wheel steps, drops and commands
 * by id, and checks the outcome in the table's cells, on the simulated board and in what the host
 * and the message service recorded. Show puts ports into the list, and row numbers in the tests
 * follow the order given there, with groups added later below them. An edit travels from a cell
 * editor into the port object, and only EXTEST carries it on to the board. Tests that change a
 * port object directly do so before the list is shown or set again, so the table displays the new
 * value.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include <functional>

#include "app/app_settings.h"
#include "app/message_boxes.h"
#include "base/string_table.h"
#include "pin_status/gui/pin_status_commands.h"
#include "pin_status/gui/port_list_editors.h"
#include "pin_status/port_list_doc.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace {

// Collects the entries in the order the box shows them, so one comparison checks content, order
// and count together.
QStringList Entries(const QComboBox& box) {
    QStringList entries;
    for (int k = 0; k < box.count(); ++k) entries << box.itemText(k);
    return entries;
}

TEST_F(PinStatusWindowTest, SampleFillsTheRowsAndMarksTheChangedOnes) {
    Show({Port(1, "OE_N"), Port(2, "CE_N"), Port(0, "IO(0)"), Port(1, "A(0)")});
    // No pin samples as high impedance in this test, so starting from that value makes the first
    // SAMPLE a change in all four rows.
    for (const auto& port : list->GetPorts()) port->SetInputValue(kPinHighZ);
    frame->SetPortList(list);
    ASSERT_TRUE(frame->Execute(kCmdSample));
    EXPECT_TRUE(messages.Texts().empty()) << Messages();
    EXPECT_EQ(Text(0, kColumnInput), "0") << "OE_N is pulled down";
    EXPECT_EQ(Text(1, kColumnInput), "1") << "CE_N is pulled up";
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(Marked(row)) << row;

    // D0 joins IO(0) and A(0), rows 2 and 3. Forcing the net to 0 must mark those two and also
    // clear the marks the first SAMPLE left on rows 0 and 1, since a mark refers to the latest run
    // only.
    board->SetNetStuck("D0", 0);
    ASSERT_TRUE(frame->Execute(kCmdSample));
    EXPECT_EQ(Text(3, kColumnInput), "0");
    EXPECT_EQ(std::vector<bool>({Marked(0), Marked(1), Marked(2), Marked(3)}),
              std::vector<bool>({false, false, true, true}))
        << "only the pins on the net that changed";

    // The flags are flipped without telling the window, so the command state has to be worked out
    // from the host at the time of the query. Adding a port needs no probe and stays enabled.
    host->connected = false;
    EXPECT_FALSE(frame->CommandStateOf(kCmdSample).enabled);
    EXPECT_FALSE(frame->CommandStateOf(kCmdExtest).enabled);
    EXPECT_TRUE(frame->CommandStateOf(kCmdAddPort).enabled);
    host->connected = true;
    host->sampling = true;
    EXPECT_FALSE(frame->CommandStateOf(kCmdExtest).enabled) << "while the waveform samples";
    EXPECT_TRUE(frame->CommandStateOf(kCmdSample).enabled);
}

TEST_F(PinStatusWindowTest, SampleOfAnUnchangedBoardMarksNoRow) {
    // IO(0..7) have input and output cells of their own; IO(8..15) one cell for both, whose
    // output value a released pin reads as its input.
    PortPtrList ports;
    for (int i = 0; i < 16; ++i) ports.push_back(Port(0, "IO(" + std::to_string(i) + ")"));
    Show(ports);
    // The first run only sets the baseline, because it may still move the ports away from their
    // initial values. The two runs after it must reproduce the output texts and mark nothing.
    ASSERT_TRUE(frame->Execute(kCmdSample));
    std::vector<QString> texts;
    for (int row = 0; row < 16; ++row) texts.push_back(Text(row, kColumnOutput));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(frame->Execute(kCmdSample));
        for (int row = 0; row < 16; ++row) {
            EXPECT_EQ(Text(row, kColumnOutput), texts[static_cast<std::size_t>(row)]) << row;
            EXPECT_FALSE(Marked(row)) << row;
        }
    }
}

TEST_F(PinStatusWindowTest, EditedOutputValueIsWhatExtestDrives) {
    Show({Port(0, "IO(0)"), Port(1, "A(0)")});
    ASSERT_TRUE(frame->Execute(kCmdSample));
    // The order matters: the loop ends with the pin driven to 1, which is the level the Cancel
    // check further down expects to find unchanged.
    for (const char* level : {"0", "1"}) {
        SCOPED_TRACE(level);
        // A click on the check column toggles, so it may happen only while the pin is not yet an
        // output. Clicking again on a later pass would untick the pin and close it for editing.
        if (Text(0, kColumnDirection) != ::Text(kIdsOutput)) {
            Click(0, kColumnCheck);
            ASSERT_NO_FATAL_FAILURE(Choose(0, kColumnDirection, ::Text(kIdsOutput)));
            EXPECT_EQ(Text(0, kColumnOutput), "0") << "a pin turned to output drives 0 first";
        }
        ASSERT_NO_FATAL_FAILURE(Choose(0, kColumnOutput, level));
        // Emptied right before the command so that the count of one covers this EXTEST alone.
        messages.Clear();
        ASSERT_TRUE(frame->Execute(kCmdExtest));
        ASSERT_EQ(messages.Records().size(), 1u) << "the confirmation";
        EXPECT_EQ(messages.Records()[0].valueName, AppSettings::kExtestWarning);
        EXPECT_EQ(messages.Records()[0].text, LoadString(2100));
        // Turns the digit character into its number, for example '1' - '0' = 1, to compare with
        // the board's integer level.
        const int expected = level[0] - '0';
        EXPECT_EQ(board->PinLevel("U1.IO(0)"), expected) << "the board shows the pin";
        EXPECT_EQ(Text(1, kColumnInput), QString(level)) << "U2 reads it back through D0";
    }

    // Cancel leaves the board alone.
    ASSERT_NO_FATAL_FAILURE(Choose(0, kColumnOutput, "0"));
    // The queued answer is used up by the next confirmation. The cell now says 0 while the board
    // still holds the 1 from the last loop pass, so a run that ignored Cancel would show as level
    // 0.
    messages.QueueAnswer(MessageAnswer::Cancel);
    ASSERT_TRUE(frame->Execute(kCmdExtest));
    EXPECT_EQ(board->PinLevel("U1.IO(0)"), 1);
}

TEST_F(PinStatusWindowTest, WithTheWarningSwitchedOffExtestRunsWithoutAsking) {
    CMessageBoxService boxes;
    // SetMessageService returns the service it replaces. It is kept so that it can be reinstalled
    // at the end, since boxes lives only as long as this function.
    MessageService* recording = SetMessageService(&boxes);
    AppSettings::SetSuppressed(AppSettings::kExtestWarning, true);
    // A box that shows anyway is closed, so the test fails instead of waiting.
    bool asked = false;
    // A modal box runs its own event loop inside Execute, and the timer keeps firing there. That
    // is how the guard can close a box while the call below is still blocked.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&asked] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            asked = true;
            modal->close();
        }
    });
    guard.start(50);
    Show({Port(0, "IO(1)"), Port(1, "A(1)")});
    Port(0, "IO(1)")->SetChecked(true);
    Port(0, "IO(1)")->SetDirection(1);
    Port(0, "IO(1)")->SetOutputValue(kPinLow);
    // The port was changed directly, so the list is set again for the window to take over its new
    // state.
    frame->SetPortList(list);
    ASSERT_TRUE(frame->Execute(kCmdExtest));
    EXPECT_FALSE(asked);
    // A(1) sits on the net that IO(1) drives, so a 0 here proves that EXTEST really ran and was
    // not just silently skipped.
    EXPECT_EQ(board->PinLevel("U2.A(1)"), 0);
    AppSettings::SetSuppressed(AppSettings::kExtestWarning, false);
    SetMessageService(recording);
}

// The tick alone must not store the setting. The same tick is made twice, first with Cancel and
// then with Ok, and only the second may suppress the warning.
TEST_F(PinStatusWindowTest, DoNotShowAgainIsKeptOnlyWhenTheUserConfirms) {
    CMessageBoxService boxes;
    MessageService* recording = SetMessageService(&boxes);
    AppSettings::SetSuppressed(AppSettings::kExtestWarning, false);
    Show({Port(0, "IO(1)")});
    // The user ticks "do not show again" and answers with the button of the given role.
    const auto answerWith = [](QMessageBox::StandardButton button) {
        // Has to be queued before Execute: the zero timer fires once the box's event loop runs,
        // when the box is the active modal widget. The button is captured by value because the
        // outer call has returned by then.
        QTimer::singleShot(0, [button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Ticked before the button is clicked, since the click ends the box and the state is
            // read from it afterwards.
            if (QCheckBox* check = box->findChild<QCheckBox*>())
                check->setChecked(true);
            box->button(button)->click();
        });
    };
    answerWith(QMessageBox::Cancel);
    ASSERT_TRUE(frame->Execute(kCmdExtest));
    EXPECT_FALSE(AppSettings::IsSuppressed(AppSettings::kExtestWarning));
    answerWith(QMessageBox::Ok);
    ASSERT_TRUE(frame->Execute(kCmdExtest));
    EXPECT_TRUE(AppSettings::IsSuppressed(AppSettings::kExtestWarning));
    // The setting is reached through static calls and outlives the test, so it is put back to
    // asking.
    AppSettings::SetSuppressed(AppSettings::kExtestWarning, false);
    SetMessageService(recording);
}

// Z needs a control cell that can switch the output off. For a pin that can also be an input,
// releasing it is done through the direction, so its output box offers only 0 and 1.
TEST_F(PinStatusWindowTest, ZIsOfferedOnlyForThreeStateOutputsWithAControlCell) {
    Show({Port(1, "Y(0)"), Port(0, "IO(0)"), Port(2, "DQ(0)")});
    struct Case {
        const char* name;
        int row;
        QStringList entries;
    };
    const Case cases[] = {
        {"O3 with a control cell", 0, {"0", "1", "Z"}},
        {"I/O", 1, {"0", "1"}},
        {"bidirectional SRAM pin", 2, {"0", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row must be ticked before its cells open an editor.
        Click(c.row, kColumnCheck);
        // Only a row that stands on input needs turning; its output box would not open otherwise.
        if (Text(c.row, kColumnDirection) == ::Text(kIdsInput)) {
            ASSERT_NO_FATAL_FAILURE(Choose(c.row, kColumnDirection, ::Text(kIdsOutput)));
        }
        QComboBox* box = OpenBox(c.row, kColumnOutput);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), CPortListEditors::kOutputBox);
        EXPECT_EQ(Entries(*box), c.entries);
        // Closes the editor without a commit before the next row is opened.
        QTest::keyClick(box, Qt::Key_Escape);
    }
    // An unchecked pin, and an input pin, open no editor.
    Click(0, kColumnCheck);
    // The first case left row 0 ticked, so the click above has unticked it again.
    EXPECT_EQ(OpenBox(0, kColumnOutput), nullptr);
}

TEST_F(PinStatusWindowTest, PartnerRowsOfASharedControlCellFollow) {
    // Rows 0-7: the buffer's Y(n) on one control cell; rows 8-11: the SRAM's DQ(n) on another.
    PortPtrList all;
    for (int i = 0; i < 8; ++i) all.push_back(Port(1, "Y(" + std::to_string(i) + ")"));
    for (int i = 0; i < 4; ++i) all.push_back(Port(2, "DQ(" + std::to_string(i) + ")"));
    Show(all);
    // Reads the check state from the model's role, as the column shows a box and not a text.
    const auto checked = [&](int row) {
        return Cell(row, kColumnCheck).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    };

    // One click ticks all eight rows, because their outputs can only be enabled or released
    // together. Row 8 belongs to another control cell and must stay unticked.
    Click(0, kColumnCheck);
    for (int row = 0; row < 8; ++row) EXPECT_TRUE(checked(row)) << row;
    EXPECT_FALSE(checked(8));
    EXPECT_GT(host->modifiedMarks, 0);

    ASSERT_NO_FATAL_FAILURE(Choose(0, kColumnOutput, "Z"));
    for (int row = 1; row < 8; ++row) EXPECT_EQ(Text(row, kColumnOutput), "Z") << row;
    // Leaving Z enables the shared cell, so the partners cannot remain at Z. They fall back to 0
    // instead of copying the 1, because each pin has a data value of its own and only the enable
    // is shared.
    ASSERT_NO_FATAL_FAILURE(Choose(0, kColumnOutput, "1"));
    EXPECT_EQ(Text(0, kColumnOutput), "1");
    for (int row = 1; row < 8; ++row) EXPECT_EQ(Text(row, kColumnOutput), "0") << row;

    // Bidirectional partners: the direction goes along.
    Click(8, kColumnCheck);
    for (int row = 8; row < 12; ++row) EXPECT_TRUE(checked(row)) << row;
    ASSERT_NO_FATAL_FAILURE(Choose(8, kColumnDirection, ::Text(kIdsOutput)));
    EXPECT_EQ(Text(11, kColumnDirection), ::Text(kIdsOutput));
    // A partner that becomes an output starts at 0, just like the pin the user changed; turned
    // back to input, both show Z.
    EXPECT_EQ(Text(11, kColumnOutput), "0");
    ASSERT_NO_FATAL_FAILURE(Choose(8, kColumnDirection, ::Text(kIdsInput)));
    EXPECT_EQ(Text(8, kColumnOutput), "Z");
    EXPECT_EQ(Text(11, kColumnDirection), ::Text(kIdsInput));
    EXPECT_EQ(Text(11, kColumnOutput), "Z");

    // Set alike, EXTEST drives them without the engine's complaint.
    messages.Clear();
    ASSERT_TRUE(frame->Execute(kCmdExtest));
    // The single message is the confirmation. A second one would be the engine objecting to
    // partners that disagree about their control cell.
    EXPECT_EQ(messages.Texts().size(), 1u) << Messages();
    EXPECT_EQ(board->PinLevel("U2.Y(0)"), 1);
    EXPECT_EQ(board->PinLevel("U2.Y(3)"), 0);
    EXPECT_EQ(Text(8, kColumnDirection), ::Text(kIdsInput));
}

// Checks that a group wider than 32 bits takes a typed value and shows it in both notations
// without losing bits, and that undriveable members keep their place in the value.
TEST_F(PinStatusWindowTest, GroupNotationChangeAndWideValueRoundTrip) {
    // 16 bidirectional CPLD pins and 8 buffer outputs: a 24-member group; with the SRAM's
    // address inputs 28 members; with the buffer's inputs more than 32.
    PortPtrList members;
    for (int i = 0; i < 16; ++i) members.push_back(Port(0, "IO(" + std::to_string(i) + ")"));
    for (int i = 0; i < 8; ++i) members.push_back(Port(1, "Y(" + std::to_string(i) + ")"));
    for (int i = 0; i < 8; ++i) members.push_back(Port(1, "A(" + std::to_string(i) + ")"));
    for (int i = 0; i < 4; ++i) members.push_back(Port(2, "DQ(" + std::to_string(i) + ")"));
    ASSERT_GT(members.size(), 32u);
    for (const auto& port : members)
        if (port->GetType() != kPortIn) {
            // All driveable members start at 0, so each 1 seen later must come from the typed
            // value.
            port->SetChecked(true);
            port->SetDirection(1);
            port->SetOutputValue(kPinLow);
        }
    Show(members);
    frame->Document().AddGroup("WIDE", members, kGroupHex);
    // The group is placed after the ports, so its row number equals the member count: 16 + 8 + 8 +
    // 4 = 36.
    const int group = static_cast<int>(members.size());
    ASSERT_EQ(Text(group, kColumnName), "WIDE");

    // Members: IO(0) is the most significant of 36 bits; the A(n) inputs cannot be driven.
    Click(group, kColumnOutput);
    // The editor is a widget set into the cell, and indexWidget returns null when none is open.
    auto* edit =
        qobject_cast<QLineEdit*>(frame->View().Table().indexWidget(Cell(group, kColumnOutput)));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->objectName(), CPortListEditors::kGroupValueEdit);
    // Nine hex digits for 36 bits, read from the first member on: 8000 sets IO(0) and clears IO(1)
    // to IO(15), F0 sets Y(0) to Y(3) and clears Y(4) to Y(7), 00 falls on the eight inputs and
    // has no effect, and F sets DQ(0) to DQ(3).
    edit->setText("8000F000F");
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Text(RowOf(Port(0, "IO(0)")), kColumnOutput), "1") << "bit 35";
    EXPECT_EQ(Text(RowOf(Port(1, "Y(0)")), kColumnOutput), "1") << "bit 19";
    EXPECT_EQ(Text(RowOf(Port(2, "DQ(3)")), kColumnOutput), "1") << "bit 0";
    EXPECT_EQ(Text(RowOf(Port(0, "IO(15)")), kColumnOutput), "0");
    // The eight inputs fill exactly two hex digits, bits 11 to 4, so these two digits read zz
    // whatever was typed there.
    EXPECT_EQ(Text(group, kColumnOutput), "8000F0zzF") << "the inputs show as z";

    // Set to zero after the edit so that the single mark expected below belongs to the notation
    // change.
    host->modifiedMarks = 0;
    frame->View().SelectRow(group);
    EXPECT_FALSE(frame->CommandStateOf(kCmdDisplayHex).enabled);
    ASSERT_TRUE(frame->Execute(kCmdDisplayBinary));
    EXPECT_EQ(host->modifiedMarks, 1);
    // The same value with one character per member: 1 and fifteen zeros for IO, 11110000 for Y,
    // eight z for the inputs and 1111 for DQ, 36 in all.
    EXPECT_EQ(Text(group, kColumnOutput), "100000000000000011110000zzzzzzzz1111")
        << "the edits went into the ports";
    ASSERT_TRUE(frame->Execute(kCmdDisplayHex));
    EXPECT_EQ(Text(group, kColumnOutput), "8000F0zzF");
}

TEST_F(PinStatusWindowTest, GroupValueEditorCommitsOnlyOnEnter) {
    const PortPtrList members{Port(0, "IO(0)"), Port(0, "IO(1)")};
    for (const auto& port : members) {
        port->SetChecked(true);
        port->SetDirection(1);
        port->SetOutputValue(kPinLow);
    }
    Show(members);
    frame->Document().AddGroup("G", members, kGroupBinary);
    QTableView& table = frame->View().Table();
    // Opens the group's editor in row 2 and replaces its whole text by real key presses. The
    // selection is needed, as the keys would otherwise add to the old value. Returns null if no
    // editor opened, which callers assert on.
    const auto typeInEditor = [&](const char* text) -> QLineEdit* {
        Click(2, kColumnOutput);
        auto* edit = qobject_cast<QLineEdit*>(table.indexWidget(Cell(2, kColumnOutput)));
        if (edit) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, text);
        }
        return edit;
    };
    struct Case {
        const char* name;
        std::function<void(QLineEdit&)> leave;
    };
    // Ways to leave the editor that must throw the typed text away, focus loss included.
    const Case discards[] = {
        {"a click on another cell", [&](QLineEdit&) { Click(0, kColumnName); }},
        {"Tab", [](QLineEdit& edit) { QTest::keyClick(&edit, Qt::Key_Tab); }},
        {"Escape", [](QLineEdit& edit) { QTest::keyClick(&edit, Qt::Key_Escape); }},
    };
    for (const Case& c : discards) {
        SCOPED_TRACE(c.name);
        // Both bits differ from the 00 in the ports, so an unwanted commit would show in either
        // member row as well as in the group.
        QLineEdit* edit = typeInEditor("11");
        ASSERT_NE(edit, nullptr);
        c.leave(*edit);
        // Lets the pending events run that close and remove the editor before the cell is
        // inspected.
        QApplication::processEvents();
        EXPECT_EQ(table.indexWidget(Cell(2, kColumnOutput)), nullptr) << "the editor closed";
        EXPECT_EQ(Text(0, kColumnOutput), "0");
        EXPECT_EQ(Text(1, kColumnOutput), "0");
        EXPECT_EQ(Text(2, kColumnOutput), "00");
    }
    QLineEdit* edit = typeInEditor("10");
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    // The first member takes the leftmost digit: 10 gives IO(0) = 1 and IO(1) = 0.
    EXPECT_EQ(Text(0, kColumnOutput), "1");
    EXPECT_EQ(Text(1, kColumnOutput), "0");
    EXPECT_EQ(Text(2, kColumnOutput), "10");
}

TEST_F(PinStatusWindowTest, ClosedDropDownCommitsOnlyOnEnter) {
    // Rows 0-7: U2.Y(n) on one control cell, so a committed output moves its partners too;
    // row 8: a bidirectional pin.
    PortPtrList ports;
    for (int i = 0; i < 8; ++i) ports.push_back(Port(1, "Y(" + std::to_string(i) + ")"));
    ports.push_back(Port(0, "IO(0)"));
    Show(ports);
    Click(0, kColumnCheck);
    Click(8, kColumnCheck);
    // Fixes the starting point for the cases. From 1, the middle of 0, 1 and Z, a step up lands on
    // 0 and a step down on Z, and the direction box starts at input with output below it.
    ASSERT_NO_FATAL_FAILURE(Choose(0, kColumnOutput, "1"));
    ASSERT_NO_FATAL_FAILURE(Choose(8, kColumnDirection, ::Text(kIdsInput)));
    // A snapshot of output and direction for all nine rows, so that a commit is noticed even when
    // it only moves a partner.
    const auto cells = [&] {
        QStringList texts;
        for (int row = 0; row <= 8; ++row)
            texts << Text(row, kColumnOutput) << Text(row, kColumnDirection);
        return texts;
    };
    // Sends the event straight to the box, aimed at its centre. An angle delta of 120 is one notch
    // of a common mouse wheel; positive turns up and steps to the previous entry.
    const auto wheel = [](QComboBox& box, int delta) {
        const QPointF at = box.rect().center();
        QWheelEvent event(at, box.mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&box, &event);
    };
    struct Case {
        const char* name;
        int row;
        int column;
        std::function<void(QComboBox&)> step;
        QString shown;
    };
    const Case cases[] = {
        {"Up on the output", 0, kColumnOutput,
         [](QComboBox& box) { QTest::keyClick(&box, Qt::Key_Up); }, "0"},
        {"Down on the output", 0, kColumnOutput,
         [](QComboBox& box) { QTest::keyClick(&box, Qt::Key_Down); }, "Z"},
        {"wheel up on the output", 0, kColumnOutput, [&](QComboBox& box) { wheel(box, 120); }, "0"},
        {"wheel down on the output", 0, kColumnOutput, [&](QComboBox& box) { wheel(box, -120); },
         "Z"},
        {"Down on the direction", 8, kColumnDirection,
         [](QComboBox& box) { QTest::keyClick(&box, Qt::Key_Down); }, ::Text(kIdsOutput)},
        {"a typed entry on the output", 0, kColumnOutput,
         [](QComboBox& box) { QTest::keyClicks(&box, "Z"); }, "Z"},
    };
    QTableView& table = frame->View().Table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew in each case. Since no case may commit, every one starts from the same
        // values.
        const QStringList before = cells();
        QComboBox* box = OpenBox(c.row, c.column);
        ASSERT_NE(box, nullptr);
        c.step(*box);
        QApplication::processEvents();
        // Comparing with the same pointer also catches an editor that was closed and opened again.
        ASSERT_EQ(table.indexWidget(Cell(c.row, c.column)), box) << "the editor stays open";
        EXPECT_EQ(box->currentText(), c.shown);
        EXPECT_EQ(cells(), before) << "nothing committed";
        QTest::keyClick(box, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(table.indexWidget(Cell(c.row, c.column)), nullptr);
        // Checked a second time because closing is the moment at which an editor could still write
        // its value back.
        EXPECT_EQ(cells(), before) << "Escape left nothing to undo";
    }
    // Enter commits the entry the box shows.
    QComboBox* box = OpenBox(0, kColumnOutput);
    ASSERT_NE(box, nullptr);
    // Steps from 1 to Z in the box only; the Return after it commits, and the shared control cell
    // takes all eight rows to Z.
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    for (int row = 0; row < 8; ++row) EXPECT_EQ(Text(row, kColumnOutput), "Z") << row;
}

TEST_F(PinStatusWindowTest, ToolbarShowsEveryCommandAtTheWindowsDefaultSize) {
    QApplication::processEvents();
    // The toolbar is found by its object name, a number in text form.
    auto* toolbar = frame->findChild<QToolBar*>("316");
    ASSERT_NE(toolbar, nullptr);
    std::vector<int> shown;
    for (QAction* action : toolbar->actions()) {
        SCOPED_TRACE(action->toolTip().toStdString());
        QWidget* button = toolbar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        // A button that does not fit is hidden by the toolbar, so visibility tells whether the
        // default width is enough.
        EXPECT_TRUE(button->isVisible()) << "not behind the extension button";
        EXPECT_FALSE(action->icon().isNull());
        EXPECT_FALSE(action->toolTip().isEmpty());
        shown.push_back(action->data().toInt());
    }
    // The action's data holds its command id. Comparing whole vectors checks the order and
    // completeness of the toolbar, not just membership.
    EXPECT_EQ(shown, std::vector<int>(std::begin(kPinStatusToolbar), std::end(kPinStatusToolbar)));
}

TEST_F(PinStatusWindowTest, DroppedPortsComeWithTheirControlCellPartnersThenGroups) {
    Show({Port(0, "IO(0)")});
    auto group = std::make_shared<CGroup>("ADDR", kGroupHex);
    // The drop gets its content from these host fields; the mime data sent below only identifies
    // the drag by its type and has an empty payload.
    host->dragPorts = {Port(1, "Y(2)"), Port(2, "CE_N")};
    host->dragGroups = {group};
    // The project's group names ports by their place in "AllPorts".
    const auto all = host->GetAllPortsList();
    // Each pin pairs a name with an index into the complete port list, so the index must be looked
    // up there and not in the window's list.
    group->SetPins({CPin("U3.ADDR(1)", all->IndexOfPort(Port(2, "ADDR(1)").get())),
                    CPin("U3.ADDR(0)", all->IndexOfPort(Port(2, "ADDR(0)").get()))});
    host->GetAllPortsList()->AddPorts({});
    // The group's two members are put into the list before the drop, so they stand ahead of the
    // dropped ports.
    list->AddPorts({Port(2, "ADDR(0)"), Port(2, "ADDR(1)")});

    QMimeData data;
    data.setData(CPortListView::kDragMimeType, QByteArray());
    // An item view receives drag and drop events through its viewport, so both events go there and
    // not to the table itself.
    QWidget* viewport = frame->View().Table().viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);

    std::vector<std::string> names;
    for (int row = 0; row < frame->View().Model().rowCount(); ++row)
        names.push_back(Text(row, kColumnName).toStdString());
    // Y(2) comes first because it was dragged, followed by its seven control cell partners in
    // their own order. CE_N follows only after them, and the group closes the list.
    EXPECT_EQ(names, (std::vector<std::string>{"Dev0.IO(0)", "Dev2.ADDR(0)", "Dev2.ADDR(1)",
                                               "Dev1.Y(2)", "Dev1.Y(0)", "Dev1.Y(1)", "Dev1.Y(3)",
                                               "Dev1.Y(4)", "Dev1.Y(5)", "Dev1.Y(6)", "Dev1.Y(7)",
                                               "Dev2.CE_N", "ADDR"}));
}

TEST_F(PinStatusWindowTest, CsvExportAddsTheExtensionAndWritesTheRows) {
    TempDir dir;
    Show({Port(1, "OE_N")});
    // The answer has no extension, yet the file is read back as pins.csv.
    host->csvAnswer = (dir / "pins").string();
    ASSERT_TRUE(frame->Execute(kCmdSaveCsv));
    EXPECT_EQ(host->proposedCsv, "list 1");
    EXPECT_EQ(FileText(dir / "pins.csv"), "DISABLE,1,Dev1.OE_N,I,-,-,0,-\r\n");
    // An existing csv extension is recognised in either case and kept. Another extension is not
    // replaced but extended, so a.txt becomes a.txt.csv.
    for (const auto& [chosen, written] : std::vector<std::pair<std::string, std::string>>{
             {"a.CSV", "a.CSV"}, {"a.txt", "a.txt.csv"}, {"a", "a.csv"}}) {
        SCOPED_TRACE(chosen);
        EXPECT_EQ(CPortListFrame::WithCsvExtension(chosen), written);
    }
}

TEST_F(PinStatusWindowTest, ContextMenuAndMovesFollowTheSelection) {
    EXPECT_EQ(frame->ContextCommands(), std::vector<int>{kCmdAddPort}) << "an empty list";
    Show({Port(1, "OE_N"), Port(2, "CE_N")});
    frame->Document().AddGroup("G", {Port(1, "OE_N")}, kGroupBinary);
    struct Case {
        const char* name;
        int selected;
        std::vector<int> commands;
    };
    // Short names keep the expected menus on one line. The first row lacks Move Up, the last lacks
    // Move Down, and only the selected binary group is offered the hexadecimal display.
    const int add = kCmdAddPort, del = kCmdDeletePort, group = kCmdCreateGroup;
    // clang-format off
    const Case cases[] = {
        {"first row", 0, {kCmdSample, kCmdExtest, 0, add, del, kCmdMoveDown, group}},
        {"middle row", 1, {kCmdSample, kCmdExtest, 0, add, del, kCmdMoveUp, kCmdMoveDown, group}},
        {"binary group last", 2,
         {kCmdSample, kCmdExtest, 0, add, del, kCmdMoveUp, group, kCmdDisplayHex}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->View().SelectRow(c.selected);
        EXPECT_EQ(frame->ContextCommands(), c.commands);
    }
    frame->View().SelectRow(0);
    EXPECT_FALSE(frame->CommandStateOf(kCmdMoveUp).enabled);
    ASSERT_TRUE(frame->Execute(kCmdMoveDown));
    // The selection goes with the moved port, so repeating the command would move the same one
    // again.
    EXPECT_EQ(frame->View().GetSelectedRow(), 1);
    EXPECT_EQ(Text(1, kColumnName), "Dev1.OE_N");
    frame->View().SelectRow(2);
    EXPECT_FALSE(frame->CommandStateOf(kCmdMoveDown).enabled);
}

// Commands work on the selected row, so the selection has to follow the keyboard's current cell
// and not just mouse clicks, and both have to follow a row that is moved.
TEST_F(PinStatusWindowTest, CommandsActOnTheRowTheKeyboardMovedTo) {
    Show({Port(1, "Y(0)"), Port(1, "Y(1)"), Port(1, "Y(2)")});
    frame->Document().AddGroup("G", {Port(1, "Y(0)")}, kGroupBinary);
    QTableView& table = frame->View().Table();
    Click(0, kColumnName);
    // Two steps from row 0 select row 2, Y(2). Moving it up swaps it with Y(1) and leaves it in
    // row 1.
    QTest::keyClick(&table, Qt::Key_Down);
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(frame->View().GetSelectedRow(), 2);
    ASSERT_TRUE(frame->Execute(kCmdMoveUp));
    EXPECT_EQ(Text(1, kColumnName), "Dev1.Y(2)") << "the highlighted row moved";
    EXPECT_EQ(Text(0, kColumnName), "Dev1.Y(0)");
    EXPECT_EQ(frame->View().GetSelectedRow(), 1);
    EXPECT_EQ(table.currentIndex().row(), 1) << "the keyboard goes on from the moved row";

    // Two more steps from row 1 reach row 3, the group, whose menu differs from that of a port.
    QTest::keyClick(&table, Qt::Key_Down);
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(frame->View().GetSelectedRow(), 3);
    EXPECT_EQ(frame->ContextCommands(),
              (std::vector<int>{kCmdSample, kCmdExtest, 0, kCmdAddPort, kCmdDeletePort, kCmdMoveUp,
                                kCmdCreateGroup, kCmdDisplayHex}))
        << "the group's menu";
    ASSERT_TRUE(frame->Execute(kCmdDisplayHex));
    EXPECT_EQ(Text(3, kColumnName), "G");
    EXPECT_FALSE(frame->CommandStateOf(kCmdDisplayHex).enabled) << "the group is hexadecimal";
}

TEST_F(PinStatusWindowTest, RowsTheProjectRemovedFirstAreDroppedAtTheDeviceDeletion) {
    Show({Port(1, "OE_N"), Port(2, "CE_N"), Port(2, "WE_N")});
    Click(0, kColumnCheck);
    // The project takes a deleted device's ports out of its lists before the window hears of
    // the deletion; the rows it showed stay readable until the rebuild.
    auto& device = project.Device(2);
    // This order is the point of the test: the list has already lost the two ports of device 2
    // when the window is told, so the window cannot find their rows by asking the list.
    list->RemovePorts(device.GetPorts());
    frame->Document().OnDeviceDeleted(&device);
    ASSERT_EQ(frame->View().Model().rowCount(), 1);
    EXPECT_EQ(Text(0, kColumnName), "Dev1.OE_N");
}

TEST_F(PinStatusWindowTest, CreateGroupAddsTheDialogsGroupOfTheListsPorts) {
    Show({Port(1, "Y(1)"), Port(1, "Y(0)"), Port(1, "OE_N")});
    host->modifiedMarks = 0;
    // The user names the group, takes the offered ports as members and confirms.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A failed assertion leaves only this lambda, not the test around it.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "329");
        dialog->findChild<QLineEdit*>("1013")->setText("YBUS");
        auto* offered = dialog->findChild<QListWidget*>("1018");
        EXPECT_EQ(offered->count(), 3) << "the list's ports";
        // Picks Y(1) and Y(0), the first two of the three offered ports, leaving OE_N out.
        offered->item(0)->setSelected(true);
        offered->item(1)->setSelected(true);
        dialog->findChild<QPushButton*>("1015")->click();
        dialog->findChild<QPushButton*>("1")->click();
    });
    // Blocks until the dialog closes; the queued lambda fills it in and confirms it meanwhile.
    ASSERT_TRUE(frame->Execute(kCmdCreateGroup));
    const auto& rows = list->GetSignals();
    ASSERT_EQ(rows.size(), 4u);
    // The cast is to a reference, so a row that is not a group throws and fails the test.
    const auto& group = dynamic_cast<const CGroup&>(*rows[3]);
    EXPECT_EQ(group.GetName(), "YBUS");
    EXPECT_EQ(group.GetFormat(), kGroupHex);
    EXPECT_EQ(group.GetPins().size(), 2u);
    EXPECT_EQ(host->modifiedMarks, 1);

    // Without any ports there is nothing to offer as members, so the command is disabled.
    frame->SetPortList(std::make_shared<CPortList>("empty"));
    EXPECT_FALSE(frame->CommandStateOf(kCmdCreateGroup).enabled);
}

}  // namespace
