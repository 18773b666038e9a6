// QuorIds recorded for processes that ended while an earlier run of the probe served them: a
// restarted probe (the same serial) has none of them taken. halyard-sim and every user of the
// probe are processes of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr int kHeldSub = 0x18;

// Several programs at a time share the probe.
std::unique_ptr<SimProcess> StartProbe(const TestBus& bus, const std::filesystem::path& config)
{
    return std::make_unique<SimProcess>(
        bus.Folder(),
        std::vector<std::string> {"--config", config.string(), "--serial", "RESTART1", "--usb"});
}

// The short commands sub that the probe received.
std::vector<TraceRecord> Received(SimProcess& sim, int sub)
{
    std::vector<TraceRecord> received;
    for (const TraceRecord& r : sim.Control().Trace()) {
        if (r.event == TraceRecord::Command && r.word == 0x5F &&
            r.sub == static_cast<std::uint32_t>(sub)) {
            received.push_back(r);
        }
    }
    return received;
}

}  // namespace

// A program ends holding its QuorId; the probe restarts. The next program's fresh id is the
// number the record names, which it must keep; a second program then gets an id of its own
// and, when it ends, leaves the first program's command running.
TEST(QuordllProbeRestartTest, RecordsOfTheEarlierRunAreNotGivenBack)
{
    setenv("KELMORA_QUORDLL_NAMESPACE", ("it" + std::to_string(getpid())).c_str(), 1);
    TestBus bus;
    TempDir dir;
    const auto config = dir.Write("probe.json", R"({"sharedReservation": true})");
    auto sim = StartProbe(bus, config);
    Peer leaver({"leave", "0x19"});
    ASSERT_EQ(leaver.WaitAtMost(std::chrono::seconds(30)), 0);
    sim.reset();
    sim = StartProbe(bus, config);
    auto reply = sim->Control().Request(
        {{"op", "fault"}, {"action", "hold"}, {"word", 0x5F}, {"sub", kHeldSub}});
    ASSERT_TRUE(reply["ok"]) << reply.dump();

    Peer keeper({"keep", std::to_string(kHeldSub)});
    ASSERT_EQ(keeper.NextLine(), "ready");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Received(*sim, kHeldSub).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Peer second({"echo", "0x3D", "3"});
    EXPECT_EQ(second.WaitAtMost(std::chrono::seconds(30)), 0);
    const std::uint16_t keeperId = Received(*sim, kHeldSub).at(0).quorId;
    const std::vector<TraceRecord> seconds = Received(*sim, 0x3D);
    ASSERT_EQ(seconds.size(), 3u) << "the probe received the second program's commands";
    for (const TraceRecord& r : seconds) {
        EXPECT_NE(r.quorId, keeperId) << "the second program was given the keeper's QuorId";
    }
    keeper.Go();
    EXPECT_EQ(keeper.WaitAtMost(std::chrono::seconds(30)), 0)
        << "the keeper's held command was lost with the second program's id";
}
