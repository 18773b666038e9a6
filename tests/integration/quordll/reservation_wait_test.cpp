// A command of this process waits for the probe's exclusive reservation, which a stopped
// process holds: the caller's callbacks run between the steps of the wait, as they do while an
// answer is awaited, so a program stays responsive and a cancel from a callback ends the wait.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "peer_client.h"
#include "peer_process.h"
#include "probe_interface/quordll.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr int kHeldSub = 0x77;
constexpr int kTicksBeforeCancel = 3;

std::atomic<int> g_ticks {0};

void CountAndCancel()
{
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
    void TearDown() override
    {
        QUOR_EntryCallBackEmptyAns(nullptr);
        QUOR_Close();
    }
    TestBus m_bus;
    TempDir m_config;
};

}  // namespace

TEST_F(ReservationWaitTest, WaitForAReservationAStoppedProcessHoldsTicksAndEndsAtACancel)
{
    SimProcess sim(m_bus.Folder(),
                   {"--config", m_config.Write("probe.json", "{}").string(), "--serial", "WAITS02",
                    "--usb"});
    nlohmann::json fault = {{"op", "fault"}, {"word", 0x5F}, {"action", "delay"},
                            {"delayMs", 2000}, {"sub", kHeldSub}};
    ASSERT_TRUE(sim.Control().Request(fault)["ok"]);
    ASSERT_EQ(ConnectFirstProbe(), 0);
    // The holder sends a command the probe answers late, and is stopped while it waits.
    Peer holder({"hang", std::to_string(kHeldSub)});
    ASSERT_EQ(holder.NextLine(), "sending");
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] {
        for (const auto& record : sim.Control().Trace()) {
            if (record.event == TraceRecord::Command && record.sub == kHeldSub) {
                return true;
            }
        }
        return false;
    }));
    StopProcess(holder.Pid());
    struct Case {
        const char* road;
        bool withCallback;
    };
    for (const Case& c : {Case {"tick callback", true}, Case {"empty answer callback", false}}) {
        SCOPED_TRACE(c.road);
        g_ticks = 0;
        QUOR_EntryCallBackEmptyAns(c.withCallback ? nullptr : &EmptyAnswerCallback);
        ShortCommand command(0x19);
        const int result = c.withCallback ? QUOR_Type1WithCallback(command.words, 22, 22,
                                                                   &TickCallback)
                                          : QUOR_Type1(command.words, 22, 22);
        EXPECT_EQ(result, QUOR_CANCELLED) << "the wait did not end at the cancel";
        EXPECT_GE(g_ticks.load(), kTicksBeforeCancel) << "no callback ran while it waited";
    }
    kill(holder.Pid(), SIGCONT);
    EXPECT_EQ(holder.WaitAtMost(std::chrono::seconds(20)), 0);
}
