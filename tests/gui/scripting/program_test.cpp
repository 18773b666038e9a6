/*
 * Runs Python scripts in the whole program on the demo project, then checks from C++ what they did
 * to its windows, project and board. A Python error does not fail a test by itself: it shows in
 * the console text, in a script that did not join the project or in a window left in another
 * state, so the tests look there. Many checks add the console text to their message, to show the
 * traceback.
 */
#include <QCoreApplication>
#include <QTest>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "conntest/gui/ct_frame.h"
#include "conntest/gui/ct_list_model.h"
#include "conntest/gui/ct_view.h"
#include "gui/app/app_fixture.h"
#include "pin_status/gui/pin_status_kind.h"
#include "pin_status/gui/port_list_frame.h"
#include "pin_status/port_list.h"
#include "pin_status/port_list_doc.h"
#include "project/project.h"
#include "project/script.h"
#include "run_script.h"
#include "scripting/gui/console_edit.h"
#include "scripting/gui/python_scripting.h"
#include "scripting/gui/script_pane.h"
#include "waveform/gui/wave_frame.h"
#include "waveform/gui/wave_kinds.h"
#include "waveform/wave_doc.h"
#include "waveform/wave_view_pattern.h"

namespace {

// The program on the demo project with its probe served and connected, its pin status list
// and waveform windows and its own scripting: scripts drive the windows as the user would.
class ScriptsInProgram : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The window kinds and the scripting are registered before the start, so that the program
        // has them from the beginning.
        AddDocumentKind(MakePinStatusListKind());
        AddDocumentKind(MakeWaveformKind());
        AddDocumentKind(MakeConnectionTestKind());
        SetScriptingPart(MakePythonScripting());
        ASSERT_TRUE(StartOnDemo());
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
        ASSERT_TRUE(Project()->IsConsistencyPassed());
        // Drops what the start reported, so that a test counts only its own messages.
        m_messages.Clear();
    }
    // Runs the source as a script file of the project's; the console output it wrote.
    std::string RunScript(const std::string& source) {
        return RunProjectScript(*m_app, m_temp.Write("script.py", source));
    }
};

TEST_F(ScriptsInProgram, AScriptDrivesTheBoardThroughThePinStatusListsExtest) {
    // The levels 0, 1, 0, 1 driven on U2.Y(0) to U2.Y(3) must come back as the first numbers of
    // the pairs read at U3.ADDR(0) to U3.ADDR(3).
    const std::string console = RunScript(
        "vn_pv_open('scripted')\n"
        "vn_newgroup('ybus', ['U2.Y(0)', 'U2.Y(1)', 'U2.Y(2)', 'U2.Y(3)'], 1)\n"
        "ADDR = ['U3.ADDR(%d)' % i for i in range(4)]\n"
        "vn_pv_add(['ybus'] + ADDR)\n"
        // Through the window's variant, so the list shows the values it then drives.
        "vn_pv_setpinvaluelist(vn_getgroupmember('ybus'), [0, 1, 0, 1])\n"
        "vn_pv_doextest()\n"
        "seen = vn_getvalue(ADDR)\n"
        "assert seen == [(0, 1), (1, 1), (0, 1), (1, 1)], seen\n");
    // The cast gives null for a missing window as well as for one of another kind, so one check
    // covers both.
    auto* frame = dynamic_cast<CPortListFrame*>(m_app->GetPortListDoc(false));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Document().GetPortList()->GetName(), "scripted");
    // The window's own EXTEST ran: its confirmation came first.
    ASSERT_EQ(m_messages.Records().size(), 1u);
    EXPECT_EQ(m_messages.Records()[0].text, LoadString(2100));
    // The script's own assert on the values read back reaches this test through the count: had it
    // raised, the script would not have joined.
    const auto& scripts = Project()->GetScripts();
    EXPECT_EQ(scripts.size(), 1u) << "a script that ran without an error joins the project\n"
                                  << console;
    bool hasGroup = false;
    for (const auto& signal : frame->Document().GetSignals())
        hasGroup |= signal->GetName() == "ybus";
    EXPECT_TRUE(hasGroup);
}

TEST_F(ScriptsInProgram, AScriptSamplesIntoTheWaveformWindow) {
    // The assert stands before vn_wv_start, so a wrong interval leaves the window not sampling and
    // fails the check below.
    RunScript(
        "vn_wv_open('wave')\n"
        "vn_wv_add(['U1.CLK', 'U1.RST_N'])\n"
        "assert vn_wv_setinterval(20) == 20\n"
        "vn_wv_start()\n");
    CDocumentFrame* frame = m_app->GetWaveDoc(false);
    ASSERT_NE(frame, nullptr);
    auto* wave = dynamic_cast<CWaveFrame*>(frame->widget());
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(wave->LiveDocument().IsSampling());
    // Keeps the event loop turning between the two scripts, so that samples can come in.
    QTest::qWait(200);
    // The interval is asked for in a second run, to see that it was kept. If it is wrong,
    // vn_wv_stop is not reached and the window is still sampling.
    RunScript("assert vn_wv_getinterval() == 20\nvn_wv_stop()\n");
    EXPECT_FALSE(wave->LiveDocument().IsSampling());
    EXPECT_TRUE(wave->LiveDocument().HasSamples());
    EXPECT_EQ(wave->LiveDocument().GetPattern()->GetSignals().size(), 2u);
}

TEST_F(ScriptsInProgram, TheModuleForgetsAProjectThatWasClosedAndOpenedAgain) {
    // Leaves something in each place the second script looks: an alias, a group, the EXTEST list
    // and both connect lists.
    const std::string before = RunScript(
        "vn_setalias('U2.Y(0)', 'y0')\n"
        "vn_newgroup('g', ['U2.Y(1)'], 1)\n"
        "vn_setextestlist(['y0', 'g'])\n"
        "vn_setconnectlist(['y0'], ['U3.ADDR(0)'])\n"
        "print('set')\n");
    ASSERT_NE(before.find("set"), std::string::npos) << before;
    const std::string path = m_app->ProjectPath();
    // Answers are queued ahead of the command, because the question comes up while it runs.
    m_messages.QueueAnswer(MessageAnswer::No);  // the script joined it: not saved
    ASSERT_TRUE(Execute(kCmdCloseProject));
    QTest::qWait(20);  // the closed windows go, and the old project with them
    m_messages.QueueAnswer(MessageAnswer::Yes);  // connect the project's probe
    ASSERT_TRUE(m_app->OpenProjectFile(path));
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    // Both old names must be refused with a ValueError. The else branch lies outside the try, so
    // its AssertionError is not caught and ends the script. The pin's own name must still work,
    // which shows that the module is usable and has only lost the old names.
    const std::string after = RunScript(
        "assert vn_getextestlist() == [], vn_getextestlist()\n"
        "assert vn_getconnectlist() == ([], []), vn_getconnectlist()\n"
        "for name in ('y0', 'g'):\n"
        "    try:\n"
        "        vn_setextestlist([name])\n"
        "    except ValueError as e:\n"
        "        assert \"'%s' is not exist\" % name in str(e), e\n"
        "    else:\n"
        "        raise AssertionError(name + ' outlived its project')\n"
        "vn_setextestlist(['U2.Y(0)'])\n"
        "vn_doextest()\n"
        "print('fresh')\n");
    // Printed by the last line, so it is there only if nothing before it raised.
    EXPECT_NE(after.find("fresh"), std::string::npos) << after;
}

TEST_F(ScriptsInProgram, AnAliasedNetIsOneTheWindowWorksOn) {
    const std::string console = RunScript(
        "vn_cv_open('aliased')\n"
        "vn_setalias('U1.IO(5)', 'drv5')\n"
        "vn_cv_addconnectlist(['drv5'], ['U2.A(5)'])\n"
        "vn_cv_autovalue(1)\n");
    auto* frame = dynamic_cast<CConnectionTestFrame*>(m_app->GetConnectionTestDoc(false));
    ASSERT_NE(frame, nullptr) << console;
    const CConnectionTestListModel& cells = frame->Window().View().ListModel();
    ASSERT_GE(frame->Window().Document().GetRowCount(), 2) << console;
    // The window shows the port behind the alias, not 'drv5'.
    EXPECT_EQ(cells.CellText(0, 2).toStdString(), "U1.IO(5)");
    for (int row = 0; row < frame->Window().Document().GetRowCount(); ++row)
        EXPECT_FALSE(cells.CellText(row, 4).isEmpty()) << "row " << row << "\n" << console;
}

TEST_F(ScriptsInProgram, AScriptFillsTheConnectionTestWindowAndRunsItsTest) {
    // D1 (U1.IO(1) to U2.A(1)) is broken: the buffer's pin reads low.
    const auto reply = m_sim->Control(
        {{"op", "board"}, {"action", "fault"}, {"fault", {{"kind", "open"}, {"pin", "U2.A(1)"}}}});
    // Without the fault row 0 would have no reason to fail, so the test stops here if the
    // simulator refuses it.
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    const std::string console = RunScript(
        "vn_cv_open('scripted')\n"
        "vn_cv_addconnectlist(['U1.IO(0)', 'U1.IO(1)'], ['U2.A(0)', 'U2.A(1)'])\n"
        "vn_cv_setvalue(1, [1, 2, 3], [1, 2, 3], [3, 3, 3])\n"
        // Row 2 asks only for U2.A(1) low; U2.A(0) is don't-care.
        "vn_cv_setexpected(1, 2, 0, 1)\n"
        "vn_cv_dotest()\n");
    auto* frame = dynamic_cast<CConnectionTestFrame*>(m_app->GetConnectionTestDoc(false));
    ASSERT_NE(frame, nullptr) << console;
    const CConnectionTestListModel& cells = frame->Window().View().ListModel();
    // Strips leading zeros, so that the comparison does not depend on the width shown: "0010"
    // becomes "10". For a text of zeros only, the search finds nothing and size() - 1 keeps the
    // last "0".
    auto cell = [&](int row, int column) {
        std::string text = cells.CellText(row, column).toStdString();
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        return text;
    };
    ASSERT_EQ(frame->Window().Document().GetRowCount(), 3) << console;
    // The left digit is pin 0 of each list and the right digit pin 1. Row 0 drives 01, but the
    // broken D1 reads low, so 00 comes back where 01 is expected: NG. Row 1 drives 10 and expects
    // pin 1 low anyway: OK. Row 2 drives 11, and its x0 asks for just the low that the break
    // gives: OK.
    const char* outputs[] = {"1", "10", "11"};
    const char* expected[] = {"1", "10", "x0"};
    const char* results[] = {"NG", "OK", "OK"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row, 4), outputs[row]);
        EXPECT_EQ(cell(row, 5), expected[row]);
        EXPECT_EQ(cells.CellText(row, 7).toStdString(), results[row]) << console;
    }
}

// A SAMPLE the probe fails is refused as a failed EXTEST is: the script cannot read the old
// values as fresh ones.
TEST_F(ScriptsInProgram, AFailedSampleRaisesAsAFailedExtestDoes) {
    // Each printed line starts with the function's name, so the checks can tell which call
    // returned and which was refused. The except inside the loop lets the second call run after
    // the first was refused.
    const std::string script =
        "for call in (vn_dosample, vn_doextest):\n"
        "    try:\n"
        "        print(call.__name__, call())\n"
        "    except ValueError as e:\n"
        "        print(call.__name__, 'refused:', e)\n";
    // First without a fault, to show that the sample works on this list. The run below does not
    // set the list again and relies on it being kept.
    EXPECT_NE(RunScript("vn_setextestlist(['U2.Y(0)'])\n" + script).find("vn_dosample None"),
              std::string::npos);
    m_sim->Control({{"op", "fault"}, {"action", "status"}, {"status", 0x3008}, {"count", -1}});
    const std::string console = RunScript(script);
    // Cleared before the checks, so that the probe answers again when the program is taken down,
    // whatever they find.
    m_sim->Control({{"op", "clearFaults"}});
    EXPECT_NE(console.find("vn_dosample refused: Kelmora: SAMPLE command failed."),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("vn_doextest refused: Kelmora: EXTEST command failed."),
              std::string::npos)
        << console;
}

}  // namespace
