// A probe command the simulated probe holds: the cancel window comes after the watch's polls,
// the program keeps serving its events meanwhile, and Cancel ends the command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app_fixture.h"
#include "project/project.h"

namespace {

using CancelWindowTest = AppFixture;

TEST_F(CancelWindowTest, HeldCommandShowsTheWindowAndCancelEndsIt) {
    ServeDemoBoard();
    m_messages.QueueAnswer(MessageAnswer::Yes);
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    FaultRule hold;
    hold.action = FaultRule::Hold;
    hold.word = 0x83;
    m_sim->Probe(0).AddFault(hold);

    // Once the window shows, the program's events keep being served: the test's timer keeps
    // ticking for a while before it presses Cancel.
    int ticksWhileShown = 0;
    QString shown;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "cancelWindow" || !w->isVisible())
                continue;
            shown = w->findChild<QLabel*>("command")->text();
            if (++ticksWhileShown == 10)
                w->findChild<QPushButton*>("2")->click();
        }
    });
    timer.start();
    EXPECT_EQ(m_app->ProbeLink().GetEcpVersion(nullptr), 0x4FFE);
    timer.stop();
    EXPECT_EQ(shown, "[#83:S]");
    EXPECT_GE(ticksWhileShown, 10);
    std::uint32_t forced = 9;
    EXPECT_EQ(m_app->ProbeLink().GetForcedOutput(&forced), 0) << "the link works on";
}

}  // namespace
