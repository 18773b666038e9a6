/*
 * Checks the script console by typing into the running program and comparing the text it shows
 * with the expected session. A test that needs a script held at a prompt or a page registers its
 * reaction with WhenWaiting first and then types the line that blocks. ModelShown and FillConsole
 * serve the tests that hold the widget's text against the pane's model, also near the console's
 * size limit. The tests share one program, so they rely on the fixture's SetUp for an empty
 * console.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "app/file_prompt.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "base/text.h"
#include "console_fixture.h"
#include "project/project.h"
#include "scripting/gui/console_edit.h"
#include "scripting/gui/script_pane.h"
#include "unit/scripting/fifo_watch.h"

namespace {

// Calls back at every paint of the object it filters.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void()> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            m_seen();
        // False passes the event on, so watching does not keep the object from painting.
        return false;
    }

private:
    std::function<void()> m_seen;
};

bool EndsWith(const std::string& text, const std::string& end) {
    // The size check comes first because the subtraction below would wrap round if end were the
    // longer string.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file that cannot be opened gives an empty string, so a missing export shows up as a failed
// comparison in the caller.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST_F(ConsolePane, ATwoLineForBlockShowsItsOutput) {
    TypeLine("for i in range(2):");
    TypeLine("\tprint(i * 10)");
    // The empty line closes the block. Its "... " prompt is therefore the last thing before the
    // output 0 and 10.
    TypeLine("");
    EXPECT_TRUE(EndsWith(ConsoleText(), "... \n0\n10\n>>> ")) << ConsoleText();
}

TEST_F(ConsolePane, AnInputPromptIsAnsweredInTheConsole) {
    // Registered before input() is typed, because that TypeLine returns only once the answer has
    // been entered here.
    WhenWaiting([] {
        EXPECT_FALSE(Pane().Action(32854)->isEnabled()) << "Run waits with the script";
        EXPECT_FALSE(Pane().PathBox().isEnabled());
        QTest::keyClicks(&Pane().Console(), "Ann");
        QTest::keyClick(&Pane().Console(), Qt::Key_Return);
    });
    TypeLine("name = input('Name? ')");
    TypeLine("print('Hello ' + name)");
    EXPECT_TRUE(EndsWith(ConsoleText(), "Name? Ann\n>>> print('Hello ' + name)\nHello Ann\n>>> "))
        << ConsoleText();
}

TEST_F(ConsolePane, TheWindowDoesNotCloseWhileAScriptWaits) {
    WhenWaiting([] {
        // close() returns false when the window refuses. The Enter that follows answers input()
        // with an empty line, without which the TypeLine below would never return.
        EXPECT_FALSE(App().GetMainFrame()->close());
        QTest::keyClick(&Pane().Console(), Qt::Key_Return);
    });
    TypeLine("input()");
    EXPECT_EQ(s_messages->Texts(), std::vector<std::string>{LoadString(2096)});
}

TEST_F(ConsolePane, ClosingTheProjectEndsTheWaitAndTellsTheScript) {
    // No key is sent here: closing the project must itself end the nested loop and make input()
    // raise in the script.
    WhenWaiting([] { App().View().CloseProject(); });
    TypeLine("input('? ')");
    EXPECT_NE(ConsoleText().find("RuntimeError: Kelmora: The input was cancelled."),
              std::string::npos)
        << ConsoleText();
    EXPECT_FALSE(Pane().IsWaiting());
}

TEST_F(ConsolePane, LongOutputPagesUntilQuit) {
    // Set only inside the action, so the check after TypeLine also fails when the console never
    // stopped to page.
    bool paged = false;
    WhenWaiting([&] {
        paged = Pane().Model().IsPaging();
        EXPECT_TRUE(EndsWith(ConsoleText(), "-- More -- ")) << ConsoleText().substr(0, 200);
        // Q drops what has not been shown yet. The lines run from 0 to 4999, so the last one must
        // be missing afterwards.
        QTest::keyClick(&Pane().Console(), Qt::Key_Q);
    });
    TypeLine("print('\\n'.join('line %d' % i for i in range(5000)))");
    EXPECT_TRUE(paged);
    EXPECT_EQ(ConsoleText().find("line 4999"), std::string::npos) << "the rest was dropped";
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> "))
        << ConsoleText().substr(ConsoleText().size() - 100);
}

// The text export keeps prompts and output as shown. The script export keeps the input bare and
// turns the output 42 into the comment #42, which is what lets the file run again.
TEST_F(ConsolePane, HistoryIsSavedAsTextAndAsAScriptThatRunsAgain) {
    TypeLine("half = 21");
    TypeLine("print(half * 2)");
    const auto text = *s_temp / "session";
    const auto script = *s_temp / "again";
    // The counter lives in the mutable lambda: the first prompt gets the text path and later ones
    // the script path. Both paths have no extension, and the files are read back with .txt and
    // .py, so the save commands must add them.
    SetFilePromptHookForTesting(
        [&, n = 0](const FilePrompt&) mutable -> std::optional<std::string> {
            return (n++ == 0 ? text : script).string();
        });
    Pane().Action(32856)->trigger();
    Pane().Action(32857)->trigger();
    // The hook refers to locals of this test and must not outlive it.
    SetFilePromptHookForTesting({});
    EXPECT_EQ(FileText(text.string() + ".txt"), ">>> half = 21\n>>> print(half * 2)\n42\n>>> \n");
    EXPECT_EQ(FileText(script.string() + ".py"), "half = 21\nprint(half * 2)\n#42\n\n");

    // Overwrites the variable, so the 42 expected below can come only from the script's own half =
    // 21 and not from a value left in the interpreter.
    TypeLine("half = 0");
    Pane().PathBox().setText(QString::fromStdString(script.string() + ".py"));
    QTest::keyClick(&Pane().PathBox(), Qt::Key_Return);
    EXPECT_TRUE(EndsWith(ConsoleText(), "\n42\n\n>>> ")) << ConsoleText();
    EXPECT_EQ(App().View().GetProject()->GetScripts().size(), 1u) << "a script that ran joins";
}

TEST_F(ConsolePane, UpAndDownRecallLinesBehindThePrompt) {
    TypeLine("first = 1");
    TypeLine("second = 2");
    // Unfinished text must give way to the recalled line. Two steps up reach the first line, and
    // one step down returns to the second.
    QTest::keyClicks(&Pane().Console(), "typed");
    QTest::keyClick(&Pane().Console(), Qt::Key_Up);
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> second = 2")) << ConsoleText();
    QTest::keyClick(&Pane().Console(), Qt::Key_Up);
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> first = 1"));
    QTest::keyClick(&Pane().Console(), Qt::Key_Down);
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> second = 2"));
}

TEST_F(ConsolePane, TheCaretCannotLeaveTheInputLine) {
    CConsoleEdit& console = Pane().Console();
    QTest::keyClicks(&console, "ab");
    QTest::keyClick(&console, Qt::Key_Left);
    QTest::keyClick(&console, Qt::Key_Left);
    QTest::keyClick(&console, Qt::Key_Left);  // at the prompt: swallowed
    // The caret stands before the a, where the input line has nothing to its left, so Backspace
    // must leave both the prompt and "ab" as they are.
    QTest::keyClick(&console, Qt::Key_Backspace);
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> ab"));
    QTextCursor cursor = console.textCursor();
    cursor.setPosition(1);
    console.setTextCursor(cursor);
    QTest::keyClicks(&console, "c");  // typed inside old text: goes to the end
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> abc")) << ConsoleText();
}

// The console's text as the widget shows it must be the model's, without its CRs.
std::string ModelShown(CScriptPane& pane) {
    std::string shown;
    // Filtering single bytes after the conversion is sound, because in UTF-8 the bytes of a
    // multi-byte character are all 128 or higher and cannot equal a CR.
    for (char c : Utf16ToUtf8(pane.Model().Text()))
        if (c != '\r')
            shown += c;
    return shown;
}

// The console near its limit, as after a long session.
void FillConsole(CScriptPane& pane) {
    // Each line is 72 bytes long, so the loop stops between 272 and 200 bytes below the limit. In
    // a console that was empty before, a few more lines of output are then enough to pass it.
    const std::string line = std::string(70, '#') + "\r\n";
    std::string text;
    while (text.size() + line.size() < CScriptPane::kConsoleLimit - 200) text += line;
    pane.AppendText(text + ">>> ");
}

TEST_F(ConsolePane, OutputIntoAFullConsoleEditsOnlyTheEndsOfTheText) {
    FillConsole(Pane());
    // The two texts must agree before the edits start, or a later difference would say nothing
    // about the output.
    ASSERT_EQ(ConsoleText(), ModelShown(Pane()));
    // One change of the document together with the text length just before it, which is needed to
    // tell whether the change reached the end.
    struct Edit {
        int position, removed, added, lengthBefore;
    };
    std::vector<Edit> edits;
    QTextDocument& document = *Pane().Console().document();
    // QTextDocument counts a final paragraph separator as a character, so the text itself is one
    // shorter.
    int length = document.characterCount() - 1;
    const auto connection = QObject::connect(
        &document, &QTextDocument::contentsChange, [&](int position, int removed, int added) {
            // The length is recorded before it is updated, so each entry is judged against the
            // text it was applied to.
            edits.push_back({position, removed, added, length});
            length += added - removed;
        });
    TypeLine("for i in range(300): print('line %05d' % i)");
    TypeLine("");
    // Recording stops before the checks, so that edits holds only the changes made by the two
    // typed lines.
    QObject::disconnect(connection);
    EXPECT_TRUE(EndsWith(ConsoleText(), "line 00299\n>>> ")) << ConsoleText().substr(29000);
    EXPECT_EQ(ConsoleText(), ModelShown(Pane()));
    ASSERT_FALSE(edits.empty());
    // In a text of 1000 characters, removing 72 at position 0 counts as front and replacing the 4
    // at position 996 counts as end. Removing all 1000 at position 0 is neither, so a rewrite of
    // the whole text fails.
    for (const Edit& edit : edits) {
        SCOPED_TRACE(testing::Message() << "at " << edit.position << " removed " << edit.removed
                                        << " added " << edit.added << " of " << edit.lengthBefore);
        // Lines dropped at the front, or text replaced at the end: never the whole text.
        const bool front =
            edit.position == 0 && edit.added == 0 && edit.removed < edit.lengthBefore;
        const bool end = edit.position > 0 && edit.position + edit.removed == edit.lengthBefore;
        EXPECT_TRUE(front || end);
    }
}

TEST_F(ConsolePane, TheWidgetShowsTheModelAfterEveryKindOfEdit) {
    CConsoleEdit& console = Pane().Console();
    // The steps form one session and their order matters: backspace follows the tab, recall needs
    // the line that enter put into the history, and the trimmed output needs the console filled
    // just before it.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"typed", [&] { QTest::keyClicks(&console, "x = 1"); }},
        {"tab", [&] { QTest::keyClick(&console, Qt::Key_Tab); }},
        {"backspace", [&] { QTest::keyClick(&console, Qt::Key_Backspace); }},
        {"pasted",
         [&] {
             QApplication::clipboard()->setText("pq");
             QTest::keyClick(&console, Qt::Key_V, Qt::ControlModifier);
         }},
        {"enter", [&] { QTest::keyClick(&console, Qt::Key_Return); }},
        {"recall", [&] { QTest::keyClick(&console, Qt::Key_Up); }},
        {"recall replaced", [&] { QTest::keyClick(&console, Qt::Key_Down); }},
        {"full console", [&] { FillConsole(Pane()); }},
        {"trimmed output", [&] { TypeLine("print('a\\nb\\n' * 40)"); }},
        {"cleared", [&] { Pane().Action(32855)->trigger(); }},
        {"paged",
         [&] {
             // Registered first, since the print below stops at a page and waits for this key.
             WhenWaiting([&] { QTest::keyClick(&console, Qt::Key_Q); });
             TypeLine("print('\\n'.join('p%d' % i for i in range(5000)))");
         }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        EXPECT_EQ(ConsoleText(), ModelShown(Pane()));
        const QTextCursor cursor = console.textCursor();
        // characterCount() - 1 is the position behind the last character, so after each step the
        // caret must stand at the very end.
        EXPECT_EQ(cursor.position(), console.document()->characterCount() - 1);
    }
}

TEST_F(ConsolePane, OutputIsPaintedWhileAScriptRunsAndNoEventIsServed) {
    // Four prints with 60 ms sleeps between them keep the script running long enough for output to
    // be painted before it ends.
    const auto script = s_temp->Write("slow.py",
                                      "import time\n"
                                      "for i in range(4):\n"
                                      "    print('step', i)\n"
                                      "    time.sleep(0.06)\n");
    CConsoleEdit& console = Pane().Console();
    bool running = false;
    int paintsWhileRunning = 0;
    std::string shownWhileRunning;
    // Takes a copy of the text at each paint, so after the run shownWhileRunning holds what the
    // console contained at the last paint during the script.
    PaintWatch watch([&] {
        if (!running)
            return;
        ++paintsWhileRunning;
        shownWhileRunning = console.toPlainText().toStdString();
    });
    console.viewport()->installEventFilter(&watch);
    bool servedWhileRunning = false;
    // This timer and the key posted below are both pending when the script starts. If output were
    // painted by serving the event loop, the timer would see running as true or a z would turn up
    // in the text.
    QTimer::singleShot(0, &console, [&] { servedWhileRunning = running; });
    QApplication::postEvent(
        &console, new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z")));
    Pane().PathBox().setText(QString::fromStdString(script.string()));
    // trigger() returns only when the script has ended, so the flag is true for just the time of
    // the run.
    running = true;
    Pane().Action(32854)->trigger();
    running = false;
    console.viewport()->removeEventFilter(&watch);
    EXPECT_GE(paintsWhileRunning, 1);
    EXPECT_NE(shownWhileRunning.find("step 0"), std::string::npos) << shownWhileRunning;
    EXPECT_FALSE(servedWhileRunning) << "a timer ran inside the script";
    EXPECT_EQ(shownWhileRunning.find('z'), std::string::npos) << "a key was served";
    // The events held back are served now, so the z lands behind the new prompt.
    QApplication::processEvents();
    EXPECT_TRUE(EndsWith(ConsoleText(), "step 3\n\n>>> z")) << ConsoleText();
}

TEST_F(ConsolePane, ShiftWithArrowsHomeAndEndExtendsFromTheAnchor) {
    CConsoleEdit& console = Pane().Console();
    QTest::keyClicks(&console, "abcd");
    // The caret stands behind "abcd", and this position must stay the anchor through all the steps
    // below.
    const int end = console.textCursor().position();
    const int start = end - 4;  // the input area's start
    // A key pressed with Shift, and where the anchor and the caret must stand afterwards.
    struct Step {
        Qt::Key key;
        int anchor, caret;
    };
    // The steps build on each other, each starting from the caret the previous one left. Left
    // stops at the input's start, but Home selects to the start of the whole line, 4 characters
    // further left because of ">>> ".
    const Step steps[] = {
        {Qt::Key_Left, end, end - 1},    {Qt::Key_Left, end, end - 2},
        {Qt::Key_Left, end, end - 3},    {Qt::Key_Left, end, start},
        {Qt::Key_Left, end, start},  // the prompt is not entered
        {Qt::Key_Right, end, start + 1}, {Qt::Key_End, end, end},
        {Qt::Key_Home, end, start - 4},  {Qt::Key_End, end, end},
    };
    for (const Step& step : steps) {
        QTest::keyClick(&console, step.key, Qt::ShiftModifier);
        const QTextCursor cursor = console.textCursor();
        SCOPED_TRACE(testing::Message() << "key " << step.key);
        EXPECT_EQ(cursor.anchor(), step.anchor);
        EXPECT_EQ(cursor.position(), step.caret);
    }
    // The last step left nothing selected, so two steps left select "cd". Typing X replaces the
    // selection and "abcd" becomes "abX".
    QTest::keyClick(&console, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&console, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClicks(&console, "X");
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> abX")) << ConsoleText();
}

TEST_F(ConsolePane, ComposedAndDroppedTextLandsInTheInputLine) {
    CConsoleEdit& console = Pane().Console();
    TypeLine("print('old output')");
    QTest::keyClicks(&console, "ab");
    const std::string before = ConsoleText();
    // textCursor() returns a copy, so the caret moves only once the changed cursor is set back.
    const auto caretAt = [&](int position) {
        QTextCursor cursor = console.textCursor();
        cursor.setPosition(position);
        console.setTextCursor(cursor);
    };
    // The copy is not set back here, so asking for a point leaves the console's caret where it is.
    const auto pointOf = [&](int position) {
        QTextCursor cursor = console.textCursor();
        cursor.setPosition(position);
        return console.cursorRect(cursor).center();
    };
    const auto drop = [&](QPoint point, const QString& text) {
        // The data can live on the stack because sendEvent handles both events before it returns.
        QMimeData data;
        data.setText(text);
        // A drop reaches the widget that accepted the drag's entry.
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(console.viewport(), &enter);
        QDropEvent event(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(console.viewport(), &event);
    };
    // Taken before any text is added, so it stays the position behind "ab" for the drop further
    // down.
    const int end = console.textCursor().position();

    caretAt(8);  // inside the old output
    // Text still being composed is not part of the document. Only the committed string may appear,
    // and at the end of the input although the caret stood in old output.
    QInputMethodEvent preedit(QStringLiteral("に"), {});
    QApplication::sendEvent(&console, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(&console, &commit);
    EXPECT_EQ(ConsoleText(), before + "日本");

    drop(pointOf(8), "X");  // over the old output: at the end
    EXPECT_EQ(ConsoleText(), before + "日本X");
    // The position end - 1 lies between a and b, so "ab日本X" becomes "aYb日本X". The expected text
    // cuts the b off before and adds it again behind the Y.
    drop(pointOf(end - 1), "Y");  // inside the input area: where it falls
    EXPECT_EQ(ConsoleText(), before.substr(0, before.size() - 1) + "Yb日本X");
}

TEST_F(ConsolePane, TheToolbarShowsAnImageForEachCommand) {
    for (int id = 32853; id <= 32857; ++id) {
        SCOPED_TRACE(id);
        QAction* action = Pane().Action(id);
        // Fatal, because the lines below dereference the action.
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->icon().isNull());
        EXPECT_FALSE(action->toolTip().isEmpty());
    }
}

TEST_F(ConsolePane, RunWithAMissingFileSaysSo) {
    Pane().PathBox().setText(QString::fromStdString((*s_temp / "absent.py").string()));
    Pane().Action(32854)->trigger();
    // Comparing the whole list also checks that the message came just once and that no other
    // joined it.
    EXPECT_EQ(s_messages->Texts(), std::vector<std::string>{LoadString(2146)});
}

TEST_F(ConsolePane, RunRefusesAFifoAtOnce) {
    // Opening a FIFO for reading normally blocks until a writer comes, which would freeze the
    // program. Run must turn it down with the same message as a missing file.
    FifoWatch fifo(*s_temp / "pipe.py");
    Pane().PathBox().setText(QString::fromStdString(fifo.Path().string()));
    Pane().Action(32854)->trigger();
    EXPECT_FALSE(fifo.ReaderBlocked()) << "Run waited for a writer of the FIFO";
    EXPECT_EQ(s_messages->Texts(), std::vector<std::string>{LoadString(2146)});
}

TEST_F(ConsolePane, EnterInThePathBoxRunsNothingWithoutAProject) {
    // The file exists and would print, so the missing output shows that the closed project kept it
    // from running.
    const auto path = s_temp->Write("noproject.py", "print('ran')\n");
    App().View().CloseProject();
    Pane().PathBox().setText(QString::fromStdString(path.string()));
    QTest::keyClick(&Pane().PathBox(), Qt::Key_Return);
    EXPECT_EQ(ConsoleText().find("ran"), std::string::npos);
}

}  // namespace
