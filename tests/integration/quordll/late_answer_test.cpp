// Answers the probe sends after their asker was killed: no later process may take one for
// its own, on either kind of bus probe. halyard-sim and every user of the probe are processes
// of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "peer_process.h"
#include "support/sim/sim_fixture.h"

namespace {

constexpr int kLateSub = 0x0E;
constexpr int kLastSub = 0x3D;

// Far longer than any test: an answer comes when the test releases it.
constexpr int kUntilReleasedMs = 600000;

// The QuorId of the command of that sub-command, once the probe has it (up to a bound).
std::optional<std::uint16_t> QuorIdOnceReceived(SimProcess& sim, int sub) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        for (const TraceRecord& r : sim.Control().Trace()) {
            if (r.event == TraceRecord::Command && r.word == 0x5F &&
                r.sub == static_cast<std::uint32_t>(sub)) {
                return r.quorId;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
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
    // A's answer and C's own are held until C waits for its own.
    for (const int sub : {kLateSub, kLastSub}) {
        auto reply = sim.Control().Request({{"op", "fault"},
                                            {"action", "delay"},
                                            {"word", 0x5F},
                                            {"sub", sub},
                                            {"delayMs", kUntilReleasedMs},
                                            {"count", 1}});
        ASSERT_TRUE(reply["ok"]) << reply.dump();
    }

    Peer a({"hang", std::to_string(kLateSub)});
    ASSERT_EQ(a.NextLine(), "sending");
    const auto lateQuorId = QuorIdOnceReceived(sim, kLateSub);
    ASSERT_TRUE(lateQuorId) << "A's command did not reach the probe";
    a.Kill();
    a.Wait();

    Peer b({"echo", "0x19", "10"});
    EXPECT_EQ(b.WaitAtMost(std::chrono::seconds(30)), 0);
    Peer c({"echo", std::to_string(kLastSub), "1", "wait"});
    ASSERT_EQ(c.NextLine(), "ready");
    c.Go();
    const auto lastQuorId = QuorIdOnceReceived(sim, kLastSub);
    ASSERT_TRUE(lastQuorId) << "C's command did not reach the probe";
    // A's answer goes out first, then C's (at once when both have one QuorId).
    for (const std::uint16_t quorId : {*lateQuorId, *lastQuorId}) {
        auto reply = sim.Control().Request({{"op", "release"}, {"quorId", quorId}});
        ASSERT_TRUE(reply["ok"]) << reply.dump();
    }
    EXPECT_EQ(c.WaitAtMost(std::chrono::seconds(30)), 0) << "C took A's answer (exit 5)";
}

INSTANTIATE_TEST_SUITE_P(BusProbes, QuordllLateAnswerTest, ::testing::Values("--usb", "--hid"),
                         [](const auto& info) { return std::string(info.param + 2); });
