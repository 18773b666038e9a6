// The update rules of the main-menu commands over the program's states.
#include <gtest/gtest.h>

#include <functional>

#include "app/app_strings.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "project/project.h"

namespace {

// The values index both kStateNames and the columns of Row::enabled, and kStates gives their size.
// A new state goes before kStates and also needs a name, a column in each row and an entry in the
// instantiation at the end.
enum State {
    kNoProject,
    kProject,
    kConnected,
    kConnectedNotPassed,
    kSampling,
    kScriptWaiting,
    kStates
};
constexpr const char* kStateNames[kStates] = {"no project", "project",
                                              "connected",  "connected, test not passed",
                                              "sampling",   "script waiting"};

class UpdateRulesTest : public AppFixture, public ::testing::WithParamInterface<State> {
protected:
    // Brings the application into the given state through its own commands where it can, and by
    // setting flags on the project or the fakes for the rest. It returns void because the ASSERT
    // macros require that.
    void Enter(State state) {
        // Returns before the selection at the end, as there is no device to select.
        if (state == kNoProject) {
            ASSERT_TRUE(Start());
            return;
        }
        // The script state runs without a probe, which is why Connect is enabled in its column and
        // Disconnect is not.
        const bool connect =
            state == kConnected || state == kConnectedNotPassed || state == kSampling;
        if (connect)
            ServeDemoBoard();
        // Opening the demo project asks to connect its probe when it is served.
        m_messages.QueueAnswer(MessageAnswer::Yes);
        ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
        ASSERT_EQ(m_app->ProbeLink().IsConnected(), connect);
        if (connect) {
            // A connection made at startup has already passed the consistency test, so the state
            // where it has not passed must be forced afterwards.
            ASSERT_TRUE(Project()->IsConsistencyPassed());
        }
        if (state == kConnectedNotPassed)
            Project()->SetConsistencyPassed(false);
        // The waveform window can be opened just when connected with the test passed, as its row
        // in the table shows. Sampling therefore builds on that state, and the flag is set on the
        // frame once the window exists.
        if (state == kSampling) {
            ASSERT_TRUE(Execute(kCmdOpenWaveformWindow));
            Frame(DocumentKindId::Waveform)->sampling = true;
        }
        if (state == kScriptWaiting)
            m_parts.Scripting().waiting = true;
        // The first device of the board is selected.
        CProjectView& view = m_app->View();
        // The selection decides the device rows: with the first device selected, Move Device
        // Upward is disabled in every state, while Move Device Downward can be enabled.
        view.SelectNode(view.Model().Find(TreeNodeKind::Device));
    }
};

TEST_P(UpdateRulesTest, CommandsFollowTheirRules) {
    const State state = GetParam();
    Enter(state);
    struct Row {
        int id;
        const char* name;
        bool enabled[kStates];  // no project, project, connected, not passed, sampling, script
    };
    // Read a row across in the order of State. Connect, for example, is {0, 1, 0, 0, 0, 1}:
    // enabled with an unconnected project and while a script waits, disabled without a project or
    // once connected. Consistency Test is enabled in the fourth column alone, where the probe is
    // connected and the test has not passed.
    const Row rows[] = {
        {kCmdCreateNewProject, "Create New Project", {1, 1, 1, 1, 1, 1}},
        {kCmdOpenProject, "Open Project", {1, 1, 1, 1, 1, 1}},
        {kCmdSaveProject, "Save Project", {0, 1, 1, 1, 1, 1}},
        {kCmdSaveProjectAs, "Save Project as", {0, 1, 1, 1, 1, 1}},
        {kCmdCloseProject, "Close Project", {0, 1, 1, 1, 1, 1}},
        {kCmdConnect, "Connect", {0, 1, 0, 0, 0, 1}},
        {kCmdDisconnect, "Disconnect", {0, 0, 1, 1, 0, 0}},
        {kCmdSetJTAGClock, "Set JTAG clock", {0, 0, 1, 1, 1, 0}},
        {kCmdConsistencyTest, "Consistency Test", {0, 0, 0, 1, 0, 0}},
        {kCmdOpenWaveformWindow, "Waveform window", {0, 0, 1, 0, 1, 0}},
        {kCmdOpenPinStatusList, "Pin Status List", {0, 0, 1, 0, 1, 0}},
        {kCmdOpenConnectionTest, "Connection Test window", {0, 0, 1, 0, 1, 0}},
        {kCmdOpenNetList, "Open Net List", {0, 0, 1, 0, 1, 0}},
        {kCmdAddDevice, "Add Device", {0, 1, 1, 1, 0, 1}},
        {kCmdEditDevice, "Edit Device", {0, 1, 1, 1, 0, 1}},
        {kCmdDeleteDevice, "Delete Device", {0, 1, 1, 1, 0, 1}},
        {kCmdMoveDeviceUp, "Move Device Upward (first device)", {0, 0, 0, 0, 0, 0}},
        {kCmdMoveDeviceDown, "Move Device Downward", {0, 1, 1, 1, 0, 1}},
        {kCmdAddPortGroup, "Add Port Group", {0, 1, 1, 1, 1, 1}},
        {kCmdAddScriptFile, "Add Script File", {0, 1, 1, 1, 1, 1}},
        {kCmdSaveChangedPortNames, "Save Changed Port Name", {1, 1, 1, 1, 1, 1}},
        {kCmdResetPortName, "Reset Port Name", {1, 1, 1, 1, 1, 1}},
        {kCmdManageBSDL, "Manage BSDL", {1, 1, 1, 1, 1, 1}},
        {kCmdForcedOutput, "Forced Output", {1, 1, 1, 1, 1, 1}},
        {kCmdAppAbout, "About", {1, 1, 1, 1, 1, 1}},
        {kCmdFilePrint, "Print (no printable window)", {0, 0, 0, 0, 0, 0}},
    };
    // EXPECT rather than ASSERT lets one run report every wrong row, and the trace names the
    // command.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m_app->Commands().State(row.id).enabled, row.enabled[state]);
    }
    // Check marks: forced output off, both warnings shown.
    EXPECT_EQ(m_app->Commands().State(kCmdForcedOutput).checked, false);
    EXPECT_EQ(m_app->Commands().State(kCmdExtestWarning).checked, true);
    EXPECT_EQ(m_app->Commands().State(kCmdOutputWarning).checked, true);
}

INSTANTIATE_TEST_SUITE_P(States, UpdateRulesTest,
                         ::testing::Values(kNoProject, kProject, kConnected, kConnectedNotPassed,
                                           kSampling, kScriptWaiting),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "connected, test not passed" becomes
                             // connected__test_not_passed, with one underscore each for the comma
                             // and the space.
                             std::string name = kStateNames[info.param];
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
