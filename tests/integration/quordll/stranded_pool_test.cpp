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
// Far longer than any test: a late answer comes when the test releases it.
constexpr int kUntilReleasedMs = 600000;

// The QuorId of the short command sub the probe received, 0 while none came.
std::uint16_t QuorIdReceived(SimProcess& sim, int sub)
{
    for (const auto& record : sim.Control().Trace()) {
        if (record.event == TraceRecord::Command && record.word == 0x5F &&
            record.sub == static_cast<std::uint32_t>(sub)) {
            return record.quorId;
        }
    }
    return 0;
}

}  // namespace

// Each victim is killed while its answer is delayed, and the answer comes after; the keeper,
// polling the one in-pipe, reads it and posts it to the victim's mailbox. With more victims
// than the pool has blocks, the workers' answers that cross between processes still need a
// block each.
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
         {nlohmann::json {{"action", "delay"}, {"sub", kLateSub}, {"delayMs", kUntilReleasedMs},
                          {"count", -1}},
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
        sim.Control().Request({{"op", "clearTrace"}});
        Peer victim({"hang", std::to_string(kLateSub)});
        ASSERT_EQ(victim.NextLine(), "sending");
        std::uint16_t quorId = 0;
        ASSERT_TRUE(Within(std::chrono::seconds(10),
                           [&] { return (quorId = QuorIdReceived(sim, kLateSub)) != 0; }));
        victim.Kill();
        ASSERT_NE(victim.Wait(), 0) << "the victim was killed waiting for its answer";
        const std::uint32_t posted = pool.PostCount();
        auto released = sim.Control().Request({{"op", "release"}, {"quorId", quorId}});
        ASSERT_EQ(released["released"], 1) << released.dump();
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
