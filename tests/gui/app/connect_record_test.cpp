// What Connect writes into the project: the probe as it found it, without counting as a change
// of the project, and a detected board that a saved project finds again.
#include <gtest/gtest.h>

#include "app/app_strings.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "project/project.h"

namespace {

class ConnectRecordTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ServeDemoBoard();
        ASSERT_TRUE(Start());
    }
    // An empty project connected: the chain is detected into it.
    void ConnectANewProject() {
        ASSERT_TRUE(Execute(kCmdCreateNewProject));
        ASSERT_TRUE(Execute(kCmdConnect));
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
        ASSERT_EQ(Project()->GetBoard().GetDevices().size(), 3u);
    }
    // Opened as the project file is, answering Yes to connecting the project's probe.
    void OpenAndConnect(const std::filesystem::path& file) {
        m_messages.Clear();
        m_messages.QueueAnswer(MessageAnswer::Yes);
        ASSERT_TRUE(m_app->OpenProjectFile(file.string()));
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    }
    std::string ProbeLabel() {
        return m_app->View().Model().Find(TreeNodeKind::Probe)->label.toStdString();
    }
};

TEST_F(ConnectRecordTest, AProbeRunningAtAnotherClockIsShownWithoutChangingTheProject) {
    // An earlier session left the probe running its program at a clock of its own.
    ConnectANewProject();
    const std::string probeClock = m_app->ProbeLink().GetClockName();
    m_messages.QueueAnswer(MessageAnswer::No);  // not saved
    ASSERT_TRUE(Execute(kCmdCloseProject));

    const auto demo = CopyOfDemoProject();
    OpenAndConnect(demo);
    ASSERT_TRUE(m_app->OpenParams().programRunning);
    ASSERT_NE(probeClock, "1.04MHz") << "the demo project's own clock";
    EXPECT_TRUE(Project()->IsConsistencyPassed());
    EXPECT_FALSE(Project()->IsModified());
    EXPECT_EQ(Project()->GetProbe().GetClockText(), probeClock);
    EXPECT_NE(ProbeLabel().find(probeClock), std::string::npos) << ProbeLabel();
    // Closing asks nothing: there is nothing of the user's to save.
    m_messages.Clear();
    ASSERT_TRUE(Execute(kCmdCloseProject));
    EXPECT_TRUE(m_messages.Texts().empty());
}

TEST_F(ConnectRecordTest, ADetectedProjectSavedAndOpenedAgainFindsItsOwnBoard) {
    ConnectANewProject();
    const auto devices = Project()->GetBoard().GetDevices();
    devices[2]->SetReferenceName("SRAM");  // the device the detection could not name
    const auto saved = m_temp / "detected.kxs";
    AnswerFileDialogs({saved.string()});
    ASSERT_TRUE(Execute(kCmdSaveProject));
    const std::vector<std::string> packages = {devices[0]->GetPackage(), devices[1]->GetPackage(),
                                               devices[2]->GetPackage()};

    m_messages.QueueAnswer(MessageAnswer::No);  // not connected yet
    ASSERT_TRUE(m_app->OpenProjectFile(saved.string()));
    const DevicePtrList opened = Project()->GetBoard().GetDevices();
    ASSERT_EQ(opened.size(), 3u);
    for (std::size_t i = 0; i < opened.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(opened[i]->GetPackage(), packages[i]);
    }
    // The connect's detection finds the project's own chain: its devices stay as they are.
    ASSERT_TRUE(Execute(kCmdConnect));
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    EXPECT_TRUE(Project()->GetBoard().GetDevices() == opened) << "the board was replaced";
    EXPECT_EQ(opened[2]->GetReferenceName(), "SRAM");
    EXPECT_FALSE(Project()->IsModified());
}

}  // namespace
