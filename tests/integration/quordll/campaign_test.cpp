// Users of one probe killed at random moments, as crashing programs are, and stopped for longer
// than their answer time-out, as a debugger or Ctrl-Z stops them (some holding the pool's lock
// or the probe's reservation), then continued or killed, while others go on: halyard-sim and
// every worker are processes of their own. Every command of a worker that runs gets its own
// answer or fails within its bound, no worker waits past it, nothing is crossed after a stop,
// and the pool comes back. The seed of a run is in every failure's trace;
// KELMORA_CAMPAIGN_SEED runs one again.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "probe_interface/tamrik.h"
#include "support/shm_namespace.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kWorkers = 6;
// A worker now and then stops itself at the n-th time it holds the pool's lock (a debug build's
// step), as one stopped there by a debugger: the stops land on the lock, not near it.
constexpr const char* kPoolLocked = "pool.locked";
constexpr int kLockStopOneIn = 4;

// Commands per worker, then a new worker takes its place: as many as keep a few workers
// starting a second (an instance id is kept from others a while after its process ended).
// With an exclusive reservation the six take turns, so fewer: on a machine loaded far past
// its cores some worker still gets through its commands within the run.
constexpr int kCommandsShared = 5000;
constexpr int kCommandsExclusive = 200;
constexpr int kTimeOutMs = 1500;  // the workers' answer time-out
// How long one command of a worker may take: its waits for what others hold end at its answer
// time-out, and its receive, and that of the exchange of a QuorId whose answer is late, at the
// answer time-out and the cancel's grace each.
constexpr int kCommandMs = 3 * kTimeOutMs + 500;
constexpr auto kRun = seconds(30);
// A victim is stopped for longer than the answer time-out.
constexpr int kStopMs = kTimeOutMs + 200;
// A worker that lives this long hangs: its commands together take a few seconds, some more
// on a busy machine.
constexpr auto kLife = seconds(90);

struct Bus {
    const char* name;
    const char* kind;
    bool shared;
    const char* serial;  // a probe of its own for each case
};

struct Worker {
    std::unique_ptr<Peer> peer;
    Clock::time_point started;
    int index = 0;
    bool stopped = false;  // it was stopped: its own commands may have taken longer
    bool armed = false;    // it stops itself holding the pool's lock
    bool holdsLock = false;  // stopped so, until continued or killed
    Clock::time_point continueAt;
};

// A process that takes the pool's lock and is stopped holding it.
struct Squatter {
    std::unique_ptr<Peer> peer;
    Clock::time_point continueAt;
};

// A victim killed and left unreaped for a while, as a parent that is slow to wait leaves it.
struct Zombie {
    std::unique_ptr<Peer> peer;
    Clock::time_point reapAt;
};

class CampaignTest : public ::testing::TestWithParam<Bus> {
protected:
    // Each case is a machine of its own: the library's areas of a case are gone after it.
    void SetUp() override
    {
        setenv("KELMORA_QUORDLL_NAMESPACE", m_namespace.c_str(), 1);
    }
    void TearDown() override { TestShmNamespace::RemoveObjectsOf(m_namespace); }

    void StartSim()
    {
        const std::string config = std::string(R"({"maxQuorIds": 20, "sharedReservation": )") +
                                   (GetParam().shared ? "true" : "false") + "}";
        m_sim.reset();
        m_sim = std::make_unique<SimProcess>(
            m_bus.Folder(),
            std::vector<std::string> {"--config", m_config.Write("probe.json", config).string(),
                                      "--serial", GetParam().serial,
                                      std::string("--") + GetParam().kind});
    }

    static int Commands() { return GetParam().shared ? kCommandsShared : kCommandsExclusive; }

    void StartWorker(Worker& worker)
    {
        worker.index = m_nextIndex++;
        worker.started = Clock::now();
        worker.armed = m_rng() % kLockStopOneIn == 0;
        worker.stopped = false;
        worker.holdsLock = false;
        worker.continueAt = {};
        std::vector<std::string> env {"KELMORA_STEP_TRACE=" + (m_config.Path() / "steps").string()};
        if (worker.armed) {
            env.push_back(std::string("KELMORA_STEP_AT=") + kPoolLocked + ":" +
                          std::to_string(1 + m_rng() % 200) + ":stop");
        }
        worker.peer = std::make_unique<Peer>(
            std::vector<std::string> {"work", std::to_string(worker.index),
                                      std::to_string(Commands()), std::to_string(kTimeOutMs),
                                      std::to_string(kCommandMs)},
            env, true);
    }

    void Hung(Worker& worker)
    {
        const auto lines = worker.peer->Lines();
        ADD_FAILURE() << "worker " << worker.index << " still waits after " << kLife.count()
                      << " s; it said last: " << (lines.empty() ? "nothing" : lines.back());
        worker.peer->Kill();
    }

    // A worker that ended by itself must have ended well; one that runs too long hangs.
    void Check(Worker& worker)
    {
        // Stopped while no stop of the campaign's own is on: it stopped itself at the lock.
        if (worker.armed && worker.continueAt == Clock::time_point {} && worker.peer->Running()) {
            const auto halted = AllThreadsStopped(worker.peer->Pid());
            if (halted && *halted) {
                worker.armed = false;
                worker.stopped = true;
                worker.holdsLock = true;
                worker.continueAt = Clock::now() + milliseconds(kStopMs + m_rng() % 1500);
                ++m_lockStops;
            }
        }
        if (worker.peer->Running()) {
            if (Clock::now() - worker.started > kLife) {
                Hung(worker);
                StartWorker(worker);
            }
            return;
        }
        Ended(worker);
        StartWorker(worker);
    }

    // Exit 7 (a command past its bound) is the stopped one's own: its clock ran on. A worker
    // that failed is told with the signal that ended it and what it wrote last.
    void Ended(Worker& worker)
    {
        const int status = worker.peer->Wait();
        const auto lines = worker.peer->Lines();
        if (!(worker.stopped && status == 7)) {
            std::string last;
            for (std::size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i) {
                last += "\n    " + lines[i];
            }
            const int signal = worker.peer->EndSignal();
            EXPECT_EQ(status, 0) << "worker " << worker.index << " (pid " << worker.peer->Pid()
                                 << ") "
                                 << (signal != 0 ? "ended by signal " + std::to_string(signal) +
                                                       " (" + strsignal(signal) + ")"
                                                 : "exited " + std::to_string(status))
                                 << "; it wrote last:" << (last.empty() ? " nothing" : last);
        }
        if (status == 0 && !lines.empty()) {
            m_summaries.push_back(lines.back());
        }
        worker.stopped = false;
    }

    void Stop(Worker& worker)
    {
        if (worker.stopped || !worker.peer->Running()) {
            return;
        }
        worker.peer->Signal(SIGSTOP);
        worker.stopped = true;
        worker.continueAt = Clock::now() + milliseconds(kStopMs + m_rng() % 1500);
        ++m_stops;
    }

    // A stopped worker whose time is up goes on, or is killed.
    void EndStop(Worker& worker, bool now)
    {
        if (!worker.stopped || worker.continueAt == Clock::time_point {} ||
            (!now && Clock::now() < worker.continueAt)) {
            return;
        }
        worker.continueAt = {};
        worker.holdsLock = false;
        if (!now && m_rng() % 2 == 0) {
            Kill(worker);
            return;
        }
        worker.peer->Signal(SIGCONT);
    }

    // line is "held PID" naming a worker whose threads are all stopped now.
    static bool IsStoppedWorker(const Worker (&workers)[kWorkers], const std::string& line)
    {
        int pid = 0;
        if (std::sscanf(line.c_str(), "held %d", &pid) != 1) {
            return false;
        }
        for (const Worker& worker : workers) {
            if (worker.peer && worker.peer->Pid() == pid) {
                const auto halted = AllThreadsStopped(pid);
                return halted && *halted;
            }
        }
        return false;
    }

    // Not while a worker is stopped holding the pool's lock itself.
    void StartSquatter(const Worker (&workers)[kWorkers])
    {
        if (m_squatter.peer) {
            return;
        }
        for (const Worker& worker : workers) {
            if (worker.holdsLock) {
                return;
            }
        }
        m_squatter.peer = std::make_unique<Peer>(std::vector<std::string> {"lockpool", "0"});
        const std::string line = m_squatter.peer->NextLine();
        if (line != "locked") {
            // A worker stopped at any moment may be inside the pool's lock: the squatter is
            // then refused within the bound, naming it.
            if (!IsStoppedWorker(workers, line)) {
                ADD_FAILURE() << "the squatter did not take the pool's lock: " << line;
            }
            m_squatter.peer.reset();
            return;
        }
        StopProcess(m_squatter.peer->Pid());
        m_squatter.continueAt = Clock::now() + milliseconds(kStopMs + m_rng() % 1500);
        ++m_squats;
    }

    void EndSquat(bool now)
    {
        if (!m_squatter.peer || (!now && Clock::now() < m_squatter.continueAt)) {
            return;
        }
        if (!now && m_rng() % 2 == 0) {
            m_squatter.peer->Kill();  // a holder killed holding the lock
        } else {
            m_squatter.peer->Signal(SIGCONT);
            m_squatter.peer->Go();
            EXPECT_EQ(m_squatter.peer->WaitAtMost(seconds(10)), 0);
        }
        m_squatter.peer.reset();
    }

    void Kill(Worker& worker)
    {
        worker.stopped = false;
        worker.peer->Signal(SIGKILL);
        m_zombies.push_back({std::move(worker.peer), Clock::now() + milliseconds(m_rng() % 2000)});
        ++m_kills;
        StartWorker(worker);
    }

    void Fault()
    {
        static const char* const kActions[] = {"delay", "delay", "hold", "never", "drop"};
        // Now and then an answer so late that its command has timed out, or its sender died.
        const unsigned delayMs = m_rng() % 4 == 0 ? 1000 + m_rng() % 2000 : 20 + m_rng() % 400;
        nlohmann::json fault {{"op", "fault"},
                              {"word", 0x5F},
                              {"action", kActions[m_rng() % 5]},
                              {"delayMs", delayMs},
                              {"skip", m_rng() % 20},
                              {"count", 1 + m_rng() % 3}};
        const auto reply = m_sim->Control().Request(fault);
        EXPECT_TRUE(reply["ok"]) << reply.dump();
    }

    void ReapZombies(bool all)
    {
        m_zombies.remove_if([&](Zombie& z) {
            if (!all && Clock::now() < z.reapAt) {
                return false;
            }
            z.peer->Wait();
            return true;
        });
    }

    const std::string m_namespace =
        "cp" + std::to_string(getpid()) + "_" + std::to_string(++s_cases);
    static inline int s_cases = 0;
    TestBus m_bus;
    TempDir m_config;
    std::unique_ptr<SimProcess> m_sim;
    std::mt19937 m_rng;
    int m_nextIndex = 1;
    int m_kills = 0;
    int m_stops = 0;
    int m_squats = 0;
    int m_lockStops = 0;
    Squatter m_squatter;
    std::list<Zombie> m_zombies;
    std::vector<std::string> m_summaries;
};

}  // namespace

TEST_P(CampaignTest, KilledUsersNeverHangOrMisleadTheLiveOnes)
{
    unsigned seed = std::random_device {}();
    if (const char* fixed = std::getenv("KELMORA_CAMPAIGN_SEED")) {
        seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 0));
    }
    SCOPED_TRACE("campaign seed " + std::to_string(seed) + " (KELMORA_CAMPAIGN_SEED)");
    m_rng.seed(seed);
    StartSim();
    quordll::QuorTamrik pool;
    ASSERT_EQ(pool.Attach(), 0);

    Worker workers[kWorkers];
    for (Worker& worker : workers) {
        StartWorker(worker);
    }
    const auto start = Clock::now();
    bool restarted = false;
    while (Clock::now() - start < kRun) {
        std::this_thread::sleep_for(milliseconds(20 + m_rng() % 180));
        for (Worker& worker : workers) {
            EndStop(worker, false);
            Check(worker);
        }
        EndSquat(false);
        ReapZombies(false);
        // About one kill every two seconds: the QuorId of each victim is kept from others
        // until an answer to it can no longer come, and the probe has 20. About one stop every
        // two seconds, and now and then the pool's lock held by a stopped process.
        const unsigned roll = m_rng() % 100;
        if (roll < 6) {
            Kill(workers[m_rng() % kWorkers]);
        } else if (roll < 11) {
            Fault();
        } else if (roll < 16) {
            Stop(workers[m_rng() % kWorkers]);
        } else if (roll < 17) {
            StartSquatter(workers);
        }
        if (!restarted && Clock::now() - start > kRun / 2) {
            // The probe goes away and comes back with the same serial.
            restarted = true;
            StartSim();
        }
    }
    m_sim->Control().Request({{"op", "clearFaults"}});
    EndSquat(true);
    for (Worker& worker : workers) {
        EndStop(worker, true);
    }
    // A worker may still stop itself at the pool's lock: it goes on at once, or it would
    // hold up every other one.
    auto waiting = [&] {
        bool any = false;
        for (Worker& worker : workers) {
            if (worker.armed && worker.peer->Running()) {
                const auto halted = AllThreadsStopped(worker.peer->Pid());
                if (halted && *halted) {
                    worker.armed = false;
                    worker.stopped = true;
                    ++m_lockStops;
                    worker.peer->Signal(SIGCONT);
                }
            }
            any = any || (worker.peer->Running() && Clock::now() - worker.started < kLife);
        }
        return any;
    };
    while (waiting()) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    for (Worker& worker : workers) {
        if (worker.peer->Running()) {
            Hung(worker);
            continue;
        }
        Ended(worker);
    }
    ReapZombies(true);
    std::printf("campaign seed %u: %d workers killed, %d stopped, %d stopped holding the pool's "
                "lock, %d pool locks held by a stopped process, %zu through their %d commands\n",
                seed, m_kills, m_stops, m_lockStops, m_squats, m_summaries.size(), Commands());
    EXPECT_GT(m_kills, 0);
    EXPECT_GT(m_stops, 0);
    std::ifstream steps(m_config.Path() / "steps");
    bool lockStep = false;
    for (std::string step; std::getline(steps, step);) {
        lockStep = lockStep || step == kPoolLocked;
    }
    if (lockStep) {
        EXPECT_GT(m_lockStops, 0) << "no worker stopped holding the pool's lock";
    }
    EXPECT_FALSE(m_summaries.empty()) << "no worker got through its commands";

    // Nobody uses the pool now: blocks in mailboxes belong to the killed, and every block is
    // either free or there.
    pool.ReclaimStranded([](int) { return false; });
    EXPECT_EQ(pool.FreeCount(), quordll::QuorTamrik::kBlocks);
    EXPECT_EQ(pool.SpareFreeCount(), quordll::QuorTamrik::kSpareBlocks);
    // The probe serves a newcomer: QuorIds and the reservation came back.
    Peer last({"echo", "0x19", "20"});
    EXPECT_EQ(last.WaitAtMost(seconds(30)), 0);
}

INSTANTIATE_TEST_SUITE_P(Buses, CampaignTest,
                         ::testing::Values(Bus {"UsbExclusive", "usb", false, "CAMPUE1"},
                                           Bus {"UsbShared", "usb", true, "CAMPUS1"},
                                           Bus {"HidExclusive", "hid", false, "CAMPHE1"},
                                           Bus {"HidShared", "hid", true, "CAMPHS1"}),
                         [](const auto& info) { return info.param.name; });
