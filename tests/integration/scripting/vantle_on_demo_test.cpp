/*
 * Runs the script functions of the vantle module against a simulated demo board and checks both
 * the console text and the project behind it. Setup detects the devices, passes the consistency
 * test and hands document, engine and link to the script host; each test then types lines or runs
 * a whole file through the interpreter. Host, console and manager all hang off the shared
 * TheScripting() object, so the fixture resets it on both sides of a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "base/string_table.h"
#include "integration/jtag_engine/stack_fixture.h"
#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "scripting/script_api_python.h"
#include "scripting/vantle_state.h"
#include "support/temp_dir.h"
#include "unit/scripting/scripting_harness.h"

namespace {

// The demo project detected and passed on the whole probe road, open in the program's
// interpreter.
class VantleOnDemoBoard : public EngineOnStack {
protected:
    void SetUp() override {
        ResetScripting();
        board = DemoBoard(library);
        // A fatal assertion in a helper returns only from that helper; the wrapper makes it end
        // SetUp as well, so nothing below runs on a half-built stack.
        ASSERT_NO_FATAL_FAILURE(Start(board));
        projectEngine = std::make_unique<JTAGProjectEngine>(*engine);
        document = std::make_shared<CProject>();
        document->SetServices(projectEngine.get(), &Host());
        std::int32_t total = 0;
        ASSERT_NO_FATAL_FAILURE(DetectDemoProject(total));
        document->SetDetectedDevices(project.Devices(), total);
        ASSERT_TRUE(document->RunConsistencyTest(false)) << Messages();
        Host().project = document;
        Host().engine = engine.get();
        Host().link = &stack->Link();
        // As the program connects: the clock table read, the engine as the automatic clock.
        ASSERT_EQ(stack->Link().BuildClockTable(), 0);
        stack->Link().SetChainClock(engine.get());
        // Tests compare the whole message list with what they caused themselves, so anything shown
        // during setup has to go.
        messages.Clear();
    }
    void TearDown() override {
        ResetScripting();
        // GoogleTest runs TearDown even when SetUp failed, so the stack may not exist yet. Where
        // it does, the link gives up its raw pointer to the engine.
        if (stack)
            stack->Link().SetChainClock(nullptr);
    }

    TestScriptHost& Host() { return TheScripting().host; }
    RecordingConsole& Console() { return TheScripting().console; }
    // The console text of one line.
    std::string Line(const std::string& line) {
        // Cleared first, so the result is this line's output alone, up to and including the next
        // prompt. A statement that prints nothing gives "\r\n>>> ", which is why comparing with
        // that also proves no error was raised.
        Console().output.clear();
        TypeLine(line);
        return Console().output;
    }
    bool ProjectHasSignal(const std::string& name) {
        for (const auto& s : document->GetSignals())
            if (s->GetName() == name)
                return true;
        return false;
    }

    // Declared before the document, which holds a raw pointer to it: members are destroyed in
    // reverse, so the fixture lets go of the document first.
    std::unique_ptr<JTAGProjectEngine> projectEngine;
    std::shared_ptr<CProject> document;
};

TEST_F(VantleOnDemoBoard, TheModulesCasesPassOnTheBoard) {
    // Start from an unmodified project, so the flag checked at the end can come only from the
    // script.
    document->ClearModified();
    Host().timedSamples = 0;
    const std::string clockBefore = document->GetProbe().GetClockText();
    ASSERT_EQ(TheScripting().manager.GetBinding()->RunPythonFile(VANTLE_CASES), 0)
        << Console().output;
    EXPECT_NE(Console().output.find("vantle cases passed"), std::string::npos);
    EXPECT_EQ(Host().timedSamples, 1);
    // Only a group made with local 0 is the project's; names and the clock mark it.
    EXPECT_TRUE(ProjectHasSignal("proj"));
    EXPECT_FALSE(ProjectHasSignal("tri"));
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(document->GetBoard().GetDevices()[1]->GetReferenceName(), "U2");
    EXPECT_NE(document->GetProbe().GetClockText(), clockBefore);
}

TEST_F(VantleOnDemoBoard, TheScriptConnectionTestFindsTheOpenNet) {
    ASSERT_EQ(Line("vn_setdevicereference('Dev0', 'U1'); vn_setdevicereference('Dev1', 'U2')"),
              "\r\n>>> ");
    // Lists pair up by index: U1.IO(0) to IO(3) drive 1, 0, 1, 1 and U2.A(0) to A(3) must read the
    // same.
    const char* setup =
        "D = ['U1.IO(%d)' % i for i in range(4)]; R = ['U2.A(%d)' % i for i in range(4)]; "
        "vn_setconnectlist(D, R); vn_setpinvaluelist(D, [1, 0, 1, 1]); "
        "vn_setexpectedpinvalue(R, [1, 0, 1, 1])";
    ASSERT_EQ(Line(setup), "\r\n>>> ");
    // A pass is 1 with a list holding one empty string, not an empty list.
    EXPECT_EQ(Line("print(vn_doconnecttest())"), "\r\n(1, [''])\r\n>>> ");
    // Index 2 is a pair that drives and expects 1; only its receiving pin may be named in the
    // result.
    board->SetPinOpen("U2.A(2)", true);
    EXPECT_EQ(Line("print(vn_doconnecttest())"), "\r\n(0, ['U2.A(2)'])\r\n>>> ");
}

// The README's example script: its indented block that runs an EXTEST, without the indent.
std::string ReadmeExample() {
    std::ifstream readme(VANTLE_README);
    std::string block;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        // With the search held to position 0, this is a prefix test.
        if (line.rfind("    ", 0) == 0) {
            if (!inBlock)
                block.clear();
            inBlock = true;
            // Just four spaces go, so a line indented by eight keeps four and Python's nesting
            // survives.
            block += line.substr(4) + "\n";
        } else if (inBlock && !line.empty()) {
            // Only a non-empty unindented line ends a block. An empty one is left out of the text
            // but keeps the block open, so code on both sides of it stays together.
            inBlock = false;
            if (block.find("vn_doextest()") != std::string::npos)
                return block;
        }
    }
    // A block that runs to the end of the file meets no closing line, so it is checked here. An
    // unreadable file gives an empty string, which the caller asserts against.
    return inBlock && block.find("vn_doextest()") != std::string::npos ? block : std::string();
}

TEST_F(VantleOnDemoBoard, TheReadmeExampleDrivesTwoPinsAndReadsThemBack) {
    const std::string example = ReadmeExample();
    ASSERT_FALSE(example.empty());
    TempDir folder;
    const auto script = folder.Write("example.py", example);
    // The demo project names its devices U1 to U3.
    ASSERT_EQ(Line("vn_setdevicereference('Dev0', 'U1'); vn_setdevicereference('Dev1', 'U2')"),
              "\r\n>>> ");
    Console().output.clear();
    ASSERT_EQ(TheScripting().manager.GetBinding()->RunPythonFile(script.string()), 0)
        << Console().output;
    EXPECT_NE(Console().output.find("[1, 0]"), std::string::npos) << Console().output;
}

TEST_F(VantleOnDemoBoard, HelpInTheConsoleListsTheFunctionsWithTheirArguments) {
    const std::string help = Line("help(vantle)");
    // The entries ending in an opening bracket need the name printed with its signature, whatever
    // the arguments are.
    for (const char* entry : {"Get Pin value. args='deviceName.pinName'", "vn_doextest(",
                              "vn_cv_setvalue(", "vn_wv_start("})
        EXPECT_NE(help.find(entry), std::string::npos) << entry << "\n" << help;
}

TEST_F(VantleOnDemoBoard, StateChecksComeInTheirOrder) {
    struct Case {
        const char* name;
        bool sampling;
        bool passed;
        const char* line;
        const char* error;
    };
    // With sampling on and the consistency test not passed, vn_doextest() reports the sampling but
    // vn_doconnecttest() reports the consistency test. Once that has passed, the connection test
    // fails with EXTEST's own sampling message.
    const Case cases[] = {
        {"extest while sampling", true, false, "vn_doextest()",
         "RuntimeError: Kelmora: Cannot do EXTEST. 'The Wave View' is sampling."},
        {"extest before the consistency test", false, false, "vn_doextest()",
         "RuntimeError: Kelmora: Cannot do EXTEST. 'Consistency Test' must be passed."},
        {"sample before the consistency test", false, false, "vn_dosample()",
         "RuntimeError: Kelmora: Cannot do SAMPLE. 'Consistency Test' must be passed."},
        {"connection test before the consistency test", true, false, "vn_doconnecttest()",
         "RuntimeError: Kelmora: Cannot do Connect Test. 'Consistency Test' must be passed."},
        {"connection test while sampling", true, true, "vn_doconnecttest()",
         "RuntimeError: Kelmora: Cannot do EXTEST. 'The Wave View' is sampling."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().sampling = c.sampling;
        // Set directly, since setup left the test passed.
        document->SetConsistencyPassed(c.passed);
        EXPECT_NE(Line(c.line).find(c.error), std::string::npos) << Console().output;
    }
}

TEST_F(VantleOnDemoBoard, ClockFunctionsNeedAConnectedProbe) {
    Host().link = nullptr;  // the host's link that was never connected
    for (const char* line :
         {"vn_getfrequencylist()", "vn_setfrequency('auto')", "vn_getfrequency()"}) {
        // Setting and reading the clock fail with the same 'Frequency list' text as listing it.
        SCOPED_TRACE(line);
        EXPECT_NE(Line(line).find("RuntimeError: Kelmora: Cannot get the 'Frequency list'. Project "
                                  "must be connected to an Halyard Probe."),
                  std::string::npos)
            << Console().output;
    }
}

TEST_F(VantleOnDemoBoard, AMissingNestedScriptIsToldInAMessageBox) {
    // The call returns None instead of raising, so a calling script carries on.
    EXPECT_EQ(Line("print(vn_runthefile('/nonexistent/nested.py'))"), "\r\nNone\r\n>>> ");
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(2146)});
}

TEST_F(VantleOnDemoBoard, AControlCellConflictFailsTheExtestAfterTheEnginesMessage) {
    // Y(0) driven, Y(1) of the same control cell set to HI_Z behind the module's back.
    const char* setup =
        "vn_setdevicereference('Dev1', 'U2'); vn_setextestlist(['U2.Y(0)', 'U2.Y(1)']); "
        "vn_setpinvalue('U2.Y(0)', 1)";
    // Only Y(0) gets a value here; the conflict arises from the direct change to Y(1) below.
    ASSERT_EQ(Line(setup), "\r\n>>> ");
    document->FindPortByReference("U2", "Y(1)")->SetChecked(false);
    EXPECT_NE(Line("vn_doextest()").find("ValueError: Kelmora: EXTEST command failed."),
              std::string::npos)
        << Console().output;
    // One message besides the exception: the failure is neither silent nor told twice.
    EXPECT_EQ(messages.Texts().size(), 1u);
}

}  // namespace
