// The shared packet pool when processes on one probe are killed while their answers are on
// the way: halyard-sim and every user of the probe are processes of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "peer_process.h"
#include "probe_interface/tamrik.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr int kLateSub = 0x77;
constexpr int kKeeperSub = 0x18;

bool SimReceived(SimProcess& sim, int sub)
{
    for (const auto& record : sim.Control().Trace()) {
        if (record.event == TraceRecord::Command && record.word == 0x5F &&
            record.sub == static_cast<std::uint32_t>(sub)) {
            return true;
        }
    }
    return false;
}

template <class F> bool Within(std::chrono::seconds limit, F&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

// Each victim is killed while its answer is delayed; the keeper, polling the one in-pipe,
// reads that answer and posts it to the victim's mailbox. With more victims than the pool
// has blocks, the workers' answers that cross between processes still need a block each.
TEST(QuordllStrandedPoolTest, AnswersOfKilledProcessesNeverStrandThePool)
{
    // The namespace of this program's other cases: the test main removes its objects.
    setenv("KELMORA_QUORDLL_NAMESPACE", ("it" + std::to_string(getpid())).c_str(), 1);
    TestBus bus;
    TempDir config;
    SimProcess sim(bus.Folder(),
                   {"--config",
                    config.Write("probe.json", R"({"sharedReservation": true, "maxQuorIds": 20})")
                        .string(),
                    "--serial", "STRAND1", "--usb"});
    // The keeper's command is held until it cancels it, so the keeper reads the in-pipe all
    // along and no answer of its own is ever lost with a killed reader.
    for (const nlohmann::json& fault :
         {nlohmann::json {{"action", "delay"}, {"sub", kLateSub}, {"delayMs", 400}, {"count", -1}},
          nlohmann::json {{"action", "hold"}, {"sub", kKeeperSub}}}) {
        nlohmann::json request = fault;
        request["op"] = "fault";
        request["word"] = 0x5F;
        auto reply = sim.Control().Request(request);
        ASSERT_TRUE(reply["ok"]) << reply.dump();
    }
    quordll::QuorTamrik pool;
    ASSERT_EQ(pool.Attach(), 0);

    Peer keeper({"keep", std::to_string(kKeeperSub)});
    ASSERT_EQ(keeper.NextLine(), "ready");
    for (int stranded = 0; stranded < quordll::QuorTamrik::kBlocks + 1; ++stranded) {
        SCOPED_TRACE(stranded);
        int killed = 0;
        std::uint32_t posted = 0;
        // A victim that got its answer before the kill (a busy machine) ended by itself.
        for (int tries = 0; killed == 0; ++tries) {
            ASSERT_LT(tries, 10);
            sim.Control().Request({{"op", "clearTrace"}});
            Peer victim({"hang", std::to_string(kLateSub)});
            ASSERT_EQ(victim.NextLine(), "sending");
            ASSERT_TRUE(
                Within(std::chrono::seconds(10), [&] { return SimReceived(sim, kLateSub); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + 25 * stranded));
            posted = pool.PostCount();
            victim.Kill();
            killed = victim.Wait() != 0;
        }
        // Only the keeper reads now: the next post is the victim's late answer.
        ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return pool.PostCount() > posted; }))
            << "the late answer is handed to the killed process's mailbox";
    }

    Peer a({"echo", "0x19", "3000", "wait"});
    Peer b({"echo", "0x2B", "3000", "wait"});
    ASSERT_EQ(a.NextLine(), "ready");
    ASSERT_EQ(b.NextLine(), "ready");
    a.Go();
    b.Go();
    EXPECT_EQ(a.WaitAtMost(std::chrono::seconds(60)), 0);
    EXPECT_EQ(b.WaitAtMost(std::chrono::seconds(60)), 0);
    keeper.Go();
    EXPECT_EQ(keeper.WaitAtMost(std::chrono::seconds(20)), 0);
}
