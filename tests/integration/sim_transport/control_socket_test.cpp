// The simulator's control socket against clients that would take its memory or its places.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "integration/sim_transport/raw_control.h"
#include "sim/probe.h"
#include "sim/server.h"
#include "support/sim/sim_fixture.h"

namespace {

// Requests as long as the simulator takes, nested as deep as they go or as wide as they go,
// from as many clients as it serves at once, round after round: each is refused saying why,
// and the simulator's peak memory grows by a small multiple of the longest request per
// client.
TEST(ControlSocketTest, DeepOrWideRequestsAreRefusedWithTheSimulatorsMemoryStayingSmall) {
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--serial", "S1", "--usb"});
    ASSERT_EQ(sim.Control().Request({{"op", "probes"}})["ok"], true);
    const std::size_t n = control::kMaxRequest;
    std::string objects, wide = "[", members = "{";
    while (objects.size() + 5 <= n) objects += "{\"a\":";
    while (wide.size() + 4 <= n) wide += "0,";
    wide += "0]";
    for (int i = 0; members.size() + 16 <= n; ++i) members += "\"" + std::to_string(i) + "\":0,";
    members += "\"end\":0}";
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } requests[] = {{"arrays", std::string(n, '['), "nests"},
                    {"objects", objects, "nests"},
                    {"a value every two bytes", wide, "values"},
                    {"members", members, "values"}};
    // The fixture's own client holds a place; a refused request leaves its connection open.
    std::vector<std::unique_ptr<RawControl>> clients;
    for (std::size_t i = 0; i + 1 < SimServer::kMaxControlClients; ++i)
        clients.push_back(std::make_unique<RawControl>(sim.ControlPath()));
    const long before = MemoryKb(sim.Pid(), "VmHWM:");
    ASSERT_GT(before, 0);
    for (const auto& r : requests) {
        SCOPED_TRACE(r.name);
        ASSERT_LE(r.text.size(), n);
        for (int round = 0; round < 4; ++round) {
            for (auto& client : clients) {
                ASSERT_TRUE(
                    client->Send(Length(static_cast<std::uint32_t>(r.text.size())) + r.text));
            }
            for (auto& client : clients) {
                const auto reply = client->Reply();
                ASSERT_TRUE(reply.is_object());
                EXPECT_EQ(reply["ok"], false);
                EXPECT_NE(reply.value("error", "").find(r.error), std::string::npos)
                    << reply.dump();
            }
        }
    }
    EXPECT_EQ(sim.Control().Request({{"op", "probes"}})["probes"][0]["serial"], "S1");
    const long grownKb = MemoryKb(sim.Pid(), "VmHWM:") - before;
    EXPECT_LT(grownKb * 1024, static_cast<long>(SimServer::kMaxControlClients * 16 * n))
        << grownKb << " KiB more at the peak";
    EXPECT_EQ(sim.Stop(), 0);
}

// Clients take every place and then send nothing, or one byte at a time of a request that
// would take far longer than the simulator waits for one: a newcomer takes a silent one's
// place at once; behind the slow ones it is turned away at first and served once the
// simulator has closed them, and a slow one is told why.
TEST(ControlSocketTest, IdleOrSlowClientsAreClosedSoANewcomerIsServed) {
    for (const bool trickles : {false, true}) {
        SCOPED_TRACE(trickles ? "one byte at a time" : "silent");
        TestBus bus;
        SimProcess sim(bus.Folder(), {"--serial", "S1", "--usb"});
        const nlohmann::json probes = {{"op", "probes"}};
        // The fixture's own client holds a place; silent, it makes room for a slow one.
        std::vector<std::unique_ptr<RawControl>> occupants;
        for (std::size_t i = trickles ? 0 : 1; i < SimServer::kMaxControlClients; ++i) {
            occupants.push_back(std::make_unique<RawControl>(sim.ControlPath()));
            if (trickles) {
                ASSERT_TRUE(occupants.back()->Send(Length(1000)));
            }
        }
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            while (trickles && !stop) {
                for (auto& o : occupants) o->Send("[");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        {
            RawControl newcomer(sim.ControlPath());
            ASSERT_TRUE(newcomer.SendRequest(probes));
            const auto reply = newcomer.Reply();
            if (trickles)
                EXPECT_EQ(reply.value("error", ""), "too many control connections at once")
                    << reply.dump();
            else
                EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
        }
        // A bound for giving up, far beyond the simulator's own.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        bool served = false;
        while (!served && std::chrono::steady_clock::now() < giveUp) {
            RawControl newcomer(sim.ControlPath());
            served = newcomer.SendRequest(probes) && newcomer.Reply().value("ok", false);
            if (!served)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        EXPECT_TRUE(served);
        stop = true;
        trickle.join();
        for (auto& o : occupants) {
            if (trickles) {
                const auto reply = o->Reply();
                ASSERT_TRUE(reply.is_object());
                EXPECT_NE(reply.value("error", "").find("whole"), std::string::npos)
                    << reply.dump();
            }
            EXPECT_TRUE(o->EndedBySimulator());
        }
        // The fixture's client, closed as idle too, takes a new connection.
        EXPECT_EQ(sim.Control().Request(probes)["ok"], true);
        EXPECT_EQ(sim.Stop(), 0);
    }
}

// As many clients as the simulator serves at once, each holding its connection after its
// request and reconnecting the moment the simulator closed it, hold no newcomer out: each
// newcomer waits its turn and is served.
TEST(ControlSocketTest, ClientsThatReconnectAtOnceKeepNoNewcomerOut) {
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--serial", "S1", "--usb"});
    const nlohmann::json probes = {{"op", "probes"}};
    ASSERT_EQ(sim.Control().Request(probes)["ok"], true);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> busy;
    for (std::size_t i = 0; i < SimServer::kMaxControlClients; ++i) {
        busy.emplace_back([&] {
            while (!stop) {
                RawControl client(sim.ControlPath());
                const nlohmann::json reply =
                    client.SendRequest(probes) ? client.Reply() : nlohmann::json();
                if (reply.is_object() && reply.value("ok", false)) ++rounds;
                client.EndedBySimulator();
            }
        });
    }
    while (rounds < static_cast<int>(SimServer::kMaxControlClients))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int served = 0;
    for (int i = 0; i < 20; ++i) {
        RawControl newcomer(sim.ControlPath());
        const nlohmann::json reply =
            newcomer.SendRequest(probes) ? newcomer.Reply() : nlohmann::json();
        served += reply.is_object() && reply.value("ok", false);
    }
    stop = true;
    EXPECT_EQ(sim.Stop(), 0);  // which ends the clients' connections
    for (auto& t : busy) t.join();
    EXPECT_EQ(served, 20);
    EXPECT_GT(rounds, static_cast<int>(SimServer::kMaxControlClients))
        << "the reconnecting clients were served too";
}

// Fault rules are bounded: one more than the simulator holds is refused saying so, and a
// clear makes room again.
TEST(ControlSocketTest, FaultRulesAreBounded) {
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--serial", "S1", "--usb"});
    const nlohmann::json fault = {{"op", "fault"}, {"action", "delay"}, {"word", 0x5F}};
    for (std::size_t i = 0; i < SimProbe::kMaxFaultRules; ++i)
        ASSERT_EQ(sim.Control().Request(fault)["ok"], true) << i;
    const nlohmann::json refused = sim.Control().Request(fault);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused.value("error", "").find("at most 256 fault rules"), std::string::npos)
        << refused.dump();
    ASSERT_EQ(sim.Control().Request({{"op", "clearFaults"}})["ok"], true);
    EXPECT_EQ(sim.Control().Request(fault)["ok"], true);
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
