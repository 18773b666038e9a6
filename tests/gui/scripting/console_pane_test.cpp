#include <QAction>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <sstream>

#include "app/file_prompt.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "console_fixture.h"
#include "project/project.h"
#include "scripting/gui/console_edit.h"
#include "scripting/gui/script_pane.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST_F(ConsolePane, ATwoLineForBlockShowsItsOutput) {
    TypeLine("for i in range(2):");
    TypeLine("\tprint(i * 10)");
    TypeLine("");
    EXPECT_TRUE(EndsWith(ConsoleText(), "... \n0\n10\n>>> ")) << ConsoleText();
}

TEST_F(ConsolePane, AnInputPromptIsAnsweredInTheConsole) {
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
        EXPECT_FALSE(App().GetMainFrame()->close());
        QTest::keyClick(&Pane().Console(), Qt::Key_Return);
    });
    TypeLine("input()");
    EXPECT_EQ(s_messages->Texts(), std::vector<std::string>{LoadString(2096)});
}

TEST_F(ConsolePane, ClosingTheProjectEndsTheWaitAndTellsTheScript) {
    WhenWaiting([] { App().View().CloseProject(); });
    TypeLine("input('? ')");
    EXPECT_NE(ConsoleText().find("RuntimeError: Kelmora: The input was cancelled."),
              std::string::npos)
        << ConsoleText();
    EXPECT_FALSE(Pane().IsWaiting());
}

TEST_F(ConsolePane, LongOutputPagesUntilQuit) {
    bool paged = false;
    WhenWaiting([&] {
        paged = Pane().Model().IsPaging();
        EXPECT_TRUE(EndsWith(ConsoleText(), "-- More -- ")) << ConsoleText().substr(0, 200);
        QTest::keyClick(&Pane().Console(), Qt::Key_Q);
    });
    TypeLine("print('\\n'.join('line %d' % i for i in range(5000)))");
    EXPECT_TRUE(paged);
    EXPECT_EQ(ConsoleText().find("line 4999"), std::string::npos) << "the rest was dropped";
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> "))
        << ConsoleText().substr(ConsoleText().size() - 100);
}

TEST_F(ConsolePane, HistoryIsSavedAsTextAndAsAScriptThatRunsAgain) {
    TypeLine("half = 21");
    TypeLine("print(half * 2)");
    const auto text = *s_temp / "session";
    const auto script = *s_temp / "again";
    SetFilePromptHookForTesting(
        [&, n = 0](const FilePrompt&) mutable -> std::optional<std::string> {
            return (n++ == 0 ? text : script).string();
        });
    Pane().Action(32856)->trigger();
    Pane().Action(32857)->trigger();
    SetFilePromptHookForTesting({});
    EXPECT_EQ(FileText(text.string() + ".txt"), ">>> half = 21\n>>> print(half * 2)\n42\n>>> \n");
    EXPECT_EQ(FileText(script.string() + ".py"), "half = 21\nprint(half * 2)\n#42\n\n");

    TypeLine("half = 0");
    Pane().PathBox().setText(QString::fromStdString(script.string() + ".py"));
    QTest::keyClick(&Pane().PathBox(), Qt::Key_Return);
    EXPECT_TRUE(EndsWith(ConsoleText(), "\n42\n\n>>> ")) << ConsoleText();
    EXPECT_EQ(App().View().GetProject()->GetScripts().size(), 1u) << "a script that ran joins";
}

TEST_F(ConsolePane, UpAndDownRecallLinesBehindThePrompt) {
    TypeLine("first = 1");
    TypeLine("second = 2");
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
    QTest::keyClick(&console, Qt::Key_Backspace);
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> ab"));
    QTextCursor cursor = console.textCursor();
    cursor.setPosition(1);
    console.setTextCursor(cursor);
    QTest::keyClicks(&console, "c");  // typed inside old text: goes to the end
    EXPECT_TRUE(EndsWith(ConsoleText(), ">>> abc")) << ConsoleText();
}

TEST_F(ConsolePane, RunWithAMissingFileSaysSo) {
    Pane().PathBox().setText(QString::fromStdString((*s_temp / "absent.py").string()));
    Pane().Action(32854)->trigger();
    EXPECT_EQ(s_messages->Texts(), std::vector<std::string>{LoadString(2146)});
}

TEST_F(ConsolePane, EnterInThePathBoxRunsNothingWithoutAProject) {
    const auto path = s_temp->Write("noproject.py", "print('ran')\n");
    App().View().CloseProject();
    Pane().PathBox().setText(QString::fromStdString(path.string()));
    QTest::keyClick(&Pane().PathBox(), Qt::Key_Return);
    EXPECT_EQ(ConsoleText().find("ran"), std::string::npos);
}

}  // namespace
