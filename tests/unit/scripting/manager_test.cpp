/*
 * Tests the script manager: the history of entered lines, running script files and console lines,
 * and what happens to script state when the project changes. The history tests use a manager of
 * their own, while the fixture's tests work on the shared scripting object with its recording
 * console and host. There a script is chosen with SetScript and started with RunScript, and the
 * effects are read from the project's script list, the host's counters and the console's output.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pin_status/port_list.h"
#include "project/project.h"
#include "project/script.h"
#include "scripting/script_manager.h"
#include "scripting/vantle_state.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/scripting/scripting_harness.h"

namespace {

TEST(History, KeepsEachLineOnceInTheCaseEnteredLast) {
    CScriptManager manager;
    // The prompts are cut off first, so "... A = 1" matches "a = 1" without regard to case: the
    // older entry goes and the new one joins at the end, after b. The empty line is an entry too,
    // and is also kept only once.
    for (const char* line : {">>> a = 1", "b", "... A = 1", ""}) manager.AddHistory(line);
    manager.AddHistory("");
    EXPECT_EQ(manager.GetHistory(), (std::vector<std::string>{"b", "A = 1", ""}));
}

TEST(History, UpAndDownWalkTheLinesAndStopAtTheEnds) {
    struct Step {
        char key;  // 'u' Up, 'd' Down
        const char* shown;
    };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Step> steps;
    };
    // A step past either end repeats the line shown there: with two lines, a third Up still gives
    // "one". Down before any Up has nothing to show and must not disturb the Up that follows.
    const Case cases[] = {
        {"empty history", {}, {{'u', ""}, {'d', ""}}},
        {"down before up", {"one", "two"}, {{'d', ""}, {'u', "two"}}},
        {"two lines",
         {"one", "two"},
         {{'u', "two"}, {'u', "one"}, {'u', "one"}, {'d', "two"}, {'d', "two"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptManager manager;
        for (const auto& line : c.lines) manager.AddHistory(line);
        for (const Step& step : c.steps)
            EXPECT_EQ(step.key == 'u' ? manager.GetPrevHistory() : manager.GetNextHistory(),
                      step.shown);
    }
}

TEST(History, ANewLineEndsTheWalk) {
    CScriptManager manager;
    manager.AddHistory("one");
    manager.AddHistory("two");
    manager.GetPrevHistory();
    manager.GetPrevHistory();
    manager.AddHistory("three");
    // Adding a line puts the position behind the newest entry, so Down finds nothing and Up starts
    // with the line just added, not where the walk had stopped.
    EXPECT_EQ(manager.GetNextHistory(), "");
    EXPECT_EQ(manager.GetPrevHistory(), "three");
}

class Manager : public ::testing::Test {
protected:
    // The accessors below reach one shared scripting object, so what an earlier test left there
    // has to go before the new project is set.
    void SetUp() override {
        ResetScripting();
        Host().project = std::make_shared<CProject>();
    }
    CScriptManager& Mgr() { return TheScripting().manager; }
    TestScriptHost& Host() { return TheScripting().host; }
    RecordingConsole& Console() { return TheScripting().console; }
    std::vector<std::string> ProjectScripts() {
        std::vector<std::string> paths;
        for (const auto& s : Host().project->GetScripts()) paths.push_back(s->GetFullPath());
        return paths;
    }
    TempDir dir;
};

TEST_F(Manager, AScriptThatRanJoinsTheProjectOnceWhateverTheCaseOfItsPath) {
    const auto path = dir.Write("Run.py", "ran = True\n").string();
    Mgr().SetScript(std::make_shared<CScript>(path));
    EXPECT_EQ(Console().scriptPath, path);
    Mgr().RunScript();
    ASSERT_EQ(ProjectScripts(), std::vector<std::string>{path}) << Console().output;
    EXPECT_TRUE(Host().project->IsModified());
    EXPECT_EQ(Host().viewRefreshes, 1);
    EXPECT_EQ(Console().focusCount, 1);

    RecordingMessageService messages;
    std::string upper = path;
    // The last six characters are "Run.py"; the first three of them become RUN.
    upper.replace(upper.size() - 6, 3, "RUN");
    // Where file names are case-sensitive, the second path needs a file of its own, or the run
    // would fail before the comparison of paths is tested.
    dir.Write("RUN.py", "ran = True\n");
    Mgr().SetScript(std::make_shared<CScript>(upper));
    Mgr().RunScript();
    EXPECT_EQ(ProjectScripts(), std::vector<std::string>{path});
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(Manager, AScriptThatRaisedStaysOutOfTheProject) {
    // The division by zero raises as soon as the script runs.
    Mgr().SetScript(std::make_shared<CScript>(dir.Write("bad.py", "1/0\n").string()));
    Mgr().RunScript();
    EXPECT_TRUE(ProjectScripts().empty());
    EXPECT_EQ(Host().viewRefreshes, 0);
}

TEST_F(Manager, AFileTheScriptRunsLeavesTheRunsScriptCurrentAndRecorded) {
    struct Case {
        const char* name;
        const char* inner;
        bool innerJoins;
    };
    const Case cases[] = {
        {"the inner file raises", "1/0\n", false},
        {"the inner file runs", "inner_ran = True\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case, so scripts recorded by the case before don't count.
        Host().project = std::make_shared<CProject>();
        const auto inner = dir.Write("inner.py", c.inner).string();
        const auto outer =
            dir.Write("outer.py", "vn_runthefile('" + inner + "')\nouter_ran = True\n").string();
        Mgr().SetScript(std::make_shared<CScript>(outer));
        Mgr().RunScript();
        // The outer script is recorded in both cases, because an error in the inner file doesn't
        // stop it. The inner file finishes first, so it comes first in the list.
        std::vector<std::string> recorded{outer};
        if (c.innerJoins)
            recorded.insert(recorded.begin(), inner);
        EXPECT_EQ(ProjectScripts(), recorded) << Console().output;
        EXPECT_EQ(Console().scriptPath, outer) << "the path box";
        ASSERT_NE(Mgr().GetScript(), nullptr);
        EXPECT_EQ(Mgr().GetScript()->GetFullPath(), outer);
    }
}

TEST_F(Manager, ARelativeScriptPathIsTakenInTheProjectsFolder) {
    // The script prints the path it was started with, which shows the folder that was put in front
    // of the relative name.
    dir.Write("local.py", "import sys\nprint(sys.argv[0])\n");
    Host().projectFolder = dir.Path();
    Mgr().SetScript(std::make_shared<CScript>("local.py"));
    Mgr().RunScript();
    EXPECT_NE(Console().output.find((dir / "local.py").string()), std::string::npos)
        << Console().output;
    // The project keeps the relative path as it was given; only the run uses the full one.
    EXPECT_EQ(ProjectScripts(), std::vector<std::string>{"local.py"});
    EXPECT_EQ(Mgr().ResolveScriptPath("/abs/x.py"), "/abs/x.py");
}

TEST_F(Manager, NothingRunsWithoutAProject) {
    Host().project.reset();
    Mgr().SetScript(std::make_shared<CScript>(dir.Write("s.py", "print('x')\n").string()));
    Mgr().RunScript();
    EXPECT_EQ(Console().output, "");
}

TEST_F(Manager, AConsoleLineRefreshesTheWindowsAndEntersTheHistory) {
    const std::size_t before = Mgr().GetHistory().size();
    Mgr().ExecuteLine(">>> value_from_line = 3");
    EXPECT_EQ(Host().viewRefreshes, 1);
    EXPECT_EQ(Console().focusCount, 1);
    // The size may stay the same, since a line already in the history moves to the end instead of
    // adding an entry.
    ASSERT_GE(Mgr().GetHistory().size(), before);
    EXPECT_EQ(Mgr().GetHistory().back(), "value_from_line = 3");
}

TEST_F(Manager, ANewProjectLeavesNoListHoldingPortsOfTheOldOne) {
    // Every container checked below is filled first, so an empty one afterwards is the work of
    // OnProjectChanged.
    ModuleState& state = VantleState();
    state.aliases["a"] = "U1.A";
    state.scriptGroups.push_back(std::make_shared<CGroup>("g"));
    state.extest.Ensure("ExtestPorts").AddPorts({std::make_shared<CPort>()});
    state.extest.names = {"U1.A"};
    state.conInputs.Ensure("ConTestInputs");
    Mgr().OnProjectChanged();
    EXPECT_TRUE(state.aliases.empty());
    EXPECT_TRUE(state.scriptGroups.empty());
    EXPECT_FALSE(state.extest.Exists());
    EXPECT_TRUE(state.extest.names.empty());
    EXPECT_FALSE(state.conInputs.Exists());
}

// A project made where the one before it was freed: the heap often gives the address again.
std::shared_ptr<CProject> ProjectInSlot() {
    // Static storage gives each project the same address. Only one may live here at a time, as the
    // next call builds a new object in the same bytes. The deleter runs the destructor alone,
    // because the memory never came from the heap.
    alignas(CProject) static unsigned char slot[sizeof(CProject)];
    return std::shared_ptr<CProject>(new (slot) CProject, [](CProject* p) { p->~CProject(); });
}

TEST_F(Manager, AProjectOpenedAtTheAddressOfAClosedOneIsANewProject) {
    ModuleState& state = VantleState();
    auto first = ProjectInSlot();
    const CProject* address = first.get();
    Mgr().FollowProject(first);
    state.aliases["a"] = "U1.A";
    state.extest.names = {"U1.A"};
    Mgr().FollowProject(first);
    EXPECT_EQ(state.aliases.size(), 1u) << "the same project again changes nothing";
    // This has to destroy the first project before the second is built in its place, so nothing
    // else may own it by now.
    first.reset();
    auto second = ProjectInSlot();
    ASSERT_EQ(second.get(), address);
    // The address is the same as before, so a manager comparing plain addresses would take this
    // for the old project and keep its aliases and names.
    Mgr().FollowProject(second);
    EXPECT_TRUE(state.aliases.empty());
    EXPECT_TRUE(state.extest.names.empty());
}

}  // namespace
