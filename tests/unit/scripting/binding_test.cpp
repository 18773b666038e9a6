/*
 * Runs Python lines and script files through the scripting binding and compares what reaches a
 * recording console. Type feeds lines as if entered at the prompt, while RunScriptSource and the
 * calls on Api run whole files. Both share one interpreter, whose names and streams outlast a
 * single call, so each test starts with ResetScripting. Expected texts hold "\r\n" because the
 * console receives every line break in that form, and a console line ends with a new prompt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/script_api_python.h"
#include "scripting/vantle_state.h"
#include "support/temp_dir.h"
#include "unit/scripting/scripting_harness.h"

namespace {

class Binding : public ::testing::Test {
protected:
    void SetUp() override { ResetScripting(); }
    RecordingConsole& Console() { return TheScripting().console; }
    CScriptApiPython& Api() { return *TheScripting().manager.GetBinding(); }
    // The console text a run of lines wrote, from a clean console.
    std::string Type(const std::vector<std::string>& lines) {
        // Cleared once before all lines, so the result holds the output of the whole run and
        // nothing from before.
        Console().output.clear();
        for (const auto& line : lines) TypeLine(line);
        return Console().output;
    }
};

TEST_F(Binding, ConsoleLinesShowTheirOutputBetweenTheLineBreakAndThePrompt) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* output;
    };
    // Each line entered gives a line break, then its output, then a prompt. The loop shows this
    // step by step: its first two lines answer with "... " only, and the empty line ends the
    // block, which prints 0 and 1 before ">>> " returns. Prompts at the front of pasted lines are
    // cut off before Python sees them. The refusal of quit and exit goes by the beginning of the
    // text, so it also hits the harmless exit_code.
    const Case cases[] = {
        {"assignment", {"x = 1"}, "\r\n>>> "},
        {"printed value", {"print(5)"}, "\r\n5\r\n>>> "},
        {"expression value", {"2 + 3"}, "\r\n5\r\n>>> "},
        {"prompt in front is removed", {">>> print('a')"}, "\r\na\r\n>>> "},
        {"compound statement",
         {"for i in range(2):", "... \tprint(i)", ""},
         "\r\n... \r\n... \r\n0\r\n1\r\n>>> "},
        {"quit refused", {"quit()"}, "\r\nKelmora: Both quit and exit are not enabled.\r\n>>> "},
        {"exit behind a prompt refused",
         {">>> exit()"},
         "\r\nKelmora: Both quit and exit are not enabled.\r\n>>> "},
        {"any line beginning with exit refused",
         {"exit_code = 1"},
         "\r\nKelmora: Both quit and exit are not enabled.\r\n>>> "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Type(c.lines), c.output);
    }
}

TEST_F(Binding, SystemExitInAConsoleLineNeitherEndsTheProgramNorSpoilsTheNextLine) {
    // None of these lines begins with quit or exit, so the text check lets them through and the
    // exception is raised. Left to Python's own error printing, SystemExit would end the whole
    // process.
    for (const char* line : {"(quit)()", "import sys; sys.exit(3)", "raise SystemExit"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Type({line}), "\r\nKelmora: Both quit and exit are not enabled.\r\n>>> ");
        // Run after each one, to show that no pending exception or half-read input is left for the
        // next line.
        EXPECT_EQ(Type({"print(7)"}), "\r\n7\r\n>>> ");
    }
}

TEST_F(Binding, ATracebackOfALineReachesTheConsoleBeforeThePrompt) {
    const std::string out = Type({"1/0"});
    EXPECT_NE(out.find("ZeroDivisionError"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 4), ">>> ");
}

TEST_F(Binding, NamesOfScriptFilesAndConsoleLinesAreOneNamespace) {
    ASSERT_EQ(RunScriptSource("shared_from_file = 41\n"), 0);
    EXPECT_EQ(Type({"print(shared_from_file + 1)"}), "\r\n42\r\n>>> ");
    Type({"shared_from_console = 'c'"});
    // The other direction: a script file sees a name made in the console.
    EXPECT_EQ(RunScriptSource("assert shared_from_console == 'c'\n"), 0) << Console().output;
}

TEST_F(Binding, AScriptPathReachesTheScriptUnchangedWhateverItHolds) {
    TempDir dir;
    // The path has to reach Python as a value. Pasted into a line of source, the quote or the line
    // break in these names would end the string early, and the backslash would start an escape.
    for (const char* name : {"plain.py", "back\\slash.py", "it's.py", "new\nline'); x = ('.py"}) {
        SCOPED_TRACE(name);
        const auto path =
            dir.Write(name, "import sys\nprint(len(sys.argv), sys.argv[0], end='|')\n");
        Console().output.clear();
        ASSERT_EQ(Api().RunPythonFile(path.string()), 0) << Console().output;
        std::string shown;
        // The script prints the raw path, but the console turns "\n" into "\r\n", so the expected
        // text needs the same change.
        for (char c : path.string()) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(Console().output, "1 " + shown + "|");
    }
}

TEST_F(Binding, SystemExitEndsOnlyTheScript) {
    struct Case {
        const char* source;
        int result;
        const char* shown;
    };
    // No code and code 0 count as success, any other as -1; a text given instead of a number is
    // shown as a line. Unlike in the console, exit() is allowed in a script.
    const Case cases[] = {
        {"import sys\nsys.exit()\nprint('after')\n", 0, ""},
        {"import sys\nsys.exit(0)\n", 0, ""},
        {"import sys\nsys.exit(2)\n", -1, ""},
        {"raise SystemExit('stopped here')\n", -1, "stopped here\r\n"},
        {"exit()\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Console().output.clear();
        EXPECT_EQ(RunScriptSource(c.source), c.result);
        EXPECT_EQ(Console().output, c.shown);
    }
    EXPECT_EQ(Type({"print('alive')"}), "\r\nalive\r\n>>> ");
}

TEST_F(Binding, AScriptThatRaisesShowsItsTracebackAndFails) {
    TempDir dir;
    const auto path = dir.Write("bad.py", "def f():\n    raise ValueError('broken')\nf()\n");
    EXPECT_FALSE(Api().RunFile(path.string()));
    const std::string& out = Console().output;
    EXPECT_EQ(out.substr(0, 2), "\r\n");
    EXPECT_NE(out.find("ValueError: broken"), std::string::npos) << out;
    EXPECT_NE(out.find("bad.py"), std::string::npos) << out;
    // RunFile closes with a new prompt, even after a failure; these are its last 6 characters.
    EXPECT_EQ(out.substr(out.size() - 6), "\r\n>>> ");
}

TEST_F(Binding, AMissingScriptFileIsReportedInTheConsole) {
    TempDir dir;
    EXPECT_FALSE(Api().RunFile((dir / "absent.py").string()));
    EXPECT_NE(Console().output.find("FileNotFoundError"), std::string::npos) << Console().output;
}

TEST_F(Binding, ScriptFilesHonourTheirCodingLine) {
    // The bytes in the text are not valid UTF-8, so the script loads only if the coding line is
    // followed. The comparison uses Python escapes, which do not depend on the encoding.
    EXPECT_EQ(RunScriptSource("# -*- coding: cp932 -*-\ntext = '\x83\x65\x83\x58\x83\x67'\n"
                              "assert text == '\\u30c6\\u30b9\\u30c8', ascii(text)\n"),
              0)
        << Console().output;
}

TEST_F(Binding, ReplacedStandardStreamsAreCaughtAgainAfterTheScript) {
    ASSERT_EQ(RunScriptSource("import io, sys\nsys.stdout = io.StringIO()\n"
                              "sys.stderr = io.StringIO()\n"),
              0);
    // The script left both streams pointing at its own buffers; without being caught again, this
    // output would never reach the console.
    EXPECT_EQ(Type({"print('back')"}), "\r\nback\r\n>>> ");
    Console().output.clear();
    // restoreredirect does the same at once, while the script is still running.
    ASSERT_EQ(RunScriptSource("import io, sys\nsys.stdout = io.StringIO()\nrestoreredirect()\n"
                              "print('restored')\n"),
              0);
    EXPECT_EQ(Console().output, "restored\r\n");
}

TEST_F(Binding, OutputTakesAnyTextAndFlushes) {
    ASSERT_EQ(RunScriptSource("print('a\\nb', flush=True)\nimport sys\nsys.stdout.flush()\n"
                              "print('odd \\udcff and \\x00 end')\n"),
              0)
        << Console().output;
    // A lone surrogate cannot be encoded and comes out as its escape, while the zero character
    // passes unchanged.
    const char expected[] = "a\r\nb\r\nodd \\udcff and \0 end\r\n";
    // The length is given because a plain C string would end at the zero character; minus 1 leaves
    // out the terminator.
    EXPECT_EQ(Console().output, std::string(expected, sizeof expected - 1));
}

TEST_F(Binding, InputIsAnsweredThroughTheConsole) {
    // The empty second answer is a real answer, and input() returns '' for it.
    Console().answers = {"hello", ""};
    ASSERT_EQ(RunScriptSource("first = input('Name? ')\nsecond = input()\n"
                              "assert (first, second) == ('hello', ''), (first, second)\n"),
              0)
        << Console().output;
    EXPECT_EQ(Console().waits, 2);
    // Prompt and answer are echoed, each answer followed by a line break; the second call has
    // neither text, so only its break remains.
    EXPECT_EQ(Console().output, "Name? hello\r\n\r\n");
}

TEST_F(Binding, AnInputWaitEndedWithoutAnswerIsAnErrorInTheScript) {
    // No answer is queued here, so the wait ends with none. The script must get a RuntimeError,
    // not an empty string it could take for input.
    ASSERT_EQ(RunScriptSource("try:\n    input('? ')\nexcept RuntimeError as e:\n"
                              "    assert str(e) == 'Kelmora: The input was cancelled.', e\n"
                              "else:\n    raise AssertionError('no error')\n"),
              0)
        << Console().output;
}

TEST_F(Binding, TheRedirectionHelpersParseTheirArguments) {
    ASSERT_EQ(RunScriptSource(
                  "import vantle\n"
                  "for call in (lambda: vantle.outputredirect(5), lambda: restoreredirect(1)):\n"
                  "    try:\n        call()\n    except TypeError:\n        pass\n"
                  "    else:\n        raise AssertionError(call)\n"),
              0)
        << Console().output;
}

TEST_F(Binding, TheModuleListsItsFunctionsWithTheirHelpTexts) {
    // The count covers every public name of the module, so adding or removing one means changing
    // 72. The last call shows that arguments are taken by position only.
    ASSERT_EQ(RunScriptSource(
                  "import vantle\n"
                  "names = [n for n in dir(vantle) if not n.startswith('_')]\n"
                  "assert len(names) == 72, len(names)\n"
                  "assert vn_getpinvalue.__doc__ == \"Get Pin value. args='deviceName.pinName'\"\n"
                  "assert vn_setfrequency.__doc__ == "
                  "\"Set frequency for Boundary-Scan-Test. args='frequency'\"\n"
                  "assert (LOW, HIGH, HI_Z) == (0, 1, 2)\n"
                  "try:\n    vn_setpinvalue(pin='U1.A')\nexcept TypeError:\n    pass\n"
                  "else:\n    raise AssertionError('keywords taken')\n"),
              0)
        << Console().output;
}

TEST_F(Binding, RestartForgetsTheAliasesAndKeepsTheScriptGroups) {
    VantleState().aliases["a"] = "U1.X";
    VantleState().scriptGroups.push_back(std::make_shared<CGroup>("g"));
    ASSERT_TRUE(Api().Restart()) << Console().output;
    EXPECT_TRUE(VantleState().aliases.empty());
    // Aliases go with the interpreter, but script groups live on in the shared state.
    EXPECT_EQ(VantleState().scriptGroups.size(), 1u);
    EXPECT_EQ(Console().output, ">>> ");
    // The constants are there again without an import, so the restart has to set up the namespace
    // anew.
    EXPECT_EQ(Type({"print(HI_Z)"}), "\r\n2\r\n>>> ");
}

}  // namespace
