// A probe command the simulated probe holds, with a real window manager: the main window's
// close box answers at every moment of the wait, and the cancel window shows centred on the
// main window every time it shows. Pictures of the whole screen are left as
// wait-<moment>-<width>x<height>.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/app_strings.h"
#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app_fixture.h"
#include "base/string_table.h"
#include "engine/probe/cancel_watch.h"
#include "gui/modal.h"
#include "gui/screenshot.h"
#include "probe_interface/quordll.h"
#include "process_stop.h"
#include "project/project.h"
#include "support/program_process.h"
#include "x_window.h"

namespace {

constexpr const char* kInUse = "QUOR library is in use";
constexpr const char* kSaveQuestion =
    "The current project has been changed. Do you want to save it?";

QDialog* ShownCancelWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QDialog*>(w);
            window && window->objectName() == "cancelWindow" && window->isVisible())
            return window;
    return nullptr;
}

void SaveScreen(const QString& moment) {
    const QString folder = qEnvironmentVariable("KELMORA_SCREENSHOT_DIR", "screenshots");
    QDir().mkpath(folder);
    const QSize size = QGuiApplication::primaryScreen()->size();
    const QString path = QDir(folder).filePath(
        QString("wait-%1-%2x%3.png").arg(moment).arg(size.width()).arg(size.height()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

// Another program on the probe, whose command the probe holds back, stopped (as by Ctrl-Z)
// while it waits: it keeps the probe's reservation until it goes on or ends.
class StoppedHolder {
public:
    static constexpr std::uint32_t kSub = 0x77;

    explicit StoppedHolder(SimFixture& sim) : m_sim(sim) {
        sim.Control({{"op", "fault"}, {"action", "hold"}, {"sub", kSub}});
        m_peer = std::make_unique<ProgramProcess>(
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quordll_peer",
            std::vector<std::string>{"hang", std::to_string(kSub)},
            ProgramStreams{.output = true});
        EXPECT_EQ(m_peer->NextLine(), "sending");
        EXPECT_TRUE(QTest::qWaitFor([&] { return Received(); }, 10000));
        StopProcess(m_peer->Pid());
    }
    ~StoppedHolder() {
        m_sim.Control({{"op", "clearFaults"}});
        m_peer->Kill();
    }
    pid_t Pid() const { return m_peer->Pid(); }

private:
    bool Received() {
        const nlohmann::json trace = m_sim.Control({{"op", "trace"}})["trace"];
        for (const auto& record : trace)
            if (record["sub"] == kSub)
                return true;
        return false;
    }

    SimFixture& m_sim;
    std::unique_ptr<ProgramProcess> m_peer;
};

// The text that names the holder of the probe, as the program tells it.
std::string HeldByText(pid_t pid) {
    std::string text = LoadString(1007);
    text.replace(text.find("%1"), 2, std::to_string(pid) + " quordll_peer");
    return text;
}

// The cancel watch's time, stopped: the watch makes its first poll and sleeps until it is
// stopped, so nothing the program does in a wait comes from the watch's later polls.
class StalledWatchClock final : public IWatchClock {
public:
    bool Sleep(std::chrono::milliseconds) override {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_woken; });
        return false;
    }
    std::time_t Now() override { return std::time(nullptr); }
    void Wake() override {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
};

class ProbeWaitWithWindowManager : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(StartOnDemo());
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
        // The main window framed, and its frame known to the program.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return FrameOf(Main()).framed && Main().frameGeometry() != Main().geometry(); },
            60000));
        m_messages.Clear();
    }

    CMainFrame& Main() { return *m_app->GetMainFrame(); }

    // Runs Set JTAG Clock under the probe's fault rule; step runs on every tick of an
    // event-loop timer until it returns true. A command still waiting after two minutes has
    // its connection broken, so a fault fails the test instead of hanging it.
    void RunUnderFault(nlohmann::json fault, const std::function<bool()>& step) {
        fault["op"] = "fault";
        m_sim->Control(fault);
        Run(step);
        m_sim->Control({{"op", "clearFaults"}});
    }

    // Runs Set JTAG Clock, step as in RunUnderFault.
    void Run(const std::function<bool()>& step) {
        // The window comes back later than the default answer time-out would end the command.
        QUOR_SetAnsTimeOutMs(60000);
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (step())
                timer.stop();
        });
        timer.start();
        const bool brokeOff =
            RunBounded([&] { EXPECT_TRUE(m_app->Commands().Execute(kCmdSetJTAGClock)); },
                       std::chrono::minutes(2));
        timer.stop();
        QUOR_SetAnsTimeOutMs(0);
        EXPECT_FALSE(brokeOff) << "the held command was never ended";
    }

    // As RunUnderFault while the probe holds its answers.
    void RunHeld(const std::function<bool()>& step) { RunUnderFault({{"action", "hold"}}, step); }

    int Count(const char* text) {
        const auto texts = m_messages.Texts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
    int InUseMessages() { return Count(kInUse); }

    StalledWatchClock m_stalledClock;  // outlives the program, whose watch may still use it

    // Runs the command (bounded) while the close box is pressed pressAfter from its start, from
    // another thread as a user does, whatever the program does meanwhile. Expects the press
    // told why the window stays while the probe link still waited, soon; the screen is saved
    // as the moment then.
    void ExpectCloseAnsweredDuring(const std::function<void()>& command,
                                   std::chrono::milliseconds pressAfter, const QString& moment) {
        using Clock = std::chrono::steady_clock;
        std::atomic<Clock::rep> pressedAt{0};
        std::thread user([&] {
            std::this_thread::sleep_for(pressAfter);
            pressedAt = Clock::now().time_since_epoch().count();
            AskWindowManagerToClose(Main());
        });
        std::optional<Clock::duration> answeredAfter;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (answeredAfter || InUseMessages() == 0 || !m_app->ProbeLink().IsBusy())
                return;
            answeredAfter = Clock::now() - Clock::time_point(Clock::duration(pressedAt));
            SaveScreen(moment);
        });
        timer.start();
        const bool brokeOff = RunBounded(command, std::chrono::minutes(2));
        timer.stop();
        user.join();
        EXPECT_FALSE(brokeOff);
        ASSERT_TRUE(answeredAfter.has_value())
            << "not answered while the probe link waited; "
            << ::testing::PrintToString(m_messages.Texts());
        // Half a second, with slack for a loaded machine.
        EXPECT_LE(*answeredAfter, std::chrono::milliseconds(2000))
            << std::chrono::duration_cast<std::chrono::milliseconds>(*answeredAfter).count()
            << " ms";
    }

    // Connect while the stopped program holds the probe: a close request a second into the
    // wait is answered while it waits, and the message at the end names the holder.
    void ExpectConnectNamesTheHolder(pid_t holder, const QString& moment) {
        m_messages.Clear();
        ExpectCloseAnsweredDuring([&] { EXPECT_TRUE(Execute(kCmdConnect)); },
                                  std::chrono::seconds(1), moment);
        EXPECT_EQ(m_messages.Texts(), (std::vector<std::string>{kInUse, HeldByText(holder)}));
        EXPECT_FALSE(m_app->ProbeLink().IsConnected());
    }

    // As RunUnderFault on a changed project, the command's dialog cancelled after a second
    // (as a user looks at it first; inDialog runs as it shows). Afterwards the close request,
    // if any, has had its answer (the save question is answered Cancel).
    void RunOnChangedProject(const nlohmann::json& fault, const std::function<bool()>& step,
                             const std::function<void()>& inDialog = [] {}) {
        Project()->SetModified();
        m_messages.QueueAnswer(MessageAnswer::Cancel);  // the save question: stay
        ModalAnswers answers;
        answers.Then("jtagClock", [&inDialog](QDialog& dialog) {
            inDialog();
            QTest::qWait(1000);
            dialog.reject();
        });
        RunUnderFault(fault, step);
        EXPECT_TRUE(answers.AllUsed());
        // Bounded: an answer comes at once once the command ended.
        (void)QTest::qWaitFor([&] { return Count(kInUse) + Count(kSaveQuestion) > 0; }, 5000);
        QTest::qWait(300);
    }
};

// The close box pressed before the cancel window shows, while it shows, and right after its
// OK while the command still waits: each press is answered by why the window stays, as soon
// as the program serves its events again (the cancel window's); Cancel then ends the
// command and the program goes on.
TEST_F(ProbeWaitWithWindowManager, TheCloseBoxAnswersAtEveryMomentOfTheWait) {
    std::vector<int> toldAfter;  // the answers counted once each press was served
    int ticksWaited = 0;
    // Before the command: the request arrives while the command waits with nothing served.
    AskWindowManagerToClose(Main());
    int pressed = 1;
    RunHeld([&] {
        QDialog* window = ShownCancelWindow();
        if (!window)
            return false;
        const int told = InUseMessages();
        // An answer, or 200 ticks without one, ends the moment.
        if (told < pressed && ++ticksWaited <= 200)
            return false;
        toldAfter.push_back(told);
        ticksWaited = 0;
        SettleWindow(*window);
        SaveScreen(QString("close-%1").arg(pressed));
        switch (pressed++) {
            case 1:  // while the window shows
                AskWindowManagerToClose(Main());
                return false;
            case 2:  // OK, and at once the close box while the command goes on waiting
                window->findChild<QPushButton*>("1")->click();
                AskWindowManagerToClose(Main());
                return false;
            default:
                window->findChild<QPushButton*>("2")->click();  // Cancel
                return true;
        }
    });
    EXPECT_EQ(toldAfter, (std::vector<int>{1, 2, 3}))
        << ::testing::PrintToString(m_messages.Texts());
    EXPECT_TRUE(Main().isVisible());
    ASSERT_NE(Project(), nullptr);
    EXPECT_TRUE(m_app->ProbeLink().IsConnected());
    std::uint32_t forced = 9;
    EXPECT_EQ(m_app->ProbeLink().GetForcedOutput(&forced), 0) << "the link works on";
}

// The close request of a probe command's wait, read only once the command has shown its dialog
// (the probe answered the walk of the clock choices late), blocks the main window: it is
// answered once the command and its dialog have ended, by the ordinary close with its save
// question.
TEST_F(ProbeWaitWithWindowManager, ACloseRequestWhileACommandsDialogShowsIsAnsweredAfterIt) {
    RunOnChangedProject({{"action", "delay"}, {"delayMs", 2500}}, [] { return true; },
                        [this] { SendDeleteRequest(Main()); });
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{kSaveQuestion});
    EXPECT_TRUE(Main().isVisible());
    EXPECT_TRUE(Project()->IsModified());
}

// The close box pressed while the probe delays the walk of the clock choices, before any
// window of the command shows: the window system's request is held back while the command
// waits, and is answered once it has ended, by the ordinary close with its save question
// once the command's dialog has gone.
TEST_F(ProbeWaitWithWindowManager, ACloseRequestDuringTheWaitIsAnsweredOnceTheCommandEnds) {
    int ticks = 0;
    RunOnChangedProject({{"action", "delay"}, {"delayMs", 2500}}, [&] {
        if (++ticks < 20)  // a second into the wait
            return false;
        AskWindowManagerToClose(Main());
        return true;
    });
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{kSaveQuestion});
    EXPECT_TRUE(Main().isVisible());
    EXPECT_TRUE(Project()->IsModified());
}

// OK in the cancel window and at once the close box, the command ending before the window
// would show again: the request has exactly one answer, "in use" while the command still
// ran or the save question once it had ended.
TEST_F(ProbeWaitWithWindowManager, ACloseRequestAfterOkIsAnsweredOnce) {
    bool pressed = false;
    RunOnChangedProject({{"action", "hold"}}, [&] {
        QDialog* window = ShownCancelWindow();
        if (!window)
            return false;
        window->findChild<QPushButton*>("1")->click();
        AskWindowManagerToClose(Main());
        // The held answer goes out: the command ends at once.
        const auto trace = m_sim->Control({{"op", "trace"}})["trace"];
        m_sim->Control({{"op", "release"}, {"quorId", trace.back()["quorId"]}});
        pressed = true;
        return true;
    });
    ASSERT_TRUE(pressed) << "the cancel window never showed";
    EXPECT_EQ(InUseMessages() + Count(kSaveQuestion), 1)
        << ::testing::PrintToString(m_messages.Texts());
    EXPECT_TRUE(Main().isVisible());
}

// The cancel window's frame is centred on the main window's frame at its first showing and
// at each showing after an OK, wherever it was left and wherever the main window was moved
// meanwhile, with the pin status list open.
TEST_F(ProbeWaitWithWindowManager, TheCancelWindowShowsCentredOnTheMainWindowEveryTime) {
    ASSERT_TRUE(Execute(kCmdOpenPinStatusList));
    // Room on the screen to move the main window about.
    Main().resize(640, 480);
    Main().move(0, 0);
    SettleWindow(Main());
    std::vector<QPoint> offsets;  // of the window's centre from the main window's centre
    int ticksWaited = 0;
    RunHeld([&] {
        QDialog* window = ShownCancelWindow();
        if (!window)
            return false;
        // Framed, and where the program placed it (a bounded wait: the window manager
        // moves the frame after the window maps).
        const XFrame shown = FrameOf(*window);
        if ((!shown.framed || shown.geometry != window->frameGeometry()) && ++ticksWaited < 100)
            return false;
        ticksWaited = 0;
        offsets.push_back(shown.geometry.center() - FrameOf(Main()).geometry.center());
        SettleWindow(*window);
        SaveScreen(QString("cancel-window-%1").arg(offsets.size()));
        if (offsets.size() == 3) {
            window->findChild<QPushButton*>("2")->click();  // Cancel
            return true;
        }
        // Dragged aside to the main window's corner, then OK, and the main window dragged
        // elsewhere while the command goes on waiting: it is to come back centred.
        window->move(Main().geometry().topLeft());
        window->findChild<QPushButton*>("1")->click();
        AskWindowManagerToMove(Main(), QPoint(60, 40) * static_cast<int>(offsets.size()));
        return false;
    });
    ASSERT_EQ(offsets.size(), 3u);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        EXPECT_LE(offsets[k].manhattanLength(), 4)
            << "showing " << k + 1 << ": " << offsets[k].x() << "," << offsets[k].y();
    }
}

// The clock dialog that shows once the probe has answered the walk of the clock choices late
// is centred on the main window where the window manager put it during the wait, while the
// program served no events.
TEST_F(ProbeWaitWithWindowManager, TheClockDialogShowsCentredOnTheMainWindowMovedDuringTheWait) {
    Main().resize(640, 480);
    Main().move(0, 0);
    SettleWindow(Main());
    const QPoint movedTo(300, 200);
    std::optional<QPoint> offset;  // of the dialog's centre from the main window's centre
    ModalAnswers answers;
    answers.Then("jtagClock", [&](QDialog& dialog) {
        SettleWindow(dialog);
        offset = FrameOf(dialog).geometry.center() - FrameOf(Main()).geometry.center();
        SaveScreen("clock-dialog-after-a-move");
        dialog.reject();
    });
    m_sim->Control({{"op", "clearTrace"}});
    // Once the probe holds the walk's first answer, the main window is moved; once the window
    // manager has moved it, the answer goes out.
    std::thread mover([&] {
        nlohmann::json held;
        for (int i = 0; i < 2000 && held.is_null(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const nlohmann::json trace = m_sim->Control({{"op", "trace"}})["trace"];
            for (const auto& record : trace)
                if (held.is_null() && record["event"] == "command")
                    held = record;
        }
        if (held.is_null())
            return;
        AskWindowManagerToMove(Main(), movedTo);
        for (int i = 0; i < 2000 && FrameOf(Main()).geometry.topLeft() != movedTo; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_sim->Control({{"op", "release"}, {"quorId", held["quorId"]}});
    });
    RunUnderFault({{"action", "hold"}}, [] { return true; });
    mover.join();
    EXPECT_EQ(FrameOf(Main()).geometry.topLeft(), movedTo);
    EXPECT_TRUE(answers.AllUsed());
    ASSERT_TRUE(offset.has_value());
    EXPECT_LE(offset->manhattanLength(), 4) << offset->x() << "," << offset->y();
}

// The probe held by another program that is stopped: the command waits for the probe as it
// waits for a late answer, with the cancel window shown centred on the main window; Cancel
// ends the wait, and the command tells no holder.
TEST_F(ProbeWaitWithWindowManager, AProbeHeldByAStoppedProgramShowsTheCancelWindow) {
    const StoppedHolder holder(*m_sim);
    bool shown = false;
    Run([&] {
        QDialog* window = ShownCancelWindow();
        if (!window)
            return false;
        shown = true;
        SettleWindow(*window);
        const QPoint offset =
            FrameOf(*window).geometry.center() - FrameOf(Main()).geometry.center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        SaveScreen("held-by-another-program");
        window->findChild<QPushButton*>("2")->click();  // Cancel
        return true;
    });
    EXPECT_TRUE(shown) << "no cancel window while the probe was held; "
                       << ::testing::PrintToString(m_messages.Texts());
    EXPECT_EQ(Count(HeldByText(holder.Pid()).c_str()), 0) << "the wait ended by the bound";
}

// The probe held by a stopped program: a close request pressed as the command starts to wait
// for the probe, and another a second into the wait, each answered soon by why the window
// stays, before any cancel window shows.
TEST_F(ProbeWaitWithWindowManager, BehindAHeldProbeTheCloseBoxAnswersFromTheStartOfTheWait) {
    using Clock = std::chrono::steady_clock;
    const StoppedHolder holder(*m_sim);
    std::vector<Clock::duration> answeredAfter;
    bool windowBeforeAnswers = false;
    int pressed = 1;
    Clock::time_point pressedAt = Clock::now();
    AskWindowManagerToClose(Main());
    Run([&] {
        QDialog* window = ShownCancelWindow();
        if (InUseMessages() >= pressed) {
            answeredAfter.push_back(Clock::now() - pressedAt);
            windowBeforeAnswers = windowBeforeAnswers || window != nullptr;
            if (pressed == 1)
                SaveScreen("held-close-answered");
            ++pressed;
        }
        if (pressed == 2 && Clock::now() - pressedAt >= std::chrono::seconds(1)) {
            pressedAt = Clock::now();
            AskWindowManagerToClose(Main());
        }
        if (pressed < 3 || !window)
            return false;
        window->findChild<QPushButton*>("2")->click();  // Cancel
        return true;
    });
    ASSERT_EQ(answeredAfter.size(), 2U) << ::testing::PrintToString(m_messages.Texts());
    // Half a second, with slack for a loaded machine; the cancel window comes after 4 s.
    for (const Clock::duration after : answeredAfter)
        EXPECT_LE(after, std::chrono::milliseconds(2000))
            << std::chrono::duration_cast<std::chrono::milliseconds>(after).count() << " ms";
    EXPECT_FALSE(windowBeforeAnswers) << "answered only once the cancel window showed";
    EXPECT_TRUE(Main().isVisible());
}

// The probe held by a stopped program while the cancel watch makes no poll: the close request
// pressed as the command starts to wait is answered while it waits, on the library's word
// that it waits behind a holder; the command ends at its time-out naming the holder.
TEST_F(ProbeWaitWithWindowManager, BehindAHeldProbeTheCloseBoxAnswersWithoutTheWatchsPolls) {
    m_messages.QueueAnswer(MessageAnswer::No);  // keep the probe information
    ASSERT_TRUE(Execute(kCmdDisconnect));
    m_app->ProbeLink().Watch().SetClockForTesting(&m_stalledClock);
    ASSERT_TRUE(Execute(kCmdConnect));
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    Project()->SetModified();  // a close that came too late asks to save: stay
    m_messages.Clear();
    m_messages.QueueAnswer(MessageAnswer::Cancel);
    m_messages.QueueAnswer(MessageAnswer::Cancel);
    const StoppedHolder holder(*m_sim);
    QUOR_SetAnsTimeOutMs(3000);
    ExpectCloseAnsweredDuring([&] { EXPECT_TRUE(Execute(kCmdSetJTAGClock)); },
                              std::chrono::milliseconds(0), "held-close-without-polls");
    QUOR_SetAnsTimeOutMs(0);
    EXPECT_EQ(m_messages.Texts(), (std::vector<std::string>{kInUse, HeldByText(holder.Pid())}));
    EXPECT_TRUE(Main().isVisible());
}

// Connect while a stopped program holds the probe answers the window while it waits and says
// who holds it, not that no probe is there.
TEST_F(ProbeWaitWithWindowManager, ConnectToAProbeHeldByAStoppedProgramNamesTheHolder) {
    m_messages.QueueAnswer(MessageAnswer::No);  // keep the probe information
    ASSERT_TRUE(Execute(kCmdDisconnect));
    ASSERT_FALSE(m_app->ProbeLink().IsConnected());
    const StoppedHolder holder(*m_sim);
    ExpectConnectNamesTheHolder(holder.Pid(), "connect-held");
}

// As above after the link was lost: the lost connection's silence is over once it ended.
TEST_F(ProbeWaitWithWindowManager, ConnectAfterALostLinkToAHeldProbeNamesTheHolder) {
    m_sim->Control({{"op", "closeConnections"}});
    std::uint32_t forced = 0;
    EXPECT_NE(m_app->ProbeLink().GetForcedOutput(&forced), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_app->ProbeLink().IsConnected(); }, 10000));
    ASSERT_EQ(m_messages.Texts(), std::vector<std::string>{LoadString(kIdsProbeLinkLost)});
    const StoppedHolder holder(*m_sim);
    ExpectConnectNamesTheHolder(holder.Pid(), "connect-held-after-lost-link");
}

// As above while the stopped program holds the lock of the probes' shared packet pool, which
// opening the transport for the probe list takes: the probe list's wait answers the window,
// and the holder is named at the end, not "no probe".
TEST_F(ProbeWaitWithWindowManager, ConnectBehindAStoppedHolderOfThePoolsLockAnswersAndNamesIt) {
    m_messages.QueueAnswer(MessageAnswer::No);  // keep the probe information
    ASSERT_TRUE(Execute(kCmdDisconnect));
    ProgramProcess holder(
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quordll_peer",
        std::vector<std::string>{"lockpool", "0"}, ProgramStreams{.input = true, .output = true});
    ASSERT_EQ(holder.NextLine(), "locked");
    StopProcess(holder.Pid());
    ExpectConnectNamesTheHolder(holder.Pid(), "connect-pool-lock-held");
    EXPECT_TRUE(Main().isVisible());
    holder.Kill();
}

}  // namespace
