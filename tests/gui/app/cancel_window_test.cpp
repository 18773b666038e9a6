// A probe command the simulated probe holds: the cancel window comes after the watch's polls,
// the program keeps serving its events meanwhile, and Cancel ends the command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app_fixture.h"
#include "engine/probe/probe_codes.h"
#include "probe_interface/quordll.h"
#include "project/project.h"

namespace {

class CancelWindowTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(StartOnDemo());
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
        m_messages.Clear();
    }

    // Runs command while the probe holds the next command's answer; whileShown runs on
    // every tick of an event-loop timer while the cancel window shows (it gets the window
    // and the tick count). A command that is still waiting after a minute has its
    // connection broken, so a fault ends the test instead of hanging it.
    void RunHeld(const std::function<void()>& command,
                 const std::function<void(QDialog&, int)>& whileShown,
                 const char* action = "hold") {
        m_sim->Control({{"op", "fault"}, {"action", action}});
        int ticks = 0;
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<QDialog*>(w);
                    window && window->objectName() == "cancelWindow" && window->isVisible())
                    whileShown(*window, ++ticks);
        });
        timer.start();
        const bool brokeOff = RunBounded(command, std::chrono::seconds(60));
        timer.stop();
        m_sim->Control({{"op", "clearFaults"}});
        EXPECT_FALSE(brokeOff) << "the held command was never cancelled";
    }

    static void PressCancel(QDialog& window) { window.findChild<QPushButton*>("2")->click(); }
};

TEST_F(CancelWindowTest, HeldCommandShowsTheWindowAndCancelEndsIt) {
    FaultRule hold;
    hold.action = FaultRule::Hold;
    hold.word = 0x83;
    m_sim->Probe(0).AddFault(hold);

    // Once the window shows, the program's events keep being served: the test's timer keeps
    // ticking for a while before it presses Cancel.
    int ticksWhileShown = 0;
    QString shown;
    QString title;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "cancelWindow" || !w->isVisible())
                continue;
            shown = w->findChild<QLabel*>("1005")->text();
            title = w->windowTitle();
            if (++ticksWhileShown == 10)
                w->findChild<QPushButton*>("2")->click();
        }
    });
    timer.start();
    EXPECT_EQ(m_app->ProbeLink().GetEcpVersion(nullptr), 0x4FFE);
    timer.stop();
    EXPECT_EQ(shown, "[#83:S]");
    EXPECT_EQ(title, "Probe Connecting ...");
    EXPECT_GE(ticksWhileShown, 10);
    std::uint32_t forced = 9;
    EXPECT_EQ(m_app->ProbeLink().GetForcedOutput(&forced), 0) << "the link works on";
}

// The probe never answers the command, not even its cancel: Cancel still ends it, the program
// tells the cancel in words, and the link works on.
TEST_F(CancelWindowTest, CancelEndsACommandThatTheProbeNeverAnswers) {
    for (const char* action : {"never", "drop"}) {
        SCOPED_TRACE(action);
        int result = -1;
        RunHeld([&] { result = m_app->ProbeLink().GetEcpVersion(nullptr); },
                [](QDialog& window, int) { PressCancel(window); }, action);
        EXPECT_EQ(result, 0x4FFE);
        EXPECT_EQ(ProbeErrorText(result), "Cancellation request has occurred");
        std::uint32_t forced = 9;
        EXPECT_EQ(m_app->ProbeLink().GetForcedOutput(&forced), 0) << "the link works on";
    }
}

// OK takes the window away and ends it: while the command still waits the window comes back,
// so the user can always reach Cancel.
TEST_F(CancelWindowTest, OkEndsTheWindowAndItComesBackWhileTheCommandWaits) {
    // The window comes back later than the default answer time-out would end the command.
    QUOR_SetAnsTimeOutMs(60000);
    int showings = 0;
    bool hiddenByOk = false;
    int result = -1;
    RunHeld([&] { result = m_app->ProbeLink().GetEcpVersion(nullptr); },
            [&](QDialog& window, int) {
                if (++showings == 1) {
                    window.findChild<QPushButton*>("1")->click();
                    hiddenByOk = !window.isVisible();
                    return;
                }
                PressCancel(window);
            });
    EXPECT_TRUE(hiddenByOk);
    QUOR_SetAnsTimeOutMs(0);
    EXPECT_EQ(showings, 2) << "shown again after OK, then cancelled";
    EXPECT_EQ(result, 0x4FFE);
    std::uint32_t forced = 9;
    EXPECT_EQ(m_app->ProbeLink().GetForcedOutput(&forced), 0) << "the link works on";
}

// While the command waits, nothing may disconnect, close the project or end the program
// under it: the window is the only one taking input, the commands and the main window's
// close are refused, and Cancel still ends the command.
TEST_F(CancelWindowTest, WhileACommandWaitsNothingPullsTheConnectionOrTheProject) {
    struct Attempt {
        const char* what;
        std::function<bool()> run;  // true when it was carried out
    };
    const std::vector<Attempt> attempts = {
        {"Disconnect", [&] { return Execute(kCmdDisconnect); }},
        {"Close Project", [&] { return Execute(kCmdCloseProject); }},
        {"Exit", [&] { return Execute(kCmdAppExit); }},
        {"closing the main window", [&] { return m_app->GetMainFrame()->close(); }},
    };
    for (const bool consistencyTest : {false, true}) {
        for (const Attempt& attempt : attempts) {
            SCOPED_TRACE(std::string(attempt.what) +
                         (consistencyTest ? " during the consistency test" : " during the clock"));
            for (int k = 0; k < 4; ++k) m_messages.QueueAnswer(MessageAnswer::No);
            bool modal = false;
            bool carriedOut = false;
            if (consistencyTest)
                Project()->SetConsistencyPassed(false);
            bool ran = false;
            RunHeld(
                [&] { ran = Execute(consistencyTest ? kCmdConsistencyTest : kCmdSetJTAGClock); },
                [&](QDialog& window, int tick) {
                    if (tick != 2)
                        return;
                    modal = QApplication::activeModalWidget() == &window;
                    carriedOut = attempt.run();
                    PressCancel(window);
                });
            ASSERT_TRUE(ran);
            EXPECT_TRUE(modal);
            EXPECT_FALSE(carriedOut);
            EXPECT_TRUE(m_app->GetMainFrame()->isVisible());
            ASSERT_NE(Project(), nullptr);
            ASSERT_TRUE(m_app->ProbeLink().IsConnected());
            std::uint32_t forced = 9;
            EXPECT_EQ(m_app->ProbeLink().GetForcedOutput(&forced), 0) << "the link works on";
            m_messages.Clear();
        }
    }
    // Once nothing waits, the same commands run again.
    m_messages.QueueAnswer(MessageAnswer::No);
    EXPECT_TRUE(Execute(kCmdDisconnect));
    EXPECT_FALSE(m_app->ProbeLink().IsConnected());
}

}  // namespace
