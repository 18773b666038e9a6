// A probe that goes away while connected (unplugged and plugged again, or stalled past the
// transport's time-out): the program says so once, shows the probe as not connected and keeps
// the project; after a replug Connect works again at once.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/app_strings.h"
#include "app/command_registry.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "base/files.h"
#include "base/string_table.h"
#include "gui/modal.h"
#include "process_stop.h"
#include "project/project.h"
#include "support/paths.h"

namespace {

class LinkLostTest : public AppFixture {
protected:
    void StartConnected() {
        m_messages.QueueAnswer(MessageAnswer::Yes);  // connect the project's probe
        ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
        ASSERT_TRUE(Project()->IsConsistencyPassed());
        m_messages.Clear();
    }

    std::string ProbeLabel() {
        return m_app->View().Model().Find(TreeNodeKind::Probe)->label.toStdString();
    }

    // Waits, with a bound, for the program to show the probe as gone; then the lost message
    // is the only message shown.
    void ExpectLostOnce() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_app->ProbeLink().IsConnected(); }, 10000));
        EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{LoadString(kIdsProbeLinkLost)})
            << "said once, with no raw code beside it";
        EXPECT_TRUE(IsEnabled(kCmdConnect));
        const std::string label = ProbeLabel();
        EXPECT_NE(label.find("[S/N DEMO0001]"), std::string::npos) << label;
        EXPECT_NE(label.find("Not connected"), std::string::npos) << label;
        ASSERT_NE(Project(), nullptr);
        EXPECT_EQ(Project()->GetBoard().GetDevices().size(), 3u) << "the project is kept";
    }

    void ExpectConnectWorks() {
        m_messages.Clear();
        ASSERT_TRUE(Execute(kCmdConnect));
        EXPECT_TRUE(m_app->ProbeLink().IsConnected());
        EXPECT_TRUE(Project()->IsConsistencyPassed());
        EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{}) << "the connect says nothing";
        EXPECT_EQ(ProbeLabel().find("Not connected"), std::string::npos);
        std::uint32_t forced = 0;
        EXPECT_EQ(m_app->ProbeLink().GetForcedOutput(&forced), 0);
        EXPECT_EQ(m_sim->Control({{"op", "state"}})["tckHz"], 1040000) << "the project's clock";
    }
};

// How the probe goes away and what the user does next, before the probe is plugged in again.
struct LostCase {
    const char* name;
    bool replugAtOnce;
    std::function<void(CTarvisApp&)> use;
};

void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkLostCases : public LinkLostTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LinkLostCases, SaidOnceThenConnectWorksAfterReplug) {
    ServeDemoBoard();
    StartConnected();
    m_sim->Control({{"op", "unplug"}});
    if (GetParam().replugAtOnce)
        m_sim->Control({{"op", "replug"}});
    GetParam().use(*m_app);
    ExpectLostOnce();
    if (!GetParam().replugAtOnce)
        m_sim->Control({{"op", "replug"}});
    ExpectConnectWorks();
}

INSTANTIATE_TEST_SUITE_P(
    , LinkLostCases,
    ::testing::Values(
        // Two commands fail on the broken connection.
        LostCase{"CommandsAfterAReplug", true,
                 [](CTarvisApp& app) {
                     std::uint32_t forced = 0;
                     EXPECT_NE(app.ProbeLink().GetForcedOutput(&forced), 0);
                     EXPECT_NE(app.ProbeLink().GetForcedOutput(&forced), 0);
                 }},
        // Set JTAG Clock's walk of the clock choices fails.
        LostCase{"SetJtagClock", false,
                 [](CTarvisApp& app) { app.Commands().Execute(kCmdSetJTAGClock); }},
        // Nothing runs: the probe's leaving the bus is noticed by itself.
        LostCase{"Idle", false, [](CTarvisApp&) {}}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

// The idle check of the probe's presence: a probe missing at one check and back at the next is
// no lost link; missing at two checks in a row it is, told once.
TEST_F(LinkLostTest, AnIdleProbeIsLostOnlyWhenTwoChecksInARowMissIt) {
    ServeDemoBoard();
    StartConnected();
    struct Step {
        const char* what;
        bool plugged;  // at the check
        bool lost;     // after it
    };
    const Step steps[] = {{"missed once", false, false},
                          {"back", true, false},
                          {"missed once again", false, false},
                          {"back again", true, false},
                          {"missed", false, false},
                          {"missed twice in a row", false, true}};
    bool plugged = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.plugged != plugged)
            m_sim->Control({{"op", step.plugged ? "replug" : "unplug"}});
        plugged = step.plugged;
        m_app->CheckProbePresence();
        EXPECT_EQ(m_app->ProbeLink().IsLinkLost(), step.lost);
        EXPECT_TRUE(m_messages.Texts().empty());
    }
    ExpectLostOnce();
}

// The consistency test on an unplugged probe: its measurement fails and the retry question
// opens, alone; the lost message follows once the question was answered, once.
TEST_F(LinkLostTest, TheRetryQuestionAndTheLostMessageOpenOneAtATime) {
    ServeDemoBoard();
    StartConnected();
    Project()->SetConsistencyPassed(false);
    m_sim->Control({{"op", "unplug"}});
    std::vector<std::string> toldDuringTheQuestion{"not asked"};
    ModalAnswers answers;
    answers.Then("343", [&](QDialog& dialog) {
        // The lost-link check of the failed measurement runs in this dialog's event loop.
        QTest::qWait(500);
        toldDuringTheQuestion = m_messages.Texts();
        dialog.reject();
    });
    ASSERT_TRUE(Execute(kCmdConsistencyTest));
    EXPECT_TRUE(answers.AllUsed());
    EXPECT_EQ(toldDuringTheQuestion, std::vector<std::string>{});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_messages.Texts().empty(); }, 10000));
    QTest::qWait(300);
    const auto texts = m_messages.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadString(kIdsProbeLinkLost)), 1)
        << ::testing::PrintToString(texts);
    EXPECT_FALSE(m_app->ProbeLink().IsConnected());
    m_sim->Control({{"op", "replug"}});
    ExpectConnectWorks();
}

// The probe stops answering (a stopped process) for longer than the transport waits: the
// waiting command fails, and once the probe goes on the link works again and stays connected.
TEST_F(LinkLostTest, ProbeStalledPastTheTimeOutWorksOnOnceItAnswers) {
    namespace fs = std::filesystem;
    // The simulator is found in the program folder, the test's own one.
    fs::create_symlink(fs::read_symlink("/proc/self/exe").parent_path() / "halyard-sim",
                       ProgramFolder() / "halyard-sim");
    SimProcess sim(fs::path(std::getenv("KELMORA_PROBE_BUS")),
                   {"--board", (DemoDir() / "demo-board.json").string(), "--serial", "DEMO0001",
                    "--usb"});
    StartConnected();
    StopProcess(sim.Pid());
    std::uint32_t forced = 0;
    EXPECT_NE(m_app->ProbeLink().GetForcedOutput(&forced), 0) << "the command times out";
    kill(sim.Pid(), SIGCONT);
    EXPECT_EQ(m_app->ProbeLink().GetForcedOutput(&forced), 0);
    EXPECT_EQ(m_app->ProbeLink().GetForcedOutput(&forced), 0);
    // The failed command's lost-link check was posted: deliver it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    const auto texts = m_messages.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadString(kIdsProbeLinkLost)), 0);
    EXPECT_TRUE(m_app->ProbeLink().IsConnected());
    EXPECT_EQ(ProbeLabel().find("Not connected"), std::string::npos) << ProbeLabel();
    EXPECT_TRUE(Project()->IsConsistencyPassed());
}

// The link breaks while the probe stays powered (it keeps its QuorId table): the id of the
// broken connection cannot be given back at the disconnect, and the next Connect must not take
// it for another instance of the program. Every Connect connects, and the probe holds only the
// id of the connection in use.
TEST_F(LinkLostTest, ConnectWorksAgainAfterEachBrokenConnection) {
    ServeDemoBoard();
    StartConnected();
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        m_messages.Clear();
        m_sim->Control({{"op", "closeConnections"}});
        std::uint32_t forced = 0;
        EXPECT_NE(m_app->ProbeLink().GetForcedOutput(&forced), 0);
        ExpectLostOnce();
        ExpectConnectWorks();
        CQUOR2TesselQUORID table(0, 1, 0, 0, 0, 0);
        ASSERT_EQ(m_app->ProbeLink().QueryQuorId(table), 0);
        EXPECT_EQ(table.e[2], 1) << "QuorIds in use on the probe";
    }
}

}  // namespace
