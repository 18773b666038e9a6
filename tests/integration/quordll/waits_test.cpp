// Every wait of a user of a shared probe ends, and what it holds is given up when its command
// fails: halyard-sim and every user of the probe are processes of their own.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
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

// A process stopped by the test, continued when the test ends in any way.
class Stopped {
public:
    explicit Stopped(Peer& peer) : m_peer(peer) { StopProcess(peer.Pid()); }
    ~Stopped() { Continue(); }
    void Continue()
    {
        if (!m_continued) {
            kill(m_peer.Pid(), SIGCONT);
            m_continued = true;
        }
    }

private:
    Peer& m_peer;
    bool m_continued = false;
};

// What a once peer printed: "RESULT MS HOLDER PROGRAM".
struct Outcome {
    explicit Outcome(const std::string& line)
    {
        std::istringstream in(line);
        std::string hex;
        in >> hex >> ms >> holder >> program;
        result = hex.empty() ? -1 : static_cast<int>(std::strtol(hex.c_str(), nullptr, 16));
    }
    int result = -1;
    long ms = -1;
    int holder = 0;
    std::string program;
};

// What a work peer printed last: "ok ANSWERED FAILED LONGEST_MS HOLDER".
struct WorkSummary {
    explicit WorkSummary(Peer& peer)
    {
        const auto lines = peer.Lines();
        std::istringstream in(lines.empty() ? "" : lines.back());
        std::string ok;
        in >> ok >> answered >> failed >> longest >> holder;
    }
    int answered = -1, failed = -1, holder = 0;
    long longest = -1;
};

constexpr int kTimeOutMs = 1500;
// A command's own bound: its time-out twice (a late answer's QuorId is exchanged first, itself
// a command) and a grace.
constexpr int kCommandBoundMs = 2 * kTimeOutMs + 500;
// A connect's one bound (open to acquire, 10 s) and a grace.
constexpr int kConnectBoundMs = 10000 + 500;

// The most times one other process had the probe between two commands of pid that the probe
// received: in the order the reservation was asked for, each other process has it once or
// twice (once more while pid had not asked again yet); in no order, hundreds of times.
constexpr int kFairTurns = 10;
int MostTurnsBetween(const std::vector<TraceRecord>& trace, int pid)
{
    int most = 0;
    std::map<int, int> turns;
    bool begun = false;
    for (const TraceRecord& r : trace) {
        if (r.event != TraceRecord::Command || r.word != 0x5F) {
            continue;
        }
        if (r.pid == pid) {
            for (const auto& [other, count] : turns) {
                most = std::max(most, count);
            }
            begun = true;
            turns.clear();
        } else if (begun) {
            ++turns[r.pid];
        }
    }
    return most;
}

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

// The packet pool's lock word held by a process that is stopped: three processes whose
// answers cross still end every command within its bound, those that needed the pool with
// the holder named; once it goes on, everyone is served as before.
TEST_F(WaitsTest, StoppedHolderOfThePoolsLockHoldsNobodyPastTheirBound)
{
    StartSim(R"({"sharedReservation": true, "maxQuorIds": 20})");
    // Answers a little late, so that the workers' answers are on their way at once and cross.
    Fault({{"action", "delay"}, {"delayMs", 50}, {"count", -1}});
    std::vector<std::unique_ptr<Peer>> workers;
    for (int n = 1; n <= 3; ++n) {
        workers.push_back(std::make_unique<Peer>(std::vector<std::string> {
            "work", std::to_string(n), "40", std::to_string(kTimeOutMs),
            std::to_string(kCommandBoundMs), "wait"}));
        ASSERT_EQ(workers.back()->NextLine(), "ready");
    }
    quordll::QuorTamrik pool;
    ASSERT_EQ(pool.Attach(), 0);
    Peer squatter({"lockpool", "0"});
    ASSERT_EQ(squatter.NextLine(), "locked");
    ASSERT_EQ(pool.Holder(), squatter.Pid()) << "the workers' pool is the one held";
    {
        Stopped stopped(squatter);
        for (auto& worker : workers) {
            worker->Go();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int failed = 0;
        for (auto& worker : workers) {
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(
                deadline - std::chrono::steady_clock::now());
            EXPECT_EQ(worker->WaitAtMost(std::max(left, std::chrono::seconds(1))), 0)
                << "a command waited past its bound";
            // Every command answered or failed; the one that failed last named the holder.
            const WorkSummary summary(*worker);
            EXPECT_EQ(summary.answered + summary.failed, 40);
            EXPECT_EQ(summary.holder, summary.failed > 0 ? squatter.Pid() : 0);
            failed += std::max(summary.failed, 0);
        }
        // Their answers cross: some reader had to hand one over through the held pool.
        EXPECT_GT(failed, 0) << "no command met the stopped holder of the pool's lock";
    }
    squatter.Go();
    EXPECT_EQ(squatter.WaitAtMost(std::chrono::seconds(10)), 0);
    for (int n = 4; n <= 6; ++n) {
        Peer worker({"work", std::to_string(n), "40", std::to_string(kTimeOutMs),
                     std::to_string(kCommandBoundMs)});
        EXPECT_EQ(worker.WaitAtMost(std::chrono::seconds(60)), 0);
        EXPECT_EQ(WorkSummary(worker).failed, 0);
    }
}

// The table of QuorId owners locked by a stopped process: a newcomer's connect is refused
// within its bound, naming the holder, and keeps no id it could not record, so a newcomer
// killed meanwhile leaves no id taken on the probe for good; once the holder goes on, every
// id of the probe is served again.
TEST_F(WaitsTest, StoppedHolderOfTheOwnersTableLeavesNoIdTakenForGood)
{
    StartSim(R"({"sharedReservation": true, "maxQuorIds": 2})");
    Peer squatter({"lockowners", "0"});
    ASSERT_EQ(squatter.NextLine(), "locked");
    {
        Stopped stopped(squatter);
        Peer refused({"connect", "0"});
        const Outcome outcome(refused.NextLine(std::chrono::seconds(30)));
        EXPECT_EQ(outcome.result, 0x8C03);
        EXPECT_EQ(outcome.holder, squatter.Pid());
        EXPECT_LE(outcome.ms, kConnectBoundMs);
        Peer newcomer({"hold", "0"});
        // Connected ("ready") or refused (its exit), within the connect's bound.
        // Connected ("ready"), or refused: then it ends at once.
        if (newcomer.NextLine(std::chrono::seconds(30)) != "ready") {
            EXPECT_TRUE(Within(std::chrono::seconds(10), [&] { return !newcomer.Running(); }))
                << "the connect waited past its bound";
        }
        newcomer.Kill();
    }
    squatter.Go();
    EXPECT_EQ(squatter.WaitAtMost(std::chrono::seconds(10)), 0);
    // Both of the probe's ids are given out at once.
    Peer first({"hold", "0"});
    Peer second({"hold", "0"});
    EXPECT_EQ(first.NextLine(), "ready");
    EXPECT_EQ(second.NextLine(), "ready") << "an id stayed taken by the killed newcomer";
}

// The exclusive reservation held by a process stopped while its command waits for a late
// answer: a command of another process fails within its time-out, naming the holder; a
// command without a time-out ends at once when cancelled; a newcomer's connect ends within its
// own bound; once the holder goes on, its answer and everyone else's come.
TEST_F(WaitsTest, StoppedHolderOfTheReservationHoldsNobodyPastTheirBound)
{
    StartSim("{}");
    Fault({{"action", "delay"}, {"delayMs", 2000}, {"sub", kHeldSub}});
    Peer timed({"once", "0x19", std::to_string(kTimeOutMs)});
    Peer cancelled({"once", "0x1C", "0"});
    ASSERT_EQ(timed.NextLine(), "ready");
    ASSERT_EQ(cancelled.NextLine(), "ready");
    Peer holder({"hang", std::to_string(kHeldSub)});
    ASSERT_EQ(holder.NextLine(), "sending");
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return SimReceived(kHeldSub); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        Stopped stopped(holder);
        timed.Go();
        const Outcome held(timed.NextLine(std::chrono::seconds(2 * kCommandBoundMs / 1000)));
        EXPECT_EQ(held.result, 0x8C03);
        EXPECT_LE(held.ms, kCommandBoundMs);
        EXPECT_EQ(held.holder, holder.Pid());
        EXPECT_EQ(held.program, "quordll_peer");

        cancelled.Go();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelled.Go();  // QUOR_Cancel
        EXPECT_EQ(Outcome(cancelled.NextLine(std::chrono::seconds(3))).result, 0xFFFD);

        Peer newcomer({"echo", "0x19", "5"});
        EXPECT_EQ(newcomer.WaitAtMost(std::chrono::seconds(20)), 3) << "cannot connect";
    }
    EXPECT_EQ(holder.WaitAtMost(std::chrono::seconds(20)), 0);
    timed.Go();  // ends it
    EXPECT_EQ(timed.WaitAtMost(std::chrono::seconds(10)), 0);
    EXPECT_EQ(cancelled.WaitAtMost(std::chrono::seconds(10)), 0);
    Peer after({"echo", "0x1C", "20"});
    EXPECT_EQ(after.WaitAtMost(std::chrono::seconds(30)), 0);
}

// Processes that run commands back to back on an exclusive probe shut nobody out: the
// reservation goes round in the order it was asked for, so each newcomer connects and every
// command of it is served within its time-out while they work.
TEST_F(WaitsTest, BusyProcessesOnAnExclusiveProbeShutNobodyOut)
{
    StartSim("{}");
    std::vector<std::unique_ptr<Peer>> busy;
    for (int n = 0; n < 6; ++n) {
        busy.push_back(std::make_unique<Peer>(
            std::vector<std::string> {"echo", "0x19", "1000000", "wait"}));
        ASSERT_EQ(busy.back()->NextLine(), "ready");
    }
    for (auto& peer : busy) {
        peer->Go();
    }
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return SimReceived(0x19); }));
    std::vector<std::unique_ptr<Peer>> newcomers;
    for (int n = 0; n < 12; ++n) {
        newcomers.push_back(std::make_unique<Peer>(std::vector<std::string> {
            "work", std::to_string(10 + n), "20", std::to_string(kTimeOutMs),
            std::to_string(kCommandBoundMs), "single"}));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t n = 0; n < newcomers.size(); ++n) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            deadline - std::chrono::steady_clock::now());
        EXPECT_EQ(newcomers[n]->WaitAtMost(std::max(left, std::chrono::seconds(1))), 0)
            << "newcomer " << n;
        EXPECT_EQ(WorkSummary(*newcomers[n]).failed, 0)
            << "newcomer " << n << " was refused the reservation";
    }
    // Taken in turn: between two commands of a newcomer each other process had the probe
    // once, or again while the newcomer had not yet asked anew; never over and over.
    const std::vector<TraceRecord> trace = m_sim->Control().Trace();
    for (std::size_t n = 0; n < newcomers.size(); ++n) {
        EXPECT_LE(MostTurnsBetween(trace, newcomers[n]->Pid()), kFairTurns)
            << "newcomer " << n << " waited while another process took the probe again and again";
    }
    for (auto& peer : busy) {
        EXPECT_TRUE(peer->Running()) << "a busy process still works";
        peer->Kill();
    }
}

// The library's control mutex held by a stopped process: another process's open fails at
// the default bound of a wait, naming the holder, instead of waiting for it.
TEST_F(WaitsTest, StoppedHolderOfTheControlMutexHoldsNoOpenPastItsBound)
{
    Peer holder({"lockctrl", "0"});
    ASSERT_EQ(holder.NextLine(), "locked");
    {
        Stopped stopped(holder);
        Peer opener({"open", "0"});
        const Outcome open(opener.NextLine(std::chrono::seconds(20)));
        EXPECT_EQ(open.result, 0x8C03);
        EXPECT_EQ(open.holder, holder.Pid());
        EXPECT_EQ(opener.WaitAtMost(std::chrono::seconds(10)), 0);
    }
    holder.Go();
    EXPECT_EQ(holder.WaitAtMost(std::chrono::seconds(10)), 0);
    Peer opener({"open", "0"});
    EXPECT_EQ(Outcome(opener.NextLine(std::chrono::seconds(10))).result, 0);
}

// An exclusive probe whose every id live processes hold, while they run commands: a
// newcomer's connect is told that the probe has no id free (0x8A41), not that the probe is
// held by another process, whose turns it only waited for.
TEST_F(WaitsTest, NewcomerToAnExclusiveProbeWithNoIdFreeIsToldSo)
{
    StartSim(R"({"maxQuorIds": 2})");
    std::vector<std::unique_ptr<Peer>> users;
    for (int n = 1; n <= 2; ++n) {
        users.push_back(std::make_unique<Peer>(std::vector<std::string> {
            "work", std::to_string(n), "0", std::to_string(kTimeOutMs), "60000", "until"}));
        ASSERT_EQ(users.back()->NextLine(), "ready");
    }
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        Peer newcomer({"connect", "0"});
        const Outcome outcome(newcomer.NextLine(std::chrono::seconds(30)));
        EXPECT_EQ(outcome.result, 0x8A41) << "holder " << outcome.holder;
        EXPECT_LE(outcome.ms, kConnectBoundMs);
    }
    for (auto& user : users) {
        user->Go();
        EXPECT_EQ(user->WaitAtMost(std::chrono::seconds(30)), 0);
    }
}
