// Specify Editor and Start Editor: the dialog of the scripting part, the command lines tried
// in turn, and file names from a project that never become options or commands.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <QTest>

#include "app/app_strings.h"
#include "app/editor_command.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "base/string_table.h"
#include "project/project.h"
#include "support/sim/sim_fixture.h"

namespace {

// One set of inputs to EditorCommands with the command lines it must return, in the order they are
// to be tried. Each inner list is a program followed by its arguments.
struct CommandCase {
    const char* name;
    const char* configured;
    const char* visual;
    const char* editor;
    const char* file;
    std::vector<QStringList> expected;
};

class EditorCommandsTest : public ::testing::TestWithParam<CommandCase> {};

// Compares the complete list, so an extra fallback or a changed order fails as well as a wrong
// argument.
TEST_P(EditorCommandsTest, TriesTheseInTurn) {
    const CommandCase& c = GetParam();
    EXPECT_EQ(EditorCommands(c.configured, c.visual, c.editor, c.file), c.expected);
}

// A configured editor is the only candidate and runs directly. Otherwise VISUAL, then EDITOR, runs
// in a terminal, and xdg-open follows if there is a file. For example, "vim -p" with /p/a.py gives
// x-terminal-emulator -e vim -p -- /p/a.py, then xdg-open /p/a.py. A name starting with a dash
// also gets "./" in front, so "-c.py" becomes "./-c.py".
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorCommandsTest,
    ::testing::Values(
        CommandCase{"ConfiguredEditorRunsAsItIs",
                    "/opt/ed/bin/ed --new-window",
                    "vi",
                    "nano",
                    "/p/a.py",
                    {{"/opt/ed/bin/ed", "--new-window", "--", "/p/a.py"}}},
        CommandCase{
            "VisualRunsInATerminalThenXdgOpen",
            "",
            "vim -p",
            "nano",
            "/p/a.py",
            {{"x-terminal-emulator", "-e", "vim", "-p", "--", "/p/a.py"}, {"xdg-open", "/p/a.py"}}},
        CommandCase{"EditorWhenNoVisual",
                    "",
                    "",
                    "nano",
                    "a.py",
                    {{"x-terminal-emulator", "-e", "nano", "--", "a.py"}, {"xdg-open", "a.py"}}},
        CommandCase{"XdgOpenAlone", "", "", "", "a.py", {{"xdg-open", "a.py"}}},
        CommandCase{"NoFileNoFallback", "", "", "vi", "", {{"x-terminal-emulator", "-e", "vi"}}},
        CommandCase{"ACommandOfTheEditorStaysAFileName",
                    "",
                    "",
                    "vim",
                    "+:call system('touch x')|qa!",
                    {{"x-terminal-emulator", "-e", "vim", "--", "+:call system('touch x')|qa!"},
                     {"xdg-open", "+:call system('touch x')|qa!"}}},
        CommandCase{"AnOptionStaysAFileName", "ed", "", "", "-c.py", {{"ed", "--", "./-c.py"}}},
        CommandCase{
            "AnOptionStaysAFileNameForXdgOpen", "", "", "", "--help", {{"xdg-open", "./--help"}}}),
    [](const auto& info) { return info.param.name; });

// The program on a project whose script entry holds an editor command as its name, with
// stand-in programs on the path that record their arguments.
class StartEditorTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
        m_bin = m_temp / "bin";
        std::filesystem::create_directories(m_bin);
        // The path now holds nothing but the test's folder, so a real terminal or xdg-open of the
        // machine cannot be found by name. A test decides which programs exist by calling StandIn.
        m_path = std::make_unique<ScopedEnv>("PATH", m_bin.string());
        // Kept as members because the variables must still be set when the test body starts the
        // editor. The empty VISUAL makes EDITOR the one that counts.
        m_visual = std::make_unique<ScopedEnv>("VISUAL", "");
        m_editor = std::make_unique<ScopedEnv>("EDITOR", "vim");
        // The script's name reads like an editor command, so each test also shows that it arrives
        // as one unchanged argument.
        Project()->AddScript("+:call system('touch x')|qa!");
        m_app->View().RefreshTree();
        CProjectView& view = m_app->View();
        // Start Editor takes its file from the tree selection, so the new script's node is
        // selected. The tree has to be refreshed first for that node to exist.
        view.SelectNode(view.Model().Find(TreeNodeKind::ScriptFolder)->children.front().get());
        ASSERT_FALSE(view.GetSelectedScriptPath().empty());
        m_messages.Clear();
    }
    // A program of that name that writes its arguments, one a line, to <name>.args.
    void StandIn(const std::string& name) {
        const auto script = m_bin / name;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is made executable and run. It names /bin/sh by its full path and therefore
        // works with the reduced PATH.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                              << (m_temp / (name + ".args")).string() << "\n";
        chmod(script.c_str(), 0755);
    }
    // The arguments the stand-in got, once it has run.
    QStringList ArgumentsOf(const std::string& name) {
        const auto file = m_temp / (name + ".args");
        // The editor is started as a separate process, so its output is polled for: 200 waits of
        // 50 ms, at most about 10 seconds. If the file never appears, the list returned is empty.
        for (int k = 0; k < 200 && !std::filesystem::exists(file); ++k) QTest::qWait(50);
        // The shell creates the file before the loop writes to it, so its existence does not mean
        // it is complete; this gives the writing time to finish.
        QTest::qWait(100);
        std::ifstream in(file);
        QStringList lines;
        for (std::string line; std::getline(in, line);) lines << QString::fromStdString(line);
        return lines;
    }

    std::filesystem::path m_bin;
    std::unique_ptr<ScopedEnv> m_path, m_visual, m_editor;
};

TEST_F(StartEditorTest, ATerminalEditorRunsInATerminalWithTheNameAfterTheOptionsEnd) {
    StandIn("x-terminal-emulator");
    ASSERT_TRUE(Execute(kCmdStartEditor));
    EXPECT_EQ(ArgumentsOf("x-terminal-emulator"),
              (QStringList{"-e", "vim", "--", "+:call system('touch x')|qa!"}));
    EXPECT_TRUE(m_messages.Texts().empty());
}

TEST_F(StartEditorTest, WithoutATerminalXdgOpenTakesTheFileAndNothingStartedIsReported) {
    StandIn("xdg-open");
    ASSERT_TRUE(Execute(kCmdStartEditor));
    EXPECT_EQ(ArgumentsOf("xdg-open"), (QStringList{"+:call system('touch x')|qa!"}));
    EXPECT_TRUE(m_messages.Texts().empty());

    // With neither program left, every candidate fails to start. The command still counts as
    // executed, and the failure shows only as the one message.
    std::filesystem::remove(m_bin / "xdg-open");
    ASSERT_TRUE(Execute(kCmdStartEditor));
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{LoadString(2089)});
}

TEST_F(StartEditorTest, SpecifyEditorTakesThePathOfTheScriptingPartsDialog) {
    m_app->SetEditorPath("/old/editor");
    // The answer holds an option besides the program, to show that the path is stored whole and
    // split only when the editor starts: --wait arrives as an argument of its own.
    m_parts.Scripting().editorAnswer = (m_bin / "my-editor").string() + " --wait";
    ASSERT_TRUE(Execute(kCmdSpecifyEditor));
    EXPECT_EQ(m_parts.Scripting().askedWith, "/old/editor");
    EXPECT_EQ(m_app->EditorPath(), (m_bin / "my-editor").string() + " --wait");
    StandIn("my-editor");
    ASSERT_TRUE(Execute(kCmdStartEditor));
    EXPECT_EQ(ArgumentsOf("my-editor"),
              (QStringList{"--wait", "--", "+:call system('touch x')|qa!"}));

    // Cancel keeps the path.
    m_parts.Scripting().editorAnswer.reset();
    ASSERT_TRUE(Execute(kCmdSpecifyEditor));
    EXPECT_EQ(m_app->EditorPath(), (m_bin / "my-editor").string() + " --wait");
}

}  // namespace
