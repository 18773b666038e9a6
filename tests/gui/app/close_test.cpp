// Closing the main window: the refusals and the questions before the program ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "base/files.h"
#include "project/project.h"

namespace {

// Closes the main window in different states and checks which message appears, whether the window
// gives way and what becomes of the project. The fixture starts the program on a copy of the demo
// project and drops the start-up messages, so a test can compare the recorded ones exactly.
// Answers have to be queued before the close, because the questions are asked during it. A refused
// close leaves the project open, while a completed one leaves Project() null. The last test closes
// the window from a timer while a probe command is still waiting.
class CloseTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        m_project = CopyOfDemoProject();
        ASSERT_TRUE(Start({QString::fromStdString(m_project.string())}));
        m_app->GetMainFrame()->show();
        m_messages.Clear();
    }
    void TearDown() override {
        // The hook is set through a free function and outlives the fixture; left in place, it
        // would fail the writes of later tests too.
        SetWriteFaultHookForTesting({});
        m_parts.Scripting().waiting = false;
        AppFixture::TearDown();
    }
    bool Closes() { return m_app->GetMainFrame()->close(); }

    std::filesystem::path m_project;
};

TEST_F(CloseTest, ScriptWaitingForInputKeepsTheWindow) {
    m_parts.Scripting().waiting = true;
    // A modified project would normally bring up the save question. The single message expected
    // below shows that the waiting script is checked first and ends the close there.
    Project()->SetModified();
    EXPECT_FALSE(Closes());
    EXPECT_EQ(m_messages.Texts(),
              std::vector<std::string>{"Running script is waiting for input. Cannot exit "
                                       "application."});
    ASSERT_NE(Project(), nullptr);
    EXPECT_TRUE(Project()->IsModified());
}

TEST_F(CloseTest, SamplingAnsweredNoKeepsSamplingAndWindow) {
    Project()->SetConsistencyPassed(true);
    ASSERT_TRUE(Execute(kCmdOpenWaveformWindow));
    FakeFrame* wave = Frame(DocumentKindId::Waveform);
    wave->sampling = true;
    m_messages.QueueAnswer(MessageAnswer::No);
    EXPECT_FALSE(Closes());
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{"Sampling will be stopped. OK?"});
    EXPECT_TRUE(wave->sampling);
    EXPECT_NE(Project(), nullptr);

    // Answers are used in the order queued: the sampling question comes before the save question.
    m_messages.QueueAnswer(MessageAnswer::Yes);  // stop sampling
    m_messages.QueueAnswer(MessageAnswer::No);   // do not save
    EXPECT_TRUE(Closes());
    EXPECT_EQ(Project(), nullptr);
}

TEST_F(CloseTest, ModifiedProjectAnsweredCancelKeepsEverything) {
    Project()->SetModified();
    m_messages.QueueAnswer(MessageAnswer::Cancel);
    EXPECT_FALSE(Closes());
    EXPECT_EQ(
        m_messages.Texts(),
        std::vector<std::string>{"The current project has been changed. Do you want to save it?"});
    ASSERT_NE(Project(), nullptr);
    EXPECT_TRUE(Project()->IsModified());
}

TEST_F(CloseTest, FailedSaveKeepsTheProjectOpenAndModified) {
    // Renaming marks the project as modified, which is what makes the close offer to save.
    Project()->SetName("renamed");
    const auto before = std::filesystem::last_write_time(m_project);
    const QStringList recent = m_app->RecentFiles();
    // Fails each write with "no space on device", whatever the path, so no full disk is needed.
    // The first message is then the save question and the second the write error.
    SetWriteFaultHookForTesting([](const std::filesystem::path&) {
        return std::make_error_code(std::errc::no_space_on_device);
    });
    m_messages.QueueAnswer(MessageAnswer::Yes);
    EXPECT_FALSE(Closes());
    ASSERT_EQ(m_messages.Texts().size(), 2u);
    EXPECT_NE(m_messages.Texts()[1].find("Can't write the file: the disk is full."),
              std::string::npos);
    ASSERT_NE(Project(), nullptr);
    EXPECT_TRUE(Project()->IsModified());
    EXPECT_EQ(m_app->ProjectPath(), m_project.string());
    EXPECT_EQ(m_app->RecentFiles(), recent);
    // The unchanged time shows that the failed save left the existing file alone.
    EXPECT_EQ(std::filesystem::last_write_time(m_project), before);
}

TEST_F(CloseTest, CancelledSaveAsKeepsTheProjectOpen) {
    // A new project has no file yet, so Yes leads to a file dialog; the empty path cancels it, and
    // that cancels the close as well.
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    Project()->SetModified();
    m_messages.Clear();
    m_messages.QueueAnswer(MessageAnswer::Yes);
    AnswerFileDialogs({""});
    EXPECT_FALSE(Closes());
    EXPECT_NE(Project(), nullptr);
}

TEST_F(CloseTest, SavedOnYesThenClosed) {
    Project()->SetName("saved");
    m_messages.QueueAnswer(MessageAnswer::Yes);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(Project(), nullptr);
    // The file holds the new name.
    m_messages.Clear();
    // The project was gone after the close, so the name read back here can only come from the
    // file.
    AnswerFileDialogs({m_project.string()});
    ASSERT_TRUE(Execute(kCmdOpenProject));
    EXPECT_EQ(Project()->GetName(), "saved");
}


// The close box while a probe command waits for its answer: the window stays and says why;
// once the command ended, the window closes.
using CloseWhileWaitingTest = AppFixture;

TEST_F(CloseWhileWaitingTest, ClosingWhileAProbeCommandWaitsSaysWhyTheWindowStays) {
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    CMainFrame& frame = *m_app->GetMainFrame();
    frame.show();
    m_messages.Clear();

    FaultRule hold;
    hold.action = FaultRule::Hold;
    hold.word = 0x83;
    m_sim->Probe(0).AddFault(hold);
    // Starts as true so that the test fails if the cancel window never shows and the close is
    // never tried.
    bool closed = true;
    std::vector<std::string> told;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "cancelWindow" && w->isVisible()) {
                // Stopped first so that the close is tried once, even if events are served during
                // it.
                tick.stop();
                closed = frame.close();
                // Copied before Cancel is pressed, so that messages from the cancelled command
                // cannot mix in.
                told = m_messages.Texts();
                w->findChild<QPushButton*>("2")->click();
            }
    });
    // A command still waiting after a minute has its connection broken: a fault fails the
    // test instead of hanging it.
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    // A thread of its own is needed, as this one stays inside GetEcpVersion until the command
    // ends. The wait returns at once if ended is already set and gives false after 60 seconds.
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return ended; }))
            m_sim->Control({{"op", "closeConnections"}});
    });
    tick.start();
    m_app->ProbeLink().GetEcpVersion(nullptr);
    {
        // Set under the mutex, so the guard cannot test ended, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(mutex);
        ended = true;
    }
    cv.notify_all();
    // Joined before the locals it refers to go away; destroying a std::thread that is still
    // joinable ends the process.
    guard.join();

    EXPECT_FALSE(closed);
    EXPECT_EQ(told, std::vector<std::string>{"QUOR library is in use"});
    EXPECT_TRUE(frame.isVisible());
    ASSERT_NE(Project(), nullptr);
    EXPECT_TRUE(m_app->ProbeLink().IsConnected());

    for (int k = 0; k < 2; ++k) m_messages.QueueAnswer(MessageAnswer::No);
    EXPECT_TRUE(frame.close());
    EXPECT_EQ(Project(), nullptr);
}

}  // namespace
