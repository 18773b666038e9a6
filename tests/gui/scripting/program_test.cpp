#include <QCoreApplication>
#include <QTest>

#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "gui/app/app_fixture.h"
#include "project/project.h"
#include "scripting/gui/console_edit.h"
#include "scripting/gui/python_scripting.h"
#include "scripting/gui/script_pane.h"
#include "scripting/script.h"
#include "windows/pin_status/gui/pin_status_kind.h"
#include "windows/pin_status/gui/port_list_frame.h"
#include "windows/pin_status/port_list.h"
#include "windows/pin_status/port_list_doc.h"
#include "windows/waveform/gui/wave_frame.h"
#include "windows/waveform/gui/wave_kinds.h"
#include "windows/waveform/wave_doc.h"
#include "windows/waveform/wave_view_pattern.h"

namespace {

// The program on the demo project with its probe served and connected, its pin status list
// and waveform windows and its own scripting: scripts drive the windows as the user would.
class ScriptsInProgram : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        AddDocumentKind(MakePinStatusListKind());
        AddDocumentKind(MakeWaveformKind());
        SetScriptingPart(MakePythonScripting());
        ServeDemoBoard();
        m_messages.QueueAnswer(MessageAnswer::Yes);  // connect the project's probe
        ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
        ASSERT_TRUE(Project()->IsConsistencyPassed());
        m_messages.Clear();
    }
    // Runs the source as a script file of the project's; the console output it wrote.
    std::string RunScript(const std::string& source) {
        const auto path = m_temp.Write("script.py", source);
        CScriptingPart* scripting = ScriptingPart();
        scripting->SetScript(std::make_shared<CScript>(path.string()));
        auto* pane = m_app->GetMainFrame()->findChild<CScriptPane*>();
        pane->Model().Clear();
        scripting->RunScript();
        return pane->Console().toPlainText().toStdString();
    }
};

TEST_F(ScriptsInProgram, AScriptDrivesTheBoardThroughThePinStatusListsExtest) {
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
    auto* frame = dynamic_cast<CPortListFrame*>(m_app->GetPortListDoc(false));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Document().GetPortList()->GetName(), "scripted");
    // The window's own EXTEST ran: its confirmation came first.
    ASSERT_EQ(m_messages.Records().size(), 1u);
    EXPECT_EQ(m_messages.Records()[0].text, LoadString(2100));
    const auto& scripts = Project()->GetScripts();
    EXPECT_EQ(scripts.size(), 1u) << "a script that ran without an error joins the project\n"
                                  << console;
    bool hasGroup = false;
    for (const auto& signal : frame->Document().GetSignals())
        hasGroup |= signal->GetName() == "ybus";
    EXPECT_TRUE(hasGroup);
}

TEST_F(ScriptsInProgram, AScriptSamplesIntoTheWaveformWindow) {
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
    QTest::qWait(200);
    RunScript("assert vn_wv_getinterval() == 20\nvn_wv_stop()\n");
    EXPECT_FALSE(wave->LiveDocument().IsSampling());
    EXPECT_TRUE(wave->LiveDocument().HasSamples());
    EXPECT_EQ(wave->LiveDocument().GetPattern()->GetSignals().size(), 2u);
}

}  // namespace
