// Answers the probe sends after their asker was killed: no later process may take one for
// its own, on either kind of bus probe. halyard-sim and every user of the probe are processes
// of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "peer_process.h"
#include "support/sim/sim_fixture.h"

namespace {

constexpr int kLateSub = 0x0E;
constexpr int kLastSub = 0x3D;

// The probe has the command of that sub-command.
bool Received(SimProcess& sim, int sub) {
    const auto trace = sim.Control().Trace();
    return std::any_of(trace.begin(), trace.end(), [&](const TraceRecord& r) {
        return r.event == TraceRecord::Command && r.word == 0x5F &&
               r.sub == static_cast<std::uint32_t>(sub);
    });
}

class QuordllLateAnswerTest : public ::testing::TestWithParam<const char*> {};

}  // namespace

// A is killed while the probe still works on its command; B comes and goes (and gives A's
// QuorId back to the probe); C, alone on the probe and waiting when A's answer comes, must
// get its own answer, not A's.
TEST_P(QuordllLateAnswerTest, AnswerToAKilledProcessReachesNoLaterOne) {
    setenv("KELMORA_QUORDLL_NAMESPACE", ("it" + std::to_string(getpid())).c_str(), 1);
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--serial", "LATE1", GetParam()});
    // C's own command is answered late enough that C still waits when A's answer comes.
    for (const auto& [sub, ms] : {std::pair{kLateSub, 2000}, std::pair{kLastSub, 4000}}) {
        auto reply = sim.Control().Request({{"op", "fault"},
                                            {"action", "delay"},
                                            {"word", 0x5F},
                                            {"sub", sub},
                                            {"delayMs", ms},
                                            {"count", 1}});
        ASSERT_TRUE(reply["ok"]) << reply.dump();
    }

    Peer a({"hang", std::to_string(kLateSub)});
    ASSERT_EQ(a.NextLine(), "sending");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Received(sim, kLateSub)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    a.Kill();
    a.Wait();

    Peer b({"echo", "0x19", "10"});
    EXPECT_EQ(b.WaitAtMost(std::chrono::seconds(30)), 0);
    Peer c({"echo", std::to_string(kLastSub), "1"});
    EXPECT_EQ(c.WaitAtMost(std::chrono::seconds(30)), 0) << "C took A's answer (exit 5)";
}

INSTANTIATE_TEST_SUITE_P(BusProbes, QuordllLateAnswerTest, ::testing::Values("--usb", "--hid"),
                         [](const auto& info) { return std::string(info.param + 2); });
