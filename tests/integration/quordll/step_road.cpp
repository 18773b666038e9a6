// One road of real processes on a simulated probe (halyard-sim), every process of it able to be
// killed or stopped at a named step of the protocols they share. The step campaign runs it
// once for each step and action:
//   KELMORA_ROAD=usb-shared|usb-exclusive|hid-shared|hid-exclusive   the probe and reservation
//   KELMORA_ROAD_STEP_AT=<step>:<n>:kill|stop   given to the road's processes as KELMORA_STEP_AT
//   KELMORA_ROAD_TRACE=<file>   the steps the road's processes passed; those of the others (the
//                               witness, the newcomers) go to <file>.others
// The road: an acquire killed between its answer and its record, a process killed holding the
// pool's lock and one killed while its answer is on the way, two workers whose commands time
// out (one exchanges its QuorId, one connects again), on an exclusive probe two waiters for
// the reservation killed behind its holder, and an acquire once the killed acquire's answer
// can no longer come, which gives back the id nobody names. A witness that is never killed runs
// commands all along (it waits where one of the road's must be the next user). Whatever the
// step did to the road's processes: no answer or cancel crossed, no command waited past its
// bound, a newcomer is served (or, behind a stopped process, refused within its bound), the
// newcomers that take every id left while the stopped are stopped share none with them once
// they go on, the pool is whole once everybody ended, and as many newcomers as the probe has
// QuorIds hold one at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "probe_interface/handle.h"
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
constexpr int kKeptSub = 0x78;      // held by the probe: its sender holds the reservation
constexpr int kRoadTimeOutMs = 500;  // the road's workers: answers come later than that
constexpr int kLateMs = 1200;
constexpr int kWitnessTimeOutMs = 1500;
// A command's bound: its waits for what others hold end at its answer time-out, and its
// receive, and that of the exchange of a QuorId whose answer is late, at the answer time-out
// and the cancel's grace each.
constexpr long BoundMs(int timeOutMs) { return 3L * timeOutMs + 500; }
constexpr int kRoadCommands = 30;  // enough that the two workers read each other's answers
constexpr int kUnused = quordll::kMaxInstances;  // an instance id that no process of the road takes
constexpr int kRenewing = 2;      // the worker that exchanges its QuorId after a time-out
constexpr int kReconnecting = 3;  // the one that connects again
// The sub-command of a worker's command (quordll_peer work).
constexpr int WorkSub(int worker, int command) { return 0x40000000 | worker << 20 | command; }
// Longer than anything the road's processes do by themselves, stopped holders included.
constexpr auto kLimit = seconds(60);
// A newcomer that got no id by then was refused: its retry after running out has looked.
constexpr auto kHolderWait = seconds(4);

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

// The QuorId a peer last said it holds ("id ID", "ready ID", "sending ID"); none when it said
// none, that it is done ("ok ...": a worker gives its id back next; "worker N command M: ...":
// it ends on what it tells, perhaps after an exchange of its id it did not say) or that a
// connect of its failed ("connect N: RESULT", "refused ...": it gave its id back before).
std::optional<int> IdSaid(Peer& peer)
{
    const auto lines = peer.Lines();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::istringstream in(*line);
        std::string word;
        int id = 0;
        if (in >> word &&
            (word == "ok" || word == "worker" || word == "connect" || word == "refused")) {
            return std::nullopt;
        }
        if ((word == "id" || word == "ready" || word == "sending") && in >> id) {
            return id;
        }
    }
    return std::nullopt;
}

std::string Said(Peer& peer)
{
    std::string all;
    for (const std::string& line : peer.Lines()) {
        all += "\n    " + line;
    }
    return all.empty() ? " nothing" : all;
}

std::vector<std::string> LinesOf(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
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
        m_trace = Env("KELMORA_ROAD_TRACE");
        if (!m_trace.empty()) {
            std::filesystem::remove(m_trace + ".others");  // of an earlier run
        }
        const std::string config = std::string(R"({"maxQuorIds": )") + std::to_string(kQuorIds) +
                                   R"(, "sharedReservation": )" +
                                   (m_road.shared ? "true" : "false") + "}";
        m_sim = std::make_unique<SimProcess>(
            m_bus.Folder(),
            std::vector<std::string> {"--config", m_config.Write("probe.json", config).string(),
                                      "--serial", "STEPS01", std::string("--") + m_road.kind});
    }

    // The steps each road process passed, gathered into the road's trace.
    void TearDown() override
    {
        if (m_trace.empty()) {
            return;
        }
        std::ofstream out(m_trace, std::ios::app);
        for (std::size_t n = 0; n < m_roadPeers.size(); ++n) {
            for (const std::string& step : LinesOf(PeerTrace(n))) {
                out << step << "\n";
            }
        }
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

    std::filesystem::path PeerTrace(std::size_t n) const
    {
        return m_trace + "." + std::to_string(n);
    }

    // A process of the road: the step may end or stop it; stepAt, when given, is its own step
    // instead.
    Peer& RoadPeer(const std::vector<std::string>& args, const std::string& stepAt = {})
    {
        std::vector<std::string> env;
        const std::string at = stepAt.empty() ? m_stepAt : stepAt;
        if (!at.empty()) {
            env.push_back("KELMORA_STEP_AT=" + at);
        }
        if (!m_trace.empty()) {
            // One with a step of its own passes no step for the step's sake.
            std::filesystem::remove(PeerTrace(m_roadPeers.size()));  // of an earlier run
            const std::string trace =
                stepAt.empty() ? PeerTrace(m_roadPeers.size()).string() : m_trace + ".others";
            env.push_back("KELMORA_STEP_TRACE=" + trace);
        }
        m_roadPeers.push_back(std::make_unique<Peer>(args, env, true));
        m_saysId.push_back(args[0] == "work" || args.back() == "1");
        return *m_roadPeers.back();
    }

    // A process that the step leaves alone (its steps are traced too).
    std::unique_ptr<Peer> Other(const std::vector<std::string>& args)
    {
        std::vector<std::string> env;
        if (!m_trace.empty()) {
            env.push_back("KELMORA_STEP_TRACE=" + m_trace + ".others");
        }
        return std::make_unique<Peer>(args, env);
    }

    bool PassedStep(std::size_t peer, const std::string& step) const
    {
        for (const std::string& line : LinesOf(PeerTrace(peer))) {
            if (line == step) {
                return true;
            }
        }
        return false;
    }

    // Stopped by the step: every thread of it, as a debugger or Ctrl-Z leaves it.
    static bool Halted(Peer& peer)
    {
        const auto stopped = AllThreadsStopped(peer.Pid());
        return peer.Running() && stopped && *stopped;
    }

    // Waits until the peer printed a line that begins with line (true), or ended or was
    // stopped by the step (false).
    bool Reached(Peer& peer, const std::string& line)
    {
        const auto deadline = Clock::now() + kLimit;
        while (Clock::now() < deadline) {
            const std::string next = peer.NextLine(milliseconds(20));
            if (!next.empty() && next.rfind(line, 0) == 0) {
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
            ADD_FAILURE() << "a process of the road neither ended nor stopped: it waits past "
                             "its bound; it said:"
                          << Said(peer);
        }
    }

    // Which process pid is: the witness, a process of the road (and what it said), or another.
    std::string Who(int pid, Peer& witness)
    {
        if (pid == witness.Pid()) {
            return "the witness (" + std::to_string(pid) + ")";
        }
        for (std::size_t n = 0; n < m_roadPeers.size(); ++n) {
            if (m_roadPeers[n]->Pid() == pid) {
                return "road process " + std::to_string(n) + " (" + std::to_string(pid) +
                       ", running " + (m_roadPeers[n]->Running() ? "yes" : "no") +
                       "), which said:" + Said(*m_roadPeers[n]) + "\n   ";
            }
        }
        return "process " + std::to_string(pid) + ", none of the road's";
    }

    // The witness waits between two commands, so that one of the road's is the next user.
    void Pause(Peer& witness)
    {
        witness.WriteLine("pause");
        ASSERT_TRUE(Reached(witness, "paused")) << "the witness ended:" << Said(witness);
    }

    // Two waiters for the reservation killed behind its holder: the next taker frees their
    // entries.
    void KillWaiters(Peer& witness)
    {
        Pause(witness);
        Peer& keeper = RoadPeer({"keep", std::to_string(kKeptSub)});
        if (!Reached(keeper, "ready") ||
            !Within(seconds(10), [&] { return SimReceived(kKeptSub) || Halted(keeper); }) ||
            Halted(keeper)) {
            witness.WriteLine("resume");
            return;
        }
        for (int i = 0; i < 2; ++i) {
            const std::size_t n = m_roadPeers.size();
            Peer& waiter = RoadPeer({"echo", "0x19", "1"});
            // Killed once it waits in the queue, unless the step stopped it before.
            if (Within(seconds(10), [&] {
                    return PassedStep(n, "reservation.polled") || !waiter.Running() ||
                           Halted(waiter);
                }) &&
                !Halted(waiter)) {
                waiter.Kill();
            }
        }
        keeper.Go();  // cancels its command, and gives the reservation back
        Settled(keeper);
        Peer& taker = RoadPeer({"echo", "0x19", "1"});
        Settled(taker);
        witness.WriteLine("resume");
    }

    // Blocks of the pool stranded in mailboxes of instances that no live process uses: all
    // but one in kUnused's, one in that of the instance the next process takes.
    void StrandBlocks(quordll::QuorTamrik& pool)
    {
        int next = 0;
        {
            quordll::QuorHandle probe;  // takes the lowest free instance, and frees it again
            if (probe.Init(false) != 0) {
                return;
            }
            next = probe.InstanceId();
        }
        // Behind a holder of the pool's lock that the step stopped, there is nothing to do.
        if (const pid_t holder = pool.Holder();
            holder != 0 && AllThreadsStopped(holder).value_or(false)) {
            return;
        }
        std::vector<std::uint8_t> packet(quordll::kPacketSize);
        if (pool.PostPacket(next, packet.data()) != 0) {
            return;
        }
        while (pool.PostPacket(kUnused, packet.data()) == 0) {
        }
    }

    // A newcomer while every QuorId is held is refused: its acquire's mark ends.
    void RefusedWhenEveryIdIsHeld()
    {
        std::vector<std::unique_ptr<Peer>> holders;
        do {
            holders.push_back(Other({"hold", "1"}));
        } while (holders.size() <= kQuorIds &&
                 holders.back()->NextLine(kHolderWait).rfind("ready", 0) == 0);
        holders.back()->Kill();
        const std::size_t n = m_roadPeers.size();
        Peer& refused = RoadPeer({"hold", "1"});
        Within(seconds(15), [&] {
            return PassedStep(n, "owners.announce-ended") || !refused.Running() ||
                   Halted(refused);
        });
        if (!Halted(refused)) {
            refused.Kill();
        }
        for (auto& holder : holders) {
            holder->Kill();
        }
    }

    // Every QuorId the probe gives out while the stopped are stopped: newcomers take them
    // until one is refused. The stopped then go on: none of them was about to name an id a
    // newcomer holds now, nor gives back one (a newcomer after them finds none that a live
    // process holds).
    void TakeEveryIdBehind(const std::set<pid_t>& stopped, Peer& witness)
    {
        std::vector<std::unique_ptr<Peer>> holders;
        while (holders.size() <= kQuorIds) {
            holders.push_back(Other({"hold", "1"}));
            if (holders.back()->NextLine(kHolderWait).rfind("ready", 0) != 0) {
                break;
            }
        }
        std::map<std::size_t, std::size_t> linesAtContinue;
        for (std::size_t n = 0; n < m_roadPeers.size(); ++n) {
            if (stopped.count(m_roadPeers[n]->Pid()) == 1) {
                linesAtContinue[n] = m_roadPeers[n]->Lines().size();
                m_roadPeers[n]->Signal(SIGCONT);
            }
        }
        // A continued process says its id once its connect goes on, or ends; one that had
        // connected says nothing new until its id changes.
        for (const auto& [n, lines] : linesAtContinue) {
            Peer& peer = *m_roadPeers[n];
            if (m_saysId[n]) {
                Within(seconds(10), [&] { return peer.Lines().size() > lines || !peer.Running(); });
            }
        }
        // The ids that live processes say they hold: no two the same. A continued worker
        // that exchanges its id says so only after that command.
        auto check = [&](bool road, const std::vector<std::pair<Peer*, std::string>>& others) {
            std::map<int, std::string> holderOf;
            auto claim = [&](Peer& peer, const std::string& who) {
                const std::optional<int> id = peer.Running() ? IdSaid(peer) : std::nullopt;
                if (!id || *id == 0 || *id == 0xFFFF) {
                    return;
                }
                const auto [it, fresh] = holderOf.emplace(*id, who);
                EXPECT_TRUE(fresh) << "QuorId " << *id << " is held by " << it->second
                                   << " and by " << who << ", both alive; " << who
                                   << " said:" << Said(peer);
            };
            claim(witness, "the witness");
            for (std::size_t n = 0; n < holders.size(); ++n) {
                claim(*holders[n], "newcomer " + std::to_string(n));
            }
            for (std::size_t n = 0; road && n < m_roadPeers.size(); ++n) {
                const auto continued = linesAtContinue.find(n);
                if (continued == linesAtContinue.end() ||
                    m_roadPeers[n]->Lines().size() > continued->second) {
                    claim(*m_roadPeers[n], "road process " + std::to_string(n));
                }
            }
            for (const auto& [peer, who] : others) {
                claim(*peer, who);
            }
        };
        check(true, {});
        // Whatever the continued do now (a worker may end its commands), the ids of the
        // newcomers stay theirs.
        std::this_thread::sleep_for(seconds(1));
        const auto after = Other({"hold", "1"});
        if (after->NextLine(kHolderWait).rfind("ready", 0) == 0) {
            check(false, {{after.get(), "the newcomer after them"}});
        }
        for (auto& holder : holders) {
            holder->Kill();
        }
    }

    Road m_road;
    std::string m_stepAt;
    bool m_stops = false;
    std::string m_trace;
    TestBus m_bus;
    TempDir m_config;
    std::unique_ptr<SimProcess> m_sim;
    std::vector<std::unique_ptr<Peer>> m_roadPeers;
    std::vector<bool> m_saysId;  // of each road process: it says which QuorId it holds
};

}  // namespace

TEST_F(StepRoadTest, ProcessesEndedOrStoppedAtTheStepMisleadNobodyAndLoseNothing)
{
    quordll::QuorTamrik pool;
    ASSERT_EQ(pool.Attach(), 0);
    // The second command of one worker is never answered, that of the other only after its
    // time-out; the third of the first is answered for an instance nobody uses; the answer
    // of the process killed in its command comes after its end; one answer is held until it
    // is cancelled.
    Fault({{"action", "never"}, {"sub", WorkSub(kRenewing, 1)}});
    Fault({{"action", "header"}, {"sub", WorkSub(kRenewing, 2)}, {"instance", kUnused}});
    Fault({{"action", "delay"}, {"delayMs", kLateMs}, {"sub", WorkSub(kReconnecting, 1)}});
    Fault({{"action", "delay"}, {"delayMs", 300}, {"sub", kLateSub}});
    Fault({{"action", "hold"}, {"sub", kKeptSub}});
    const auto witnessPtr = Other({"work", "1", "0", std::to_string(kWitnessTimeOutMs),
                                   std::to_string(BoundMs(kWitnessTimeOutMs)), "until"});
    Peer& witness = *witnessPtr;
    ASSERT_TRUE(Reached(witness, "ready")) << Said(witness);
    Pause(witness);

    // Killed between its acquire's answer and its record: only the mark of its acquire
    // names the id the probe holds for it (and, on an exclusive probe, it held the
    // reservation).
    Peer& unrecorded = RoadPeer({"hold", "0"}, "quorid.acquired:1:kill");
    Settled(unrecorded);
    const auto markLapses =
        Clock::now() + milliseconds(quordll::QuorHandle::kLateAnswerMs + 1000);

    // Killed holding the pool's lock: the next user takes it over and repairs the pool.
    Peer& squatter = RoadPeer({"lockpool", "0"});
    if (Reached(squatter, "locked")) {
        squatter.Kill();
    }
    // Killed while its answer is on the way: the answer comes for nobody.
    Peer& late = RoadPeer({"hang", std::to_string(kLateSub), "1"});
    if (Reached(late, "sending") &&
        Within(seconds(10), [&] { return SimReceived(kLateSub) || Halted(late); }) &&
        !Halted(late)) {
        late.Kill();
    }
    // Every block of the pool in the mailbox of an instance nobody uses, as an ended process
    // leaves them: the next hand-over, that of the answer for kUnused, frees them. A block in
    // the mailbox of the instance the next process takes: its connect drains it.
    StrandBlocks(pool);
    Peer& a = RoadPeer({"work", std::to_string(kRenewing), std::to_string(kRoadCommands),
                        std::to_string(kRoadTimeOutMs), std::to_string(BoundMs(kRoadTimeOutMs)),
                        "renew"});
    Peer& b = RoadPeer({"work", std::to_string(kReconnecting), std::to_string(kRoadCommands),
                        std::to_string(kRoadTimeOutMs), std::to_string(BoundMs(kRoadTimeOutMs)),
                        "single"});
    Settled(a);
    Settled(b);
    witness.WriteLine("resume");
    if (!m_road.shared) {
        KillWaiters(witness);
    }
    RefusedWhenEveryIdIsHeld();
    // The killed acquire's answer can no longer come: the next acquire gives back the id no
    // record names. It ends without giving its own back.
    std::this_thread::sleep_until(markLapses);
    Peer& after = RoadPeer({"hold", "1"});
    if (Reached(after, "ready")) {
        after.Go();
        Settled(after);
    }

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
        const auto newcomer = Other({"work", "9", "3", std::to_string(kWitnessTimeOutMs),
                                     std::to_string(BoundMs(kWitnessTimeOutMs)), "single"});
        const int status = newcomer->WaitAtMost(kLimit);
        EXPECT_TRUE(status == 0 || status == 3)
            << "a newcomer behind a stopped process: exit " << status << "; it said:"
            << Said(*newcomer);
        const int holder = HolderNamed(*newcomer);
        EXPECT_TRUE(holder == 0 || stopped.count(holder) == 1)
            << "the newcomer was told " << Who(holder, witness)
            << " held the probe, not a stopped process; it said:" << Said(*newcomer);
        TakeEveryIdBehind(stopped, witness);
    }
    // The workers of the road ended well: exit 3 (could not connect) only behind a stopped
    // process, 7 only when stopped itself (its clock ran on).
    for (Peer* worker : {&a, &b}) {
        const bool wasStopped = stopped.count(worker->Pid()) == 1;
        const int status = worker->WaitAtMost(kLimit);
        const bool killedByStep = status == -1 && worker->EndSignal() == SIGKILL &&
                                  !m_stepAt.empty() && !m_stops;
        EXPECT_TRUE(status == 0 || killedByStep || (status == 3 && !stopped.empty()) ||
                    (status == 7 && wasStopped))
            << "a worker of the road ended with " << status << " (signal "
            << worker->EndSignal() << "; 5: an answer or a cancel crossed, 7: a command past "
            << "its bound); it said:" << Said(*worker);
    }
    witness.Go();
    EXPECT_EQ(witness.WaitAtMost(kLimit), 0)
        << "the witness (5: an answer or a cancel crossed, 7: a command past its bound); it "
           "said:"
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
    // as it has ids hold one at once, each its own. A refused one tries again while an id
    // may be held back for an answer that may still come.
    std::vector<std::unique_ptr<Peer>> holders;
    std::set<int> held;
    const auto deadline = Clock::now() + seconds(30);
    while (static_cast<int>(held.size()) < kQuorIds && Clock::now() < deadline) {
        holders.push_back(Other({"hold", "1"}));
        if (holders.back()->NextLine(seconds(30)).rfind("ready", 0) == 0) {
            const std::optional<int> id = IdSaid(*holders.back());
            EXPECT_TRUE(id && held.insert(*id).second) << "QuorId " << id.value_or(0)
                                                       << " given to two newcomers";
        } else {
            holders.back()->Kill();
            std::this_thread::sleep_for(milliseconds(200));
        }
    }
    EXPECT_EQ(static_cast<int>(held.size()), kQuorIds)
        << "a QuorId of the probe is taken by nobody";
    for (auto& holder : holders) {
        if (holder->Running()) {  // the refused ones were killed
            holder->Go();
        }
    }
    // The reservation came back: a newcomer is served.
    const auto last = Other({"echo", "0x19", "20"});
    EXPECT_EQ(last->WaitAtMost(kLimit), 0) << "the last newcomer was not served; it said:"
                                           << Said(*last);
}
