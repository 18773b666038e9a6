/*
 * Tests the text model of a script console without a window: trimming and paging output, waiting
 * for input, recalling history and keeping the caret in the input area. When the model has to
 * wait, it calls the runLoop hook, which runs queued steps one by one until the model calls
 * quitLoop. A test therefore fills the queue before the call that waits, and its steps press keys,
 * type or append more output in the middle of that call. The checks then read the model's text,
 * selection and waiting state.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "scripting/console_model.h"

namespace {

using Key = CConsoleModel::Key;
using Format = CConsoleModel::HistoryFormat;

std::u16string U(const std::string& s) {
    return Utf8ToUtf16(s);
}
std::string S(const std::u16string& s) {
    return Utf16ToUtf8(s);
}

// A console with scripted nested loops: each loop runs the queued steps until it is quit.
class Console {
public:
    explicit Console(std::size_t limit = 400) : model(limit) {
        CConsoleModel::Hooks hooks;
        hooks.runLoop = [this] {
            // The flag lives in this call's frame, so its address has to leave m_loops before the
            // call returns. On a quit quitLoop removes it; the branch after the loop does so only
            // when the steps ran out, since a second pop would take an outer loop's entry.
            bool done = false;
            m_loops.push_back(&done);
            while (!done && !steps.empty()) {
                auto step = std::move(steps.front());
                // Taken off the queue before it runs, because a step may start a nested loop that
                // goes on with the steps after it.
                steps.pop_front();
                step();
            }
            if (!done)
                m_loops.pop_back();  // the steps ran out: the loop gives up
        };
        hooks.quitLoop = [this] {
            if (m_loops.empty())
                return;
            *m_loops.back() = true;
            // Popped at once, not when the loop returns, so a second quit from the same step
            // reaches the next loop out.
            m_loops.pop_back();
        };
        hooks.execute = [this](const std::u16string& line) { executed.push_back(S(line)); };
        hooks.previous = [] { return std::u16string(u"older"); };
        hooks.next = [] { return std::u16string(u"newer"); };
        model.SetHooks(std::move(hooks));
    }
    void Press(Key key, char16_t c = 0) { model.OnKey(key, c, true); }
    // Changes the model's text directly, without key events, and leaves the caret at the end.
    void Type(const std::string& text) {
        model.SetText(model.Text() + U(text));
        model.SetSelection(model.Text().size(), model.Text().size());
    }
    std::string Text() const { return S(model.Text()); }

    CConsoleModel model;
    std::deque<std::function<void()>> steps;
    std::vector<std::string> executed;

private:
    std::vector<bool*> m_loops;
};

// n numbered lines "line 000\r\n" ...
std::string Lines(int from, int count) {
    // Each line is ten characters long for numbers up to 999; the lengths in the tests count on
    // it.
    std::string out;
    for (int i = from; i < from + count; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "line %03d\r\n", i);
        out += buf;
    }
    return out;
}

TEST(ConsoleModel, OutputNearTheLimitDropsTheOldestCharactersUpToAWholeLine) {
    Console c(1000);
    const std::string text = Lines(0, 95);  // 950 characters: 50 under the limit
    c.model.SetText(U(text));
    c.model.AppendText(u"0123456789");
    // The first 61 characters go, and the rest of the line they end in.
    std::string rest = text.substr(61);
    rest.erase(0, rest.find('\n') + 1);
    EXPECT_EQ(c.Text(), rest + "0123456789");
    EXPECT_EQ(rest.substr(0, 8), "line 007");
    EXPECT_EQ(c.model.SelectionEnd(), c.model.Text().size());
}

TEST(ConsoleModel, ARemainderWithoutALineBreakIsKept) {
    Console c(400);
    c.model.AppendText(U(std::string(290, 'a')));
    c.model.AppendText(U(std::string(20, 'b')));
    // 310 characters less 11 leaves 299, which is 101 under the limit, like the 899 of 1000 above.
    // With no line break to cut at, the other a's have to stay.
    EXPECT_EQ(c.Text(), std::string(290 - 11, 'a') + std::string(20, 'b'));
}

TEST(ConsoleModel, LongOutputIsPagedAScreenAtATime) {
    Console c(400);
    c.model.SetPageLines(5);
    c.model.AppendText(u">>> old text\r\n");
    std::vector<std::string> seen;
    auto look = [&] { seen.push_back(c.Text()); };
    // The steps run inside the AppendText call below, each look recording the text between keys.
    // The last Enter confirms the typed count of 12.
    c.steps = {look,
               [&] { c.Press(Key::Enter); },
               look,
               [&] { c.Press(Key::Space); },
               look,
               [&] { c.Press(Key::Other, u'h'); },
               look,
               [&] { c.Press(Key::Other, u'P'); },
               [&] { c.Press(Key::Other, u'1'); },
               [&] { c.Press(Key::Other, u'2'); },
               look,
               [&] { c.Press(Key::Enter); }};
    c.model.AppendText(U(Lines(0, 40)));  // 400 characters: more than fits
    ASSERT_EQ(seen.size(), 5u);
    // The first screen: the whole lines that fit; the earlier text is gone.
    EXPECT_EQ(seen[0], Lines(0, 28) + "-- More -- ");
    // Enter: one more line; the oldest goes to keep the console under its limit.
    EXPECT_EQ(seen[1], Lines(1, 28) + "-- More -- ");
    EXPECT_EQ(seen[2].substr(seen[2].size() - 21), "line 033\r\n-- More -- ");  // a page
    EXPECT_EQ(seen[3].substr(seen[3].size() - 39), "-- More [Option: psfq=<space><ret>] -- ");
    EXPECT_EQ(seen[4].substr(seen[4].size() - 24), "-- More -- LineCount: 12");
    // 12 asked, 6 left: all shown, and the pager ended with its line removed.
    EXPECT_EQ(c.Text().substr(c.Text().size() - 10), "line 039\r\n");
    EXPECT_FALSE(c.model.IsPaging());
    EXPECT_FALSE(c.model.IsWaiting());
}

TEST(ConsoleModel, SkippedLinesAreNotShown) {
    Console c(400);
    c.model.SetPageLines(3);
    // The count is typed after s and confirmed with Enter. With 28 lines shown and nine skipped,
    // 037 to 039 remain, just one page.
    c.steps = {[&] { c.Press(Key::Other, u's'); }, [&] { c.Press(Key::Other, u'9'); },
               [&] { c.Press(Key::Enter); }, [&] { c.Press(Key::Other, u'q'); }};
    c.model.AppendText(U(Lines(0, 40)));
    // Lines 28 to 36 skipped, then a page of three.
    EXPECT_EQ(c.Text().substr(c.Text().size() - 30), Lines(37, 3));
    EXPECT_EQ(c.Text().find("line 028"), std::string::npos);
}

TEST(ConsoleModel, QuitAtThePagerDropsTheRestAndClearsTheMoreLine) {
    Console c(400);
    c.steps = {[&] { c.Press(Key::Other, u'Q'); }};
    c.model.AppendText(U(Lines(0, 40)));
    // 28 lines and the 11 characters of the More prompt make 291; a 29th line would make 301, more
    // than the 299 that trimming leaves.
    EXPECT_EQ(c.Text(), Lines(0, 28));
    EXPECT_FALSE(c.model.IsWaiting());
    EXPECT_FALSE(c.model.IsPaging());
}

TEST(ConsoleModel, PendingTextWithoutALineBreakStillMovesOn) {
    Console c(400);
    // The text has no whole line to move, so an Enter that counted only complete lines would show
    // nothing and the pager would stay open.
    c.steps = {[&] { c.Press(Key::Enter); }, [&] { c.Press(Key::Enter); }};
    c.model.AppendText(U(std::string(600, 'x')));
    EXPECT_FALSE(c.model.IsPaging()) << "Enter moved the unbroken rest, so the pager ended";
    EXPECT_EQ(c.Text().substr(c.Text().size() - 3), "x\r\n");
}

TEST(ConsoleModel, InputIsTheTextTypedAfterTheWaitsPrompt) {
    struct Case {
        const char* name;
        const char* before;  // the console before the wait
        const char* typed;
        const char* input;
    };
    const Case cases[] = {
        {"after a prompt", ">>> x = input()\r\nName? ", "hello", "hello"},
        {"nothing typed", ">>> x = input()\r\nName? ", "", ""},
        {"empty last line", ">>> x = input()\r\n", "typed", "typed"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Console c;
        c.model.AppendText(U(t.before));
        // These run only once WaitForInput has started its loop, so the text from before the wait
        // is already in place and stays out of the answer.
        c.steps = {[&] { c.Type(t.typed); }, [&] { c.Press(Key::Enter); }};
        bool ok = false;
        EXPECT_EQ(S(c.model.WaitForInput(ok)), t.input);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(c.model.IsWaiting());
    }
}

TEST(ConsoleModel, ACancelledWaitGivesNoAnswer) {
    Console c;
    c.model.AppendText(u"? ");
    c.steps = {[&] { c.Type("half"); }, [&] { c.model.CancelInput(); }};
    // Starts as true, so the check below proves that the wait itself reports the failure.
    bool ok = true;
    EXPECT_EQ(S(c.model.WaitForInput(ok)), "");
    EXPECT_FALSE(ok);
}

TEST(ConsoleModel, ThePagerInsideAnInputWaitKeepsTheWaitsPrompt) {
    Console c(400);
    c.model.AppendText(u"Name? ");
    // The first step's output opens a pager inside the input wait, so two loops are running. The q
    // ends the inner one; the remaining steps run in the outer one, where the prompt is printed
    // again and must not become part of the answer.
    c.steps = {[&] { c.model.AppendText(U(Lines(0, 40))); },  // output while waiting
               [&] { c.Press(Key::Other, u'q'); }, [&] { c.model.AppendText(u"Name? "); },
               [&] { c.Type("ann"); }, [&] { c.Press(Key::Enter); }};
    bool ok = false;
    EXPECT_EQ(S(c.model.WaitForInput(ok)), "ann");
    EXPECT_TRUE(ok);
}

TEST(ConsoleModel, EnterRunsTheLastLineThatIsNotEmpty) {
    Console c;
    // Enter passes over the empty line and hands the earlier one to execute with its prompt still
    // on it.
    c.model.AppendText(u">>> print(1)\r\n\r\n");
    c.Press(Key::Enter);
    EXPECT_EQ(c.executed, std::vector<std::string>{">>> print(1)"});
    Console closed;
    closed.model.AppendText(u">>> x");
    EXPECT_EQ(closed.model.OnKey(Key::Enter, 0, false), CConsoleModel::KeyResult::PassOn);
    EXPECT_TRUE(closed.executed.empty());
}

TEST(ConsoleModel, HistoryRecallReplacesOnlyWhatFollowsThePrompt) {
    Console c;
    c.model.AppendText(u"1\r\n>>> typed");
    c.Press(Key::Up);
    EXPECT_EQ(c.Text(), "1\r\n>>> older");
    c.Press(Key::Down);
    EXPECT_EQ(c.Text(), "1\r\n>>> newer");
}

TEST(ConsoleModel, TheCaretStaysInTheInputArea) {
    struct Case {
        const char* name;
        std::size_t anchor, caret;  // on ">>> abc" after "x\r\n" (input area from 7)
        bool canMoveLeft;
        std::size_t keptStart, keptEnd;  // selection after KeepCaretInInputLine
    };
    // The old line takes offsets 0 to 2, the prompt 3 to 6 and abc 7 to 9; the end is 10. A
    // selection reaching from the prompt into the input is clipped to start at 7, while one wholly
    // before the input becomes a caret at 10.
    const Case cases[] = {
        {"at the first character", 7, 7, false, 7, 7},
        {"after it", 8, 8, true, 8, 8},
        {"a selection from there", 7, 9, true, 7, 9},
        {"inside the prompt", 5, 5, false, 10, 10},
        {"a selection across the prompt", 4, 9, false, 7, 9},
        {"a selection in the old text", 0, 2, false, 10, 10},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Console c;
        c.model.AppendText(u"x\r\n>>> abc");
        c.model.SetSelection(t.anchor, t.caret);
        // Both checks of the left move come before KeepCaretInInputLine, which changes the
        // selection they depend on.
        EXPECT_EQ(c.model.CanMoveCaretLeft(), t.canMoveLeft);
        EXPECT_EQ(c.model.OnKey(Key::Left, 0, true), t.canMoveLeft
                                                         ? CConsoleModel::KeyResult::PassOn
                                                         : CConsoleModel::KeyResult::Swallowed);
        c.model.KeepCaretInInputLine();
        EXPECT_EQ(c.model.SelectionStart(), t.keptStart);
        EXPECT_EQ(c.model.SelectionEnd(), t.keptEnd);
    }
    Console output;
    output.model.AppendText(u"plain output");
    output.model.SetSelection(0, 0);
    EXPECT_TRUE(output.model.CanMoveCaretLeft()) << "a line without a prompt";
}

TEST(ConsoleModel, ClearKeepsTheLineBeingTyped) {
    Console c;
    c.model.AppendText(u">>> 1\r\n1\r\n>>> pri");
    c.model.Clear();
    EXPECT_EQ(c.Text(), ">>> pri");
}

TEST(ConsoleModel, HistoryFilesAsTextAndAsScript) {
    Console c;
    // In the script form a prompt is cut from its line, output becomes a comment (1 turns into #1)
    // and a bare prompt leaves an empty line. Both forms end their lines with \n alone.
    c.model.AppendText(u">>> x = 1\r\n>>> for i in [1]:\r\n... \tprint(i)\r\n... \r\n1\r\n>>> ");
    EXPECT_EQ(c.model.HistoryFile(Format::Text),
              ">>> x = 1\n>>> for i in [1]:\n... \tprint(i)\n... \n1\n>>> \n");
    EXPECT_EQ(c.model.HistoryFile(Format::Script), "x = 1\nfor i in [1]:\n\tprint(i)\n\n#1\n\n");
}

TEST(ConsoleModel, HistoryFileNamesGetTheirExtensionOnce) {
    struct Case {
        const char* name;
        Format format;
        const char* saved;
    };
    // Case is ignored, but only the format's own extension counts: log.py saved as text becomes
    // log.py.txt. The dot in a.b/run belongs to the folder and is no extension.
    const Case cases[] = {
        {"log", Format::Text, "log.txt"},       {"log.TXT", Format::Text, "log.TXT"},
        {"log.py", Format::Text, "log.py.txt"}, {"run", Format::Script, "run.py"},
        {"run.Py", Format::Script, "run.Py"},   {"a.b/run", Format::Script, "a.b/run.py"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(CConsoleModel::WithHistoryExtension(t.name, t.format), t.saved);
    }
}

}  // namespace
