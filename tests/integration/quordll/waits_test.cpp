// Every wait of a user of a shared probe ends, and what it holds is given up when its command
// fails: halyard-sim and every user of the probe are processes of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "probe_interface/tamrik.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr int kHeldSub = 0x77;

class WaitsTest : public ::testing::Test {
protected:
    // The namespace of this program's other cases: the test main removes its objects.
    static void SetUpTestSuite()
    {
        setenv("KELMORA_QUORDLL_NAMESPACE", ("it" + std::to_string(getpid())).c_str(), 1);
    }

    void StartSim(const std::string& config)
    {
        m_sim = std::make_unique<SimProcess>(
            m_bus.Folder(), std::vector<std::string> {"--config",
                                                      m_config.Write("probe.json", config).string(),
                                                      "--serial", "WAITS01", "--usb"});
    }
    void Fault(nlohmann::json fault)
    {
        fault["op"] = "fault";
        fault["word"] = 0x5F;
        const auto reply = m_sim->Control().Request(fault);
        ASSERT_TRUE(reply["ok"]) << reply.dump();
    }
    bool SimReceived(int sub)
    {
        for (const auto& record : m_sim->Control().Trace()) {
            if (record.event == TraceRecord::Command && record.word == 0x5F &&
                record.sub == static_cast<std::uint32_t>(sub)) {
                return true;
            }
        }
        return false;
    }
    TestBus m_bus;
    TempDir m_config;
    std::unique_ptr<SimProcess> m_sim;
};

}  // namespace

// A command whose answer does not come fails with the receive error at its answer time-out,
// also where the probe answers its cancel with nothing, and with the default time-out when the
// caller set none.
TEST_F(WaitsTest, CommandWhoseAnswerNeverComesFailsAtItsTimeOut)
{
    StartSim("{}");
    struct Case {
        const char* action;
        int timeOutMs;
    };
    for (const Case& c : {Case {"never", 500}, Case {"drop", 500}, Case {"never", 0}}) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.timeOutMs));
        Fault({{"action", c.action}, {"sub", kHeldSub}});
        Peer peer({"expire", std::to_string(kHeldSub), std::to_string(c.timeOutMs)});
        EXPECT_EQ(peer.NextLine(std::chrono::seconds(30)), "failed 0x8c01");
        peer.Go();
        EXPECT_EQ(peer.WaitAtMost(std::chrono::seconds(20)), 0);
        m_sim->Control().Request({{"op", "clearFaults"}});
    }
}

// Cancel ends the wait even when the probe answers the cancel with nothing.
TEST_F(WaitsTest, CancelEndsTheWaitWhenTheProbeNeverAnswers)
{
    StartSim("{}");
    Fault({{"action", "never"}, {"sub", kHeldSub}});
    Peer keeper({"keep", std::to_string(kHeldSub)});
    ASSERT_EQ(keeper.NextLine(), "ready");
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return SimReceived(kHeldSub); }));
    keeper.Go();
    EXPECT_EQ(keeper.WaitAtMost(std::chrono::seconds(10)), 0) << "ends with the cancel status";
}

// The reservation of the probe is given up when the command that holds it fails: a process
// that waits for it goes on while the failed one is still connected.
TEST_F(WaitsTest, ReservationOfAFailedCommandIsGivenUpForTheNextProcess)
{
    StartSim("{}");  // an exclusive reservation
    Fault({{"action", "never"}, {"sub", kHeldSub}});
    Peer failing({"expire", std::to_string(kHeldSub), "1500"});
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return SimReceived(kHeldSub); }));
    Peer next({"echo", "0x19", "50"});
    EXPECT_EQ(failing.NextLine(std::chrono::seconds(30)), "failed 0x8c01");
    EXPECT_EQ(next.WaitAtMost(std::chrono::seconds(30)), 0);
    failing.Go();
    EXPECT_EQ(failing.WaitAtMost(std::chrono::seconds(20)), 0);
}

// Eight processes share the reservation, with no kills: every answer reaches its own process,
// however many are on their way at once.
TEST_F(WaitsTest, EightProcessesSharingTheProbeLoseNoAnswer)
{
    StartSim(R"({"sharedReservation": true, "maxQuorIds": 20})");
    quordll::QuorTamrik pool;
    ASSERT_EQ(pool.Attach(), 0);
    std::vector<std::unique_ptr<Peer>> peers;
    const char* subs[] = {"0x19", "0x1C", "0x2B", "0x3D"};
    for (int n = 0; n < 8; ++n) {
        peers.push_back(std::make_unique<Peer>(
            std::vector<std::string> {"echo", subs[n % 4], "3000", "wait"}));
        ASSERT_EQ(peers.back()->NextLine(), "ready");
    }
    for (auto& peer : peers) {
        peer->Go();
    }
    for (std::size_t n = 0; n < peers.size(); ++n) {
        EXPECT_EQ(peers[n]->WaitAtMost(std::chrono::seconds(120)), 0) << "process " << n;
    }
    EXPECT_EQ(pool.FreeCount(), quordll::QuorTamrik::kBlocks);
    EXPECT_EQ(pool.SpareFreeCount(), quordll::QuorTamrik::kSpareBlocks);
}

// With no block free at all, an answer that cannot be handed over is dropped and its process
// learns it at once: it fails, it does not wait.
TEST_F(WaitsTest, ProcessWhoseAnswerWasDroppedFailsInsteadOfWaiting)
{
    StartSim(R"({"sharedReservation": true, "maxQuorIds": 20})");
    Fault({{"action", "delay"}, {"delayMs", 2}, {"count", -1}});
    quordll::QuorTamrik pool;
    ASSERT_EQ(pool.Attach(), 0);
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t block = 0; pool.AllocBlock(&block) == 0;) {
        blocks.push_back(block);
    }
    Peer a({"echo", "0x19", "150", "wait"});
    Peer b({"echo", "0x1C", "150", "wait"});
    ASSERT_EQ(a.NextLine(), "ready");
    ASSERT_EQ(b.NextLine(), "ready");
    a.Go();
    b.Go();
    // Both end (all answered, or 4: a command failed) well within the 10 s answer time-out
    // that a process waiting for its dropped answer would wait out.
    const bool ended = Within(std::chrono::seconds(5), [&] { return !a.Running() && !b.Running(); });
    EXPECT_TRUE(ended) << "a process waited for its dropped answer";
    for (Peer* peer : {&a, &b}) {
        const int status = peer->WaitAtMost(std::chrono::seconds(30));
        EXPECT_TRUE(status == 0 || status == 4) << status;
    }
    for (const std::uint32_t block : blocks) {
        pool.FreeBlock(block);
    }
}
