// A command of this process waits for the probe's exclusive reservation, which a stopped
// process holds: the caller's callbacks run between the steps of the wait, as they do while an
// answer is awaited, so a program stays responsive and a cancel from a callback ends the wait.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/export.h"
#include "peer_client.h"
#include "peer_process.h"
#include "probe_interface/quordll.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr int kHeldSub = 0x77;
constexpr int kTicksBeforeCancel = 3;

std::atomic<int> g_ticks {0};
// The library's word around its callbacks: 1 while they come from a wait behind a hold.
std::atomic<int> g_heldWord {0};
std::atomic<int> g_ticksTold {0};  // callbacks that ran inside that word

void CountAndCancel()
{
    if (g_heldWord == 1) {
        ++g_ticksTold;
    }
    if (++g_ticks == kTicksBeforeCancel) {
        QUOR_Cancel();
    }
}
int TickCallback(int)
{
    CountAndCancel();
    return 0;
}
void EmptyAnswerCallback()
{
    CountAndCancel();
}

class ReservationWaitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KELMORA_QUORDLL_NAMESPACE", ("it" + std::to_string(getpid())).c_str(), 1);
    }
    void SetUp() override
    {
        m_sim = std::make_unique<SimProcess>(
            m_bus.Folder(), std::vector<std::string> {"--config",
                                                      m_config.Write("probe.json", "{}").string(),
                                                      "--serial", "WAITS02", "--usb"});
        const nlohmann::json fault = {{"op", "fault"}, {"word", 0x5F}, {"action", "delay"},
                                      {"delayMs", 2000}, {"sub", kHeldSub}};
        ASSERT_TRUE(m_sim->Control().Request(fault)["ok"]);
    }
    void TearDown() override
    {
        QUOR_EntryCallBackEmptyAns(nullptr);
        QUOR_Close();
    }
    // A process that holds the exclusive reservation: it sent a command the probe answers
    // late, and was stopped while it waits. Null when it did not get there.
    std::unique_ptr<Peer> StoppedHolder()
    {
        auto holder = std::make_unique<Peer>(std::vector<std::string> {"hang", std::to_string(kHeldSub)});
        if (holder->NextLine() != "sending") {
            return nullptr;
        }
        const bool sent = Within(std::chrono::seconds(10), [&] {
            for (const auto& record : m_sim->Control().Trace()) {
                if (record.event == TraceRecord::Command && record.sub == kHeldSub) {
                    return true;
                }
            }
            return false;
        });
        if (!sent) {
            return nullptr;
        }
        StopProcess(holder->Pid());
        return holder;
    }
    TestBus m_bus;
    TempDir m_config;
    std::unique_ptr<SimProcess> m_sim;
};

}  // namespace

// The sink the library finds by name in the program (exported by this test program alone).
extern "C" KELMORA_API void KelmoraProbeHeldWait(int held)
{
    g_heldWord = held;
}

TEST_F(ReservationWaitTest, WaitForAReservationAStoppedProcessHoldsTicksAndEndsAtACancel)
{
    ASSERT_EQ(ConnectFirstProbe(), 0);
    auto holder = StoppedHolder();
    ASSERT_TRUE(holder);
    struct Case {
        const char* road;
        bool withCallback;
    };
    for (const Case& c : {Case {"tick callback", true}, Case {"empty answer callback", false}}) {
        SCOPED_TRACE(c.road);
        g_ticks = 0;
        g_ticksTold = 0;
        QUOR_EntryCallBackEmptyAns(c.withCallback ? nullptr : &EmptyAnswerCallback);
        ShortCommand command(0x19);
        const int result = c.withCallback ? QUOR_Type1WithCallback(command.words, 22, 22,
                                                                   &TickCallback)
                                          : QUOR_Type1(command.words, 22, 22);
        EXPECT_EQ(result, QUOR_CANCELLED) << "the wait did not end at the cancel";
        EXPECT_GE(g_ticks.load(), kTicksBeforeCancel) << "no callback ran while it waited";
        EXPECT_EQ(g_ticksTold.load(), g_ticks.load()) << "callbacks not told as behind a hold";
        EXPECT_EQ(g_heldWord.load(), 0) << "the word outlived the callbacks";
    }
    kill(holder->Pid(), SIGCONT);
    EXPECT_EQ(holder->WaitAtMost(std::chrono::seconds(20)), 0);
}

// A select behind a stopped holder of the packet pool's lock (which opening the transport
// takes) runs the caller's callbacks between the steps of its wait, told as behind a hold,
// and ends at its bound naming the holder.
TEST_F(ReservationWaitTest, SelectBehindAStoppedHolderOfThePoolsLockTicksAndNamesTheHolder)
{
    ASSERT_EQ(QUOR_Open(-1), 0);
    Peer squatter({"lockpool", "0"});
    ASSERT_EQ(squatter.NextLine(), "locked");
    StopProcess(squatter.Pid());
    g_ticks = 0;
    g_ticksTold = 0;
    QUOR_EntryCallBackEmptyAns(&EmptyAnswerCallback);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QUOR_Sel(QUOR_KIND_USBHID), QUOR_HELD);
    const auto waited = std::chrono::steady_clock::now() - start;
    QUOR_EntryCallBackEmptyAns(nullptr);
    std::uint8_t error[8] = {};
    RCVANS_GetLastErrorAns(sizeof error, error);
    std::uint32_t holder = 0;
    std::memcpy(&holder, error + 2, sizeof holder);
    EXPECT_EQ(holder, static_cast<std::uint32_t>(squatter.Pid()));
    // About one callback each 100 ms of the wait, however long it took.
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() / 100;
    EXPECT_GE(g_ticks.load(), tenths / 2) << "waited " << tenths << " tenths of a second";
    EXPECT_EQ(g_ticksTold.load(), g_ticks.load()) << "callbacks not told as behind a hold";
    kill(squatter.Pid(), SIGCONT);
    squatter.Go();
    EXPECT_EQ(squatter.WaitAtMost(std::chrono::seconds(10)), 0);
}

// Many processes wait at once behind the stopped holder: each is refused at its time-out
// naming the holder, never one of the others that wait.
TEST_F(ReservationWaitTest, EveryWaiterRefusedBehindAStoppedHolderNamesTheHolder)
{
    std::vector<std::unique_ptr<Peer>> waiters;
    for (int n = 0; n < 6; ++n) {
        waiters.push_back(std::make_unique<Peer>(std::vector<std::string> {"once", "0x19", "1500"}));
        ASSERT_EQ(waiters.back()->NextLine(), "ready");
    }
    auto holder = StoppedHolder();
    ASSERT_TRUE(holder);
    for (auto& waiter : waiters) {
        waiter->Go();
    }
    for (auto& waiter : waiters) {
        std::istringstream line(waiter->NextLine(std::chrono::seconds(30)));
        std::string result;
        long ms = 0;
        int named = 0;
        line >> result >> ms >> named;
        EXPECT_EQ(std::strtol(result.c_str(), nullptr, 16), QUOR_HELD) << result;
        EXPECT_EQ(named, holder->Pid()) << "waiter " << waiter->Pid();
        waiter->Go();
    }
    kill(holder->Pid(), SIGCONT);
    EXPECT_EQ(holder->WaitAtMost(std::chrono::seconds(20)), 0);
    for (auto& waiter : waiters) {
        EXPECT_EQ(waiter->WaitAtMost(std::chrono::seconds(20)), 0);
    }
}
