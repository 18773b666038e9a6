// A QuorId goes back to the probe at most once per acquire: a process that ends after its
// give-back went out leaves nothing that makes a later user give the id back again, while
// another process may have got it from the probe and not yet recorded it. The order is fixed
// by stopping processes at named steps; the one that gives back is killed there.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/ipc/step_point.h"
#include "peer_process.h"
#include "support/shm_namespace.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

struct Bus {
    const char* name;
    const char* kind;
    const char* serial;
};

class GiveBackOnceTest : public ::testing::TestWithParam<Bus> {
protected:
    void SetUp() override
    {
        if (!kStepPointsBuilt) {
            GTEST_SKIP() << "the steps are built into debug builds only";
        }
        setenv("KELMORA_QUORDLL_NAMESPACE", m_namespace.c_str(), 1);
        // Shared: nothing but the library orders one process's acquire against another's
        // give-back.
        const auto config = m_config.Write("probe.json", R"({"sharedReservation": true})");
        m_sim = std::make_unique<SimProcess>(
            m_bus.Folder(), std::vector<std::string> {"--config", config.string(), "--serial",
                                                      GetParam().serial,
                                                      std::string("--") + GetParam().kind});
    }
    void TearDown() override
    {
        m_peers.clear();
        m_sim.reset();
        TestShmNamespace::RemoveObjectsOf(m_namespace);
    }

    // A process that holds a QuorId; stepAt stops or kills it at a step.
    Peer& Start(const std::string& stepAt = {})
    {
        std::vector<std::string> env;
        if (!stepAt.empty()) {
            env.push_back("KELMORA_STEP_AT=" + stepAt);
        }
        m_peers.push_back(std::make_unique<Peer>(std::vector<std::string> {"quorid", "0"}, env));
        return *m_peers.back();
    }
    // Its QuorId, once it told it.
    static int IdOf(Peer& peer)
    {
        const std::string line = peer.NextLine(std::chrono::seconds(30));
        return line.rfind("id ", 0) == 0 ? std::stoi(line.substr(3)) : -1;
    }
    static void KillAndReap(Peer& peer)
    {
        peer.Kill();
        peer.Wait();
    }
    // The ender, stopped once its give-back went out, ends while A has an id from the probe
    // that it has not recorded; two users come, then A goes on: each holds an id of its own.
    void ExpectOneLiveUserPerIdAfterTheEnd(Peer& ender)
    {
        ASSERT_TRUE(Within(std::chrono::seconds(30),
                           [&] { return AllThreadsStopped(ender.Pid()).value_or(false); }));
        Peer& a = Start("quorid.acquired:1:stop");
        ASSERT_TRUE(Within(std::chrono::seconds(30),
                           [&] { return AllThreadsStopped(a.Pid()).value_or(false); }));
        KillAndReap(ender);
        const std::set<int> others {IdOf(Start()), IdOf(Start())};
        EXPECT_EQ(others.size(), 2u);
        kill(a.Pid(), SIGCONT);
        const int idOfA = IdOf(a);
        ASSERT_GT(idOfA, 0);
        EXPECT_EQ(others.count(idOfA), 0u) << "A's id " << idOfA << " went to another user";
    }

    const std::string m_namespace =
        "gb" + std::to_string(getpid()) + "_" + std::to_string(++s_cases);
    static inline int s_cases = 0;
    TestBus m_bus;
    TempDir m_config;
    std::unique_ptr<SimProcess> m_sim;
    std::vector<std::unique_ptr<Peer>> m_peers;
};

}  // namespace

// The ender gives its own id back (QUOR_DelQuorId).
TEST_P(GiveBackOnceTest, IdDeletedByAProcessThatEndsGoesBackOnce)
{
    Peer& ender = Start("quorid.deleted:1:stop");
    ASSERT_GT(IdOf(ender), 0);
    ender.WriteLine("del");
    ExpectOneLiveUserPerIdAfterTheEnd(ender);
}

// The ender gives back the id of an owner killed before it.
TEST_P(GiveBackOnceTest, AbandonedIdGivenBackByAProcessThatEndsGoesBackOnce)
{
    Peer& owner = Start();
    ASSERT_GT(IdOf(owner), 0);
    KillAndReap(owner);
    ExpectOneLiveUserPerIdAfterTheEnd(Start("quorid.given-back:1:stop"));
}

INSTANTIATE_TEST_SUITE_P(Buses, GiveBackOnceTest,
                         ::testing::Values(Bus {"Usb", "usb", "ONCEU1"},
                                           Bus {"Hid", "hid", "ONCEH1"}),
                         [](const auto& info) { return info.param.name; });
