// One road of real processes on a simulated probe (halyard-sim), every process of it able to be
// killed or stopped at a named step of the protocols they share. The step campaign runs it
// once to learn the steps the road passes, then once for each step and action:
//   KELMORA_ROAD=usb-shared|usb-exclusive|hid-shared|hid-exclusive   the probe and reservation
//   KELMORA_ROAD_STEP_AT=<step>:<n>:kill|stop   given to the road's processes as KELMORA_STEP_AT
//   KELMORA_ROAD_TRACE=<file>                  given to them as KELMORA_STEP_TRACE
// The road: a process killed holding the pool's lock, one killed while its answer is on the
// way, two workers whose commands cross and time out, each connecting and releasing. A
// witness that is never killed runs commands all along. Whatever the step did to the road's
// processes: no answer crossed, no command waited past its bound, a newcomer is served (or,
// behind a stopped holder, refused within its bound), the pool is whole once everybody ended,
// and as many newcomers as the probe has QuorIds hold one at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "probe_interface/tamrik.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Road {
    std::string name;
    const char* kind;
    bool shared;
};

std::optional<Road> RoadNamed(const std::string& name)
{
    for (const Road& road : {Road {"usb-shared", "usb", true}, Road {"usb-exclusive", "usb", false},
                             Road {"hid-shared", "hid", true}, Road {"hid-exclusive", "hid", false}}) {
        if (road.name == name) {
            return road;
        }
    }
    return std::nullopt;
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

constexpr int kQuorIds = 6;
constexpr int kLateSub = 0x77;      // the command of the process killed while it is answered
constexpr int kRoadTimeOutMs = 500;  // the road's workers: answers come later than that
constexpr int kLateMs = 1200;
constexpr int kWitnessTimeOutMs = 1500;
// A command's bound: its waits for what others hold end at its answer time-out, and its
// receive, and that of the exchange of a QuorId whose answer is late, at the answer time-out
// and the cancel's grace each.
constexpr long BoundMs(int timeOutMs) { return 3L * timeOutMs + 500; }
constexpr int kRoadCommands = 6;
// Longer than anything the road's processes do by themselves, stopped holders included.
constexpr auto kLimit = seconds(60);

// What a work peer printed: "ok ANSWERED FAILED LONGEST_MS HOLDER" at its end, or "refused
// RESULT HOLDER" when it could not connect; the holder named, 0 for none.
int HolderNamed(Peer& peer)
{
    const auto lines = peer.Lines();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::istringstream in(*line);
        std::string word, result;
        int holder = 0;
        if (in >> word && (word == "ok" || word == "refused")) {
            if (word == "ok") {
                int answered = 0, failed = 0;
                long longest = 0;
                in >> answered >> failed >> longest >> holder;
            } else {
                in >> result >> holder;
            }
            return holder;
        }
    }
    return 0;
}

std::string Said(Peer& peer)
{
    std::string all;
    for (const std::string& line : peer.Lines()) {
        all += "\n    " + line;
    }
    return all.empty() ? " nothing" : all;
}

class StepRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = Env("KELMORA_ROAD");
        const auto road = RoadNamed(name);
        if (!road) {
            GTEST_SKIP() << "the step campaign runs this program (KELMORA_ROAD names no road)";
        }
        m_road = *road;
        m_stepAt = Env("KELMORA_ROAD_STEP_AT");
        m_stops = m_stepAt.size() > 5 && m_stepAt.substr(m_stepAt.size() - 5) == ":stop";
        if (!m_stepAt.empty()) {
            m_roadEnv.push_back("KELMORA_STEP_AT=" + m_stepAt);
        }
        if (const std::string trace = Env("KELMORA_ROAD_TRACE"); !trace.empty()) {
            m_roadEnv.push_back("KELMORA_STEP_TRACE=" + trace);
        }
        const std::string config = std::string(R"({"maxQuorIds": )") + std::to_string(kQuorIds) +
                                   R"(, "sharedReservation": )" +
                                   (m_road.shared ? "true" : "false") + "}";
        m_sim = std::make_unique<SimProcess>(
            m_bus.Folder(),
            std::vector<std::string> {"--config", m_config.Write("probe.json", config).string(),
                                      "--serial", "STEPS01", std::string("--") + m_road.kind});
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

    // A process of the road: the step may end or stop it.
    Peer& RoadPeer(const std::vector<std::string>& args)
    {
        m_roadPeers.push_back(std::make_unique<Peer>(args, m_roadEnv));
        return *m_roadPeers.back();
    }

    // Stopped by the step: every thread of it, as a debugger or Ctrl-Z leaves it.
    static bool Halted(Peer& peer)
    {
        const auto stopped = AllThreadsStopped(peer.Pid());
        return peer.Running() && stopped && *stopped;
    }

    // Waits until the peer printed line (true), or ended or was stopped by the step (false).
    bool Reached(Peer& peer, const std::string& line)
    {
        const auto deadline = Clock::now() + kLimit;
        while (Clock::now() < deadline) {
            const std::string next = peer.NextLine(milliseconds(20));
            if (next == line) {
                return true;
            }
            if (next.empty() && (!peer.Running() || Halted(peer))) {
                return false;
            }
        }
        ADD_FAILURE() << "a process of the road neither said \"" << line
                      << "\" nor ended; it said:" << Said(peer);
        return false;
    }

    // Waits until the peer ended or was stopped by the step.
    void Settled(Peer& peer)
    {
        if (!Within(kLimit, [&] { return !peer.Running() || Halted(peer); })) {
            ADD_FAILURE() << "a worker of the road neither ended nor stopped: it waits past "
                             "its bound; it said:"
                          << Said(peer);
        }
    }

    Road m_road;
    std::string m_stepAt;
    bool m_stops = false;
    std::vector<std::string> m_roadEnv;
    TestBus m_bus;
    TempDir m_config;
    std::unique_ptr<SimProcess> m_sim;
    std::vector<std::unique_ptr<Peer>> m_roadPeers;
};

}  // namespace

TEST_F(StepRoadTest, ProcessesEndedOrStoppedAtTheStepMisleadNobodyAndLoseNothing)
{
    quordll::QuorTamrik pool;
    ASSERT_EQ(pool.Attach(), 0);
    // Answers late enough that a worker of the road times out and exchanges its QuorId; the
    // answer of the process killed in its command comes after its end.
    Fault({{"action", "delay"}, {"delayMs", kLateMs}, {"skip", 4}, {"count", 2}});
    Fault({{"action", "delay"}, {"delayMs", 300}, {"sub", kLateSub}});
    Peer witness({"work", "1", "0", std::to_string(kWitnessTimeOutMs),
                  std::to_string(BoundMs(kWitnessTimeOutMs)), "until"});
    ASSERT_EQ(witness.NextLine(seconds(30)), "ready") << Said(witness);

    // Killed holding the pool's lock: the next user takes it over and repairs the pool.
    Peer& squatter = RoadPeer({"lockpool", "0"});
    if (Reached(squatter, "locked")) {
        squatter.Kill();
    }
    // Killed while its answer is on the way: the answer comes for nobody.
    Peer& late = RoadPeer({"hang", std::to_string(kLateSub)});
    if (Reached(late, "sending") &&
        Within(seconds(10), [&] { return SimReceived(kLateSub) || Halted(late); }) &&
        !Halted(late)) {
        late.Kill();
    }
    Peer& a = RoadPeer({"work", "2", std::to_string(kRoadCommands), std::to_string(kRoadTimeOutMs),
                        std::to_string(BoundMs(kRoadTimeOutMs)), "single"});
    Peer& b = RoadPeer({"work", "3", std::to_string(kRoadCommands), std::to_string(kRoadTimeOutMs),
                        std::to_string(BoundMs(kRoadTimeOutMs)), "single"});
    Settled(a);
    Settled(b);

    std::set<pid_t> stopped;
    for (auto& peer : m_roadPeers) {
        if (Halted(*peer)) {
            stopped.insert(peer->Pid());
        }
    }
    std::printf("%zu of the road's %zu processes stopped\n", stopped.size(), m_roadPeers.size());
    EXPECT_TRUE(stopped.empty() || m_stops) << "a process of the road stopped by itself";
    if (!stopped.empty()) {
        // A newcomer behind the stopped: served, or refused within its bound naming one of
        // them; its answers its own.
        Peer newcomer({"work", "9", "3", std::to_string(kWitnessTimeOutMs),
                       std::to_string(BoundMs(kWitnessTimeOutMs)), "single"});
        const int status = newcomer.WaitAtMost(kLimit);
        EXPECT_TRUE(status == 0 || status == 3)
            << "a newcomer behind a stopped process: exit " << status << "; it said:"
            << Said(newcomer);
        const int holder = HolderNamed(newcomer);
        EXPECT_TRUE(holder == 0 || stopped.count(holder) == 1)
            << "the newcomer was told " << holder << " held the probe, not a stopped process";
        for (auto& peer : m_roadPeers) {
            if (stopped.count(peer->Pid()) == 1) {
                peer->Kill();
            }
        }
    }
    // The workers of the road that ended by themselves ended well: exit 3 (could not connect)
    // only behind a stopped process.
    for (Peer* worker : {&a, &b}) {
        if (stopped.count(worker->Pid()) == 1) {
            continue;
        }
        const int status = worker->Wait();
        const bool killedByStep = status == -1 && !m_stepAt.empty() && !m_stops;
        EXPECT_TRUE(status == 0 || killedByStep || (status == 3 && !stopped.empty()))
            << "a worker of the road ended with " << status << " (5: an answer crossed, 7: a "
            << "command past its bound); it said:" << Said(*worker);
    }
    witness.Go();
    EXPECT_EQ(witness.WaitAtMost(kLimit), 0)
        << "the witness (5: an answer crossed, 7: a command past its bound); it said:"
        << Said(witness);
    for (auto& peer : m_roadPeers) {
        peer->Kill();
    }

    // Nobody uses the pool now: the blocks in mailboxes belong to the ended, and every block
    // is free once they are put back.
    pool.ReclaimStranded([](int) { return false; });
    EXPECT_EQ(pool.FreeCount(), quordll::QuorTamrik::kBlocks) << "a block of the pool was lost";
    EXPECT_EQ(pool.SpareFreeCount(), quordll::QuorTamrik::kSpareBlocks)
        << "a spare block of the pool was lost";

    // Every QuorId the probe holds is named by a live owner or comes back: as many newcomers
    // as it has ids hold one at once. A refused one tries again while an id may be held back
    // for an answer that may still come.
    std::vector<std::unique_ptr<Peer>> holders;
    int ready = 0;
    const auto deadline = Clock::now() + seconds(30);
    while (ready < kQuorIds && Clock::now() < deadline) {
        holders.push_back(std::make_unique<Peer>(std::vector<std::string> {"hold", "0"}));
        if (holders.back()->NextLine(seconds(30)) == "ready") {
            ++ready;
        } else {
            holders.back()->Kill();
            std::this_thread::sleep_for(milliseconds(200));
        }
    }
    EXPECT_EQ(ready, kQuorIds) << "a QuorId of the probe is taken by nobody";
    for (auto& holder : holders) {
        if (holder->Running()) {  // the refused ones were killed
            holder->Go();
        }
    }
    // The reservation came back: a newcomer is served.
    Peer last({"echo", "0x19", "20"});
    EXPECT_EQ(last.WaitAtMost(kLimit), 0) << "the last newcomer was not served; it said:"
                                          << Said(last);
}
