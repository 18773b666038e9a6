#include "engine/probe/cancel_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "probe_link_fixture.h"

namespace {

using Poll = CancelWatch::Poll;

TEST(CancelWatchDecision, WaitingWithNothingMovingOverFourPolls) {
    const struct {
        const char* name;
        Poll polls[4];
        bool runsLong;
    } cases[] = {
        {"Waiting", {{1, 5, 2}, {1, 5, 2}, {1, 5, 2}, {1, 5, 2}}, true},
        {"FirstPollCountsDifferReplacedByFourth", {{1, 4, 1}, {1, 5, 2}, {1, 5, 2}, {1, 5, 2}}, true},
        {"PacketSentMeanwhile", {{1, 5, 2}, {1, 5, 2}, {1, 6, 2}, {1, 6, 2}}, false},
        {"AnswerReceivedMeanwhile", {{1, 5, 2}, {1, 5, 2}, {1, 5, 2}, {1, 5, 3}}, false},
        {"AttentionIsNotWaiting", {{3, 5, 2}, {1, 5, 2}, {1, 5, 2}, {1, 5, 2}}, false},
        {"Idle", {{0, 5, 2}, {1, 5, 2}, {1, 5, 2}, {1, 5, 2}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CancelWatch::RunsLong(c.polls), c.runsLong);
    }
    EXPECT_EQ(CancelWatch::CommandText(0x83, true), "[#83:S]");
    EXPECT_EQ(CancelWatch::CommandText(0x5F, false), "[#5F:R]");
}

// A window that records what it was asked to do; the next press is the one the test set.
class RecordingWindow : public ICancelWindow {
public:
    void Show(const std::string& text) override {
        shown.push_back(text);
        if (onShow) onShow();
    }
    void SetElapsed(const std::string& text) override { elapsed = text; }
    Press Serve() override { return press.exchange(Press::None); }
    void Close(int result) override { closed.push_back(result); }
    std::vector<std::string> shown;
    std::string elapsed;
    std::vector<int> closed;
    std::atomic<Press> press{Press::None};
    std::function<void()> onShow;
};

class CancelWatchTest : public ProbeLinkTest {
protected:
    // Connected, with the window, to a library whose program version query (0x83) never
    // answers until cancelled and whose receive state stays "waiting" (state 1), or stays
    // "no receive" (state 0) while the command waits for what another process holds.
    void ConnectWithHeldVersionQuery(int state = 1) {
        CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
        ASSERT_EQ(link->Connect(params), 0);
        link->SetCancelWindow(&window);
        fake.stats = {{state, 40, 12}};
        fake.statIndex = 0;
        fake.On(0x83,
                [&](const FakeQuordll::Call&, std::uint8_t*) { return ServeUntilCancelled(); });
    }
    // The library's wait of a command that never answers: it pumps MessageLoop until the
    // window cancels it (a bound keeps a fault from hanging the test).
    int ServeUntilCancelled() {
        for (int i = 0; i < 400000 && fake.cancels == 0; ++i) {
            MessageLoop();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return fake.cancels > 0 ? 0xFFFD : 0;
    }

    RecordingWindow window;
};

TEST_F(CancelWatchTest, HangingCommandGetsTheWindowAfterFourSecondsOfPolls) {
    ConnectWithHeldVersionQuery();
    std::atomic<long long> decidedAt{-1};
    link->Watch().SetDecisionHook([&](std::time_t) { decidedAt = watchClock.elapsedMs.load(); });
    window.onShow = [&] {
        std::uint32_t forced = 5;
        EXPECT_EQ(link->GetForcedOutput(&forced), 53) << "a second command fails at once";
        window.press = ICancelWindow::Press::Cancel;
    };
    EXPECT_EQ(link->GetEcpVersion(nullptr), 0x4FFE) << "the cancelled command's code";
    EXPECT_GE(decidedAt.load(), 4000) << "four polls of a waiting library, a second each";
    EXPECT_EQ(window.shown, std::vector<std::string>{"[#83:S]"});
    EXPECT_EQ(window.closed, std::vector<int>{3});
    EXPECT_EQ(fake.cancels, 1);
}

// OK only takes the window away: while the command still waits, the watch offers it again,
// so Cancel stays in reach.
TEST_F(CancelWatchTest, OkEndsTheWindowAndTheWatchOffersItAgain) {
    ConnectWithHeldVersionQuery();
    window.onShow = [&] {
        window.press = window.shown.size() == 1 ? ICancelWindow::Press::Ok
                                                : ICancelWindow::Press::Cancel;
    };
    EXPECT_EQ(link->GetEcpVersion(nullptr), 0x4FFE);
    EXPECT_EQ(window.shown, (std::vector<std::string>{"[#83:S]", "[#83:S]"}));
    EXPECT_EQ(window.closed, (std::vector<int>{1, 3}));
    EXPECT_EQ(fake.cancels, 1);
}

// The library reports no receive while its command waits for the probe's reservation that a
// stopped program holds, but pumps MessageLoop meanwhile: the command gets its window, and
// Cancel ends the wait.
TEST_F(CancelWatchTest, CommandWaitingForWhatAnotherProcessHoldsGetsTheWindow) {
    ConnectWithHeldVersionQuery(0);
    window.onShow = [&] { window.press = ICancelWindow::Press::Cancel; };
    EXPECT_EQ(link->GetEcpVersion(nullptr), 0x4FFE);
    EXPECT_EQ(window.shown, std::vector<std::string>{"[#83:S]"});
    EXPECT_EQ(window.closed, std::vector<int>{3});
    EXPECT_EQ(fake.cancels, 1);
}

TEST_F(CancelWatchTest, CommandAnsweredQuicklyNeverShowsTheWindow) {
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    link->SetCancelWindow(&window);
    // Waiting, but an answer arrives between the polls.
    fake.stats = {{1, 40, 12}, {1, 40, 13}, {1, 41, 14}, {1, 42, 15}, {0, 42, 16}};
    fake.statIndex = 0;
    std::atomic<int> decisions{0};
    link->Watch().SetDecisionHook([&](std::time_t) { ++decisions; });
    const long long start = watchClock.elapsedMs.load();
    while (watchClock.elapsedMs.load() < start + 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(decisions.load(), 0);
    MessageLoop();
    EXPECT_TRUE(window.shown.empty());
}

TEST_F(CancelWatchTest, WindowOfAnotherProgramSuppressesThisOne) {
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    link->SetCancelWindow(&window);
    sync.windowMutexHeldElsewhere = true;
    fake.stats = {{1, 40, 12}};
    fake.statIndex = 0;
    std::atomic<int> decisions{0};
    link->Watch().SetDecisionHook([&](std::time_t) { ++decisions; });
    while (decisions.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 20; ++i) {
        MessageLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(window.shown.empty());
}

TEST_F(CancelWatchTest, MessageLoopPumpsOnlyWhileTheSemaphoreIsHeldElsewhere) {
    int pumped = 0;
    CancelWatch::SetMessagePump([&] { ++pumped; });
    MessageLoop();
    EXPECT_EQ(pumped, 0);
    sync.heldElsewhere = true;
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    MessageLoop();
    EXPECT_EQ(pumped, 1);
    CancelWatch::SetMessagePump({});
}

// The library's word that its callback comes from a wait behind a hold: the pump runs for
// that call alone, with no connection and so no watch (the probe list's wait before Connect).
TEST_F(CancelWatchTest, MessageLoopPumpsOnTheLibrarysWordOfAHeldWait) {
    int pumped = 0;
    CancelWatch::SetMessagePump([&] { ++pumped; });
    NoteLibraryHeldWait(true);
    EXPECT_TRUE(ProbeWaitsForHolder());
    MessageLoop();
    NoteLibraryHeldWait(false);
    EXPECT_FALSE(ProbeWaitsForHolder());
    MessageLoop();
    EXPECT_EQ(pumped, 1);
    CancelWatch::SetMessagePump({});
}

TEST_F(CancelWatchTest, ReconnectLeavesOneWatchThread) {
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(link->Connect(params), 0);
        EXPECT_EQ(QUORCancelThreadFlg, 1);
        link->Disconnect();
        EXPECT_FALSE(link->Watch().IsRunning()) << "Disconnect ends and joins the watch";
        EXPECT_EQ(QUORCancelThreadFlg, 0);
    }
}

}  // namespace
