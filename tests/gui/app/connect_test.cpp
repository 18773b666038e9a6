// Connect and disconnect against the simulated demo board: probe choice, detection, the
// consistency test, the device operations behind it, and the engine's dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>

#include "app/app_strings.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "base/string_table.h"
#include "gui/modal.h"
#include "project/project.h"
#include "transports/bus.h"

namespace {

using ConnectTest = AppFixture;

std::vector<std::string> DeviceNames(CProject& project) {
    std::vector<std::string> names;
    for (const auto& device : project.GetBoard().GetDevices()) names.push_back(device->GetName());
    return names;
}

TEST_F(ConnectTest, EmptyProjectDetectsTheChainAndTakesItsDevices) {
    ServeDemoBoard();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    ModalAnswers answers;
    ASSERT_TRUE(Execute(kCmdConnect));
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    // U3 has no IDCODE: it stays a device without a description and the test is not passed.
    EXPECT_EQ(DeviceNames(*Project()),
              (std::vector<std::string>{"KLM_CPLD24", "KLM_BUF8", "Unknown"}));
    EXPECT_FALSE(Project()->IsConsistencyPassed());
    EXPECT_EQ(Project()->GetProbe().GetSerial(), "DEMO0001");
    const std::string probe = m_app->View().Model().Find(TreeNodeKind::Probe)->label.toStdString();
    EXPECT_EQ(probe.rfind("Halyard Probe [S/N DEMO0001]: ", 0), 0u) << probe;
    EXPECT_EQ(probe.find("Not connected"), std::string::npos);

    // The user gives U3 its description; then the consistency test passes.
    CProjectView& view = m_app->View();
    view.SelectNode(view.Model().Find(TreeNodeKind::Board)->children[2].get());
    answers.Then("328", [](QDialog& d) { PickLibraryEntity(d, "KLM_SRAM16"); });
    ASSERT_TRUE(Execute(kCmdEditDevice));
    EXPECT_EQ(DeviceNames(*Project())[2], "KLM_SRAM16");
    m_messages.Clear();
    ASSERT_TRUE(Execute(kCmdConsistencyTest));
    EXPECT_TRUE(Project()->IsConsistencyPassed());
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{"Consistency test is successful."});
    EXPECT_TRUE(answers.AllUsed());
}

// The probe library's warning (a probe left out: its lock file cannot be opened) reaches the
// program's own messages, not only the library's standard error.
TEST_F(ConnectTest, TheProbeLibrarysWarningIsShownByTheProgram) {
    ServeDemoBoard();
    std::filesystem::path socket;
    for (const auto& entry : std::filesystem::directory_iterator(m_sim->BusFolder()))
        if (entry.path().filename().string().rfind("usb-", 0) == 0)
            socket = entry.path();
    ASSERT_FALSE(socket.empty());
    const std::filesystem::path lock = probebus::LockFileOf(socket);
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    ASSERT_TRUE(Execute(kCmdConnect));
    EXPECT_FALSE(m_app->ProbeLink().IsConnected());
    bool told = false;
    for (const auto& record : m_messages.Records())
        told = told || (record.kind == MessageKind::Warning &&
                        record.text.find(lock.string()) != std::string::npos &&
                        record.text.find("Is a directory") != std::string::npos);
    EXPECT_TRUE(told) << ::testing::PrintToString(m_messages.Texts());
}

TEST_F(ConnectTest, TwoProbesAskWhichOne) {
    ServeDemoBoard("DEMO0001");
    ServeDemoBoard("DEMO0002");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    ModalAnswers answers;
    answers.Then("selectProbe", [](QDialog& d) {
        auto* list = d.findChild<QTreeWidget*>("1069");
        ASSERT_EQ(list->topLevelItemCount(), 2);
        auto* connect = d.findChild<QPushButton*>("1070");
        EXPECT_FALSE(connect->isEnabled());
        list->setCurrentItem(list->topLevelItem(1));
        EXPECT_TRUE(connect->isEnabled());
        connect->click();
    });
    ASSERT_TRUE(Execute(kCmdConnect));
    EXPECT_EQ(answers.Seen(), QStringList{"selectProbe"});
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    EXPECT_EQ(Project()->GetProbe().GetSerial(), "DEMO0002");
}

TEST_F(ConnectTest, SavedProjectIsCheckedNotDetected) {
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    EXPECT_TRUE(Project()->IsConsistencyPassed());
    // The stored clock was applied by name.
    EXPECT_EQ(Project()->GetProbe().GetClockText(), "1.04MHz");
    EXPECT_EQ(DeviceNames(*Project()),
              (std::vector<std::string>{"KLM_CPLD24", "KLM_BUF8", "KLM_SRAM16"}));
}

TEST_F(ConnectTest, SwappedDeviceFailsTheConsistencyTest) {
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(Project()->IsConsistencyPassed());
    m_messages.QueueAnswer(MessageAnswer::No);  // keep the probe data
    ASSERT_TRUE(Execute(kCmdDisconnect));
    // Another part in U2's place.
    const auto reply =
        Board({{"action", "fault"},
               {"fault", {{"kind", "idcode"}, {"device", "U2"}, {"value", "0x30C0FFFF"}}}});
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
    m_messages.Clear();
    ModalAnswers answers;
    ASSERT_TRUE(Execute(kCmdConnect));
    EXPECT_FALSE(Project()->IsConsistencyPassed());
    std::string all;
    for (const auto& text : m_messages.Texts()) all += text + "\n";
    // The engine names the device by its chain position.
    EXPECT_NE(all.find("Error: Device #1\nIDCODE, which was derived in the IDCODE command, that "
                       "does not match the IDCODE of BSDL."),
              std::string::npos)
        << all;
}

TEST_F(ConnectTest, DisconnectClearsOrKeepsTheProbeData) {
    struct Case {
        const char* name;
        MessageAnswer answer;
        bool connectedAfter;
        const char* serialAfter;
    };
    for (const Case& c : {Case{"clear", MessageAnswer::Yes, false, "Unknown"},
                          Case{"keep", MessageAnswer::No, false, "DEMO0001"},
                          Case{"cancel", MessageAnswer::Cancel, true, "DEMO0001"}}) {
        SCOPED_TRACE(c.name);
        if (!m_app) {
            ASSERT_TRUE(StartOnDemo());
        }
        if (!m_app->ProbeLink().IsConnected()) {
            ASSERT_TRUE(Execute(kCmdConnect));
        }
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
        m_messages.QueueAnswer(c.answer);
        ASSERT_TRUE(Execute(kCmdDisconnect));
        EXPECT_EQ(m_app->ProbeLink().IsConnected(), c.connectedAfter);
        EXPECT_EQ(Project()->GetProbe().GetSerial(), c.serialAfter);
        if (!c.connectedAfter) {
            EXPECT_FALSE(Project()->IsConsistencyPassed());
        }
        if (c.answer == MessageAnswer::No) {
            const auto label = m_app->View().Model().Find(TreeNodeKind::Probe)->label.toStdString();
            EXPECT_NE(label.find(": Not connected"), std::string::npos) << label;
        }
        if (c.answer == MessageAnswer::Yes) {
            // Connect again for the next case: the project's probe is unknown now.
            ASSERT_TRUE(Execute(kCmdConnect));
        }
    }
}

TEST_F(ConnectTest, BrokenTdoAsksToRetryAndRetrySucceedsOnceMended) {
    ServeDemoBoard();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    Board(
        {{"action", "fault"}, {"fault", {{"kind", "tdo_stuck"}, {"device", "U1"}, {"level", 1}}}});
    ModalAnswers answers;
    answers.Then("343", [this](QDialog& d) {
        EXPECT_FALSE(d.findChild<QCheckBox*>("1040")->isChecked());
        Board({{"action", "clearFaults"}});
        d.accept();
    });
    ASSERT_TRUE(Execute(kCmdConnect));
    EXPECT_EQ(answers.Seen(), QStringList{"343"});
    EXPECT_EQ(Project()->GetBoard().GetDevices().size(), 3u);
}

// Every chain change asks before it gives up a passed consistency test, and then closes the
// single windows.
TEST_F(ConnectTest, ChainChangesAskFirstWhenTheTestHadPassed) {
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(Project()->IsConsistencyPassed());
    CProjectView& view = m_app->View();
    struct Case {
        const char* name;
        int command;
        std::function<bool()> changed;
    };
    const std::size_t devices = Project()->GetBoard().GetDevices().size();
    const auto firstName = [this] { return Project()->GetBoard().GetDevices()[0]->GetName(); };
    const std::string first = firstName();
    const Case cases[] = {
        {"add", kCmdAddDevice,
         [&] { return Project()->GetBoard().GetDevices().size() == devices + 1; }},
        {"move down", kCmdMoveDeviceDown, [&] { return firstName() != first; }},
        {"delete", kCmdDeleteDevice,
         [&] { return Project()->GetBoard().GetDevices().size() == devices; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project()->SetConsistencyPassed(true);
        ASSERT_TRUE(Execute(kCmdOpenPinStatusList));
        ASSERT_NE(Frame(DocumentKindId::PinStatusList), nullptr);
        for (MessageAnswer answer : {MessageAnswer::Cancel, MessageAnswer::Ok}) {
            view.SelectNode(view.Model().Find(TreeNodeKind::Device));
            m_messages.Clear();
            m_messages.QueueAnswer(answer);
            ASSERT_TRUE(Execute(c.command));
            EXPECT_EQ(m_messages.Texts(),
                      std::vector<std::string>{
                          "Already passed consistency test. Do you want to continue?"});
            const bool ok = answer == MessageAnswer::Ok;
            EXPECT_EQ(c.changed(), ok);
            EXPECT_EQ(Project()->IsConsistencyPassed(), !ok);
            QApplication::processEvents();
            EXPECT_EQ(Frame(DocumentKindId::PinStatusList) != nullptr, !ok);
        }
    }
}

}  // namespace

namespace {

// A failing clock table after the chain was detected: the error is shown, and the tree shows
// the project with its detected devices all the same.
TEST_F(ConnectTest, AFailingClockTableLeavesTheDetectedProjectInTheTree) {
    ServeDemoBoard();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    // The clock table's queries (0x5F, sub-command 5) fail.
    m_sim->Control({{"op", "fault"},
                    {"action", "status"},
                    {"word", 0x5F},
                    {"sub", 5},
                    {"status", 0x3040},
                    {"count", -1}});
    m_messages.Clear();
    ASSERT_TRUE(Execute(kCmdConnect));
    std::string all;
    for (const auto& text : m_messages.Texts()) all += text + "\n";
    EXPECT_NE(all.find("QUOR ERROR"), std::string::npos) << all;
    ASSERT_NE(Project(), nullptr);
    EXPECT_EQ(Project()->GetBoard().GetDevices().size(), 3u);
    const CTreeNode* board = m_app->View().Model().Find(TreeNodeKind::Board);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->children.size(), 3u);
}

// Close Project ends the connection with the project: the next project connects again.
TEST_F(ConnectTest, CloseProjectDisconnectsSoTheNextConnectWorks) {
    ServeDemoBoard();
    const auto project = CopyOfDemoProject();
    m_messages.QueueAnswer(MessageAnswer::Yes);  // connect the project's probe
    ASSERT_TRUE(Start({QString::fromStdString(project.string())}));
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    // A modified waveform file in the viewer: its save question comes once, and a Cancel
    // that would answer a second one could not keep the probe connected.
    ASSERT_NE(m_app->OpenDocumentOfKind(DocumentKindId::WaveViewer, "wave1.kxw"), nullptr);
    FakeFrame* viewer = Frame(DocumentKindId::WaveViewer);
    viewer->saveAnswers = {true, false};
    ASSERT_TRUE(Execute(kCmdCloseProject));
    EXPECT_EQ(Project(), nullptr);
    EXPECT_FALSE(m_app->ProbeLink().IsConnected());
    EXPECT_EQ(viewer->saveQuestions, 1);
    m_messages.Clear();
    m_messages.QueueAnswer(MessageAnswer::Yes);
    ASSERT_TRUE(m_app->OpenProjectFile(project.string()));
    EXPECT_TRUE(m_app->ProbeLink().IsConnected());
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{LoadString(2087)})
        << "no error after the question";
    EXPECT_TRUE(Project()->IsConsistencyPassed());
}

// The project view's Consistency Test runs the chain at the low-speed clock; afterwards the
// probe runs the clock the tree and the project name, whether the test passed or not.
TEST_F(ConnectTest, ConsistencyTestLeavesTheProbeAtTheClockTheTreeNames) {
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    ASSERT_EQ(m_sim->Control({{"op", "state"}})["tckHz"], 1040000);
    // First with another part in U2's place, then the board as the project has it again.
    Project()->SetConsistencyPassed(false);
    for (const bool swapped : {true, false}) {
        SCOPED_TRACE(swapped ? "failing" : "passing");
        const auto reply =
            swapped ? Board({{"action", "fault"},
                             {"fault",
                              {{"kind", "idcode"}, {"device", "U2"}, {"value", "0x30C0FFFF"}}}})
                    : Board({{"action", "clearFaults"}});
        ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
        ASSERT_TRUE(Execute(kCmdConsistencyTest));
        EXPECT_EQ(Project()->IsConsistencyPassed(), !swapped);
        EXPECT_EQ(m_sim->Control({{"op", "state"}})["tckHz"], 1040000);
        EXPECT_EQ(Project()->GetProbe().GetClockText(), "1.04MHz");
        const std::string label =
            m_app->View().Model().Find(TreeNodeKind::Probe)->label.toStdString();
        EXPECT_NE(label.find("1.04MHz"), std::string::npos) << label;
    }
}

}  // namespace
