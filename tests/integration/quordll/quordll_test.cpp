// libquordll.so against the simulated probe, through its exports, in one and in several
// processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "peer_client.h"
#include "peer_process.h"
#include "probe_interface/tamrik.h"
#include "sim/firmware.h"
#include "support/pid_namespace.h"
#include "support/program_process.h"
#include "support/shm_namespace.h"
#include "support/sim/sim_fixture.h"

namespace {

constexpr std::uint32_t kHeldSub = 0x18;
// Far longer than any test: a late answer comes when the test releases it.
constexpr int kUntilReleasedMs = 600000;

std::vector<TraceRecord> CommandsOf(SimProbe& probe, std::uint16_t word)
{
    std::vector<TraceRecord> records;
    for (const auto& record : probe.Trace()) {
        if (record.event == TraceRecord::Command && record.word == word) {
            records.push_back(record);
        }
    }
    return records;
}

// A short command started on a thread of its own, once quordll waits for its answer (or
// after a few seconds); the caller joins the thread.
struct HeldCommand {
    HeldCommand()
    {
        for (int i = 0; i < 500 && state != 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            QUOR_RefStat(&state, nullptr, nullptr);
        }
    }
    std::atomic<int> result {-1};
    std::thread caller {[this] {
        ShortCommand command(kHeldSub);
        result = QUOR_Type1(command.words, 22, 22);
    }};
    int state = 0;
};

}  // namespace

class QuordllSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KELMORA_QUORDLL_NAMESPACE", ("it" + std::to_string(getpid())).c_str(), 1);
    }
    void SetUp() override
    {
        ProbeConfig first = UsbProbe("SIM0001", 0);
        first.sharedReservation = true;  // both processes read the one in-pipe at once
        m_sim.AddProbe(first);
        m_sim.AddProbe(UsbProbe("SIM0002", 1, 0xD002));
    }
    void TearDown() override
    {
        QUOR_SetAnsTimeOutMs(0);
        QUOR_DelQuorId();
        QUOR_Close();
    }

    // A peer sends command kHeldSub and is killed once the probe has it.
    void KillPeerOnceItsCommandIsOnTheProbe()
    {
        Peer victim({"hang", std::to_string(kHeldSub)});
        ASSERT_EQ(victim.NextLine(), "sending");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (CommandsOf(m_sim.Probe(0), 0x5F).empty() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        victim.Kill();
        victim.Wait();
        ASSERT_FALSE(CommandsOf(m_sim.Probe(0), 0x5F).empty()) << "the probe got the command";
    }

    SimFixture m_sim;
};

TEST_F(QuordllSimTest, OpenEnumerateAcquireAndRoundTrip)
{
    ASSERT_EQ(QUOR_Open(-1), 0);
    ASSERT_EQ(QUOR_Sel(12), 0);
    EXPECT_EQ(QUOR_GetKvdlType(), 12);
    EXPECT_EQ(QUORUSB_GetProductId(0) & 0xFFFF, 0xD001);
    EXPECT_EQ(QUORUSB_GetProductId(1) & 0xFFFF, 0xD002);
    EXPECT_EQ(QUORUSB_GetProductId(2) & 0xFFFF, 0);
    ASSERT_EQ(QUORUSB_SelConnectNo(0), 1);
    EXPECT_EQ(QUORUSB_GetConnectNo(), 0);

    ShortCommand refused(0x19);
    EXPECT_EQ(QUOR_Type1(refused.words, 22, 22), 0xFFFF);  // no QuorId yet
    int id = 0;
    ASSERT_EQ(QUOR_AcreQuorId(&id), 0);
    EXPECT_EQ(QUOR_GetCurrentQuorId(), id);
    EXPECT_EQ(QUOR_IsSelfReady(), 1);

    uint8_t* buffer = nullptr;
    ASSERT_EQ(QUOR_GetBlf(&buffer), 0);
    auto* words = reinterpret_cast<uint16_t*>(buffer);
    words[0] = 0x5F;
    words[1] = 0x19;
    words[2] = 0;
    EXPECT_EQ(QUOR_Type1(words, 22, 22), 0);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0x19);
    QUOR_RelBlf(0);

    const auto records = CommandsOf(m_sim.Probe(0), 0x5F);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].quorId, id);
    int sent = 0, received = 0, state = -1;
    QUOR_RefStat(&state, &sent, &received);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(sent, 2);
}

TEST(QuordllNumberingTest, UsbProbesComeFirstThenHid)
{
    setenv("KELMORA_QUORDLL_NAMESPACE", ("it" + std::to_string(getpid())).c_str(), 1);
    SimFixture sim;
    sim.AddProbe(UsbProbe("SIM0001", 0));
    sim.AddProbe(UsbProbe("SIM0002", 1, 0xD002));
    ProbeConfig hid = UsbProbe("SIM0003", 0, 0xE003);
    hid.bus = ProbeBusKind::Hid;
    sim.AddProbe(hid);
    ASSERT_EQ(QUOR_Sel(12), 0);
    EXPECT_EQ(QUORUSB_GetProductId(0) & 0xFFFF, 0xD001);
    EXPECT_EQ(QUORUSB_GetProductId(1) & 0xFFFF, 0xD002);
    EXPECT_EQ(QUORUSB_GetProductId(2) & 0xFFFF, 0xE003);
    EXPECT_EQ(QUORUSB_GetProductId(3) & 0xFFFF, 0);
    ASSERT_EQ(QUORUSB_SelConnectNo(1), 1);
    EXPECT_EQ(Command("DisableQuorusbdll"), 0);  // a USB probe is the connection in use
    ASSERT_EQ(QUORUSB_SelConnectNo(2), 1);
    EXPECT_EQ(QUORUSB_GetConnectNo(), 2);
    EXPECT_EQ(Command("DisableQuorusbdll"), 1);
    ASSERT_EQ(QUOR_Sel(12), 0);
    EXPECT_EQ(QUORUSB_GetProductId(0) & 0xFFFF, 0xE003);
    EXPECT_EQ(QUORUSB_GetProductId(1) & 0xFFFF, 0);
    EXPECT_EQ(Command("EnableQuorusbdll"), 1);
    // The default out pipe takes 512-byte packets: the small pipe is never switched.
    for (int i = 0; i < 2; ++i) {
        for (const auto& record : sim.Probe(i).Trace()) {
            EXPECT_FALSE(record.event == TraceRecord::Mode && record.mode == 4);
        }
    }
    QUOR_Close();
}

TEST_F(QuordllSimTest, Type3RunWithCreditFourPipelinesAsTheProbeSees)
{
    ASSERT_EQ(ConnectFirstProbe(), 0);
    std::uint16_t start[8] = {0x80};
    ASSERT_EQ(QUOR_Type3_1(start, 2), 0);
    for (std::uint32_t block = 0; block < 5; ++block) {
        std::uint8_t packet[64] = {};
        packet[0] = 0x01;
        const std::uint32_t address = block * 16, length = 16;
        std::memcpy(packet + 2, &address, 4);
        std::memcpy(packet + 6, &length, 4);
        ASSERT_EQ(QUOR_Type3_2(reinterpret_cast<std::uint16_t*>(packet), 26), 0) << block;
    }
    std::uint16_t end[8] = {0x0000};
    EXPECT_EQ(QUOR_Type3_3(end, 2), 0);

    std::vector<int> kinds;
    for (const auto& record : CommandsOf(m_sim.Probe(0), 0x0001)) {
        kinds.push_back(record.packetKind);
    }
    // Packets 2 to 4 of the stream go without waiting; the fifth waits for all answers.
    EXPECT_EQ(kinds, (std::vector<int> {1, 1, 1, 0, 1}));
    const auto notices = CommandsOf(m_sim.Probe(0), 0x8C);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].sub, static_cast<std::uint32_t>('b'));
    EXPECT_EQ(notices[1].sub, static_cast<std::uint32_t>('a'));
}

TEST_F(QuordllSimTest, HungCommandEndsWithTheCancelStatusAfterCancel)
{
    ASSERT_EQ(ConnectFirstProbe(), 0);
    m_sim.Control({{"op", "fault"}, {"action", "hold"}, {"word", 0x5F}});
    HeldCommand held;
    EXPECT_EQ(held.state, 1);
    std::atomic<int>& result = held.result;
    std::thread& caller = held.caller;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(QUOR_Cancel(), 0);
    caller.join();
    EXPECT_EQ(result.load(), 0xFFFD);
    EXPECT_EQ(CommandsOf(m_sim.Probe(0), 0x89).size(), 1u);
}

namespace {
std::atomic<int> g_pumps {0};
void MessageLoop() { ++g_pumps; }
}  // namespace

TEST_F(QuordllSimTest, MessageLoopIsCalledOnEveryTickWhileWaiting)
{
    ASSERT_EQ(ConnectFirstProbe(), 0);
    m_sim.Control({{"op", "fault"}, {"action", "delay"}, {"word", 0x5F}, {"delayMs", 450}});
    g_pumps = 0;
    ASSERT_EQ(QUOR_EntryCallBackEmptyAns(&MessageLoop), 0);
    ShortCommand command(0x19);
    EXPECT_EQ(QUOR_Type1(command.words, 22, 22), 0);
    QUOR_EntryCallBackEmptyAns(nullptr);
    EXPECT_GE(g_pumps.load(), 3);
    EXPECT_LE(g_pumps.load(), 5);
}

namespace {
std::atomic<int> g_ticks {0};
// The first tick stays away for a while, as a message box that the user leaves open does.
int FirstTickStaysLong(int)
{
    if (++g_ticks == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    return 0;
}
}  // namespace

// The answer time-out cancels the command on the probe and the wait ends with the probe's
// answer to that cancel: a time-out, since nobody cancelled; also when the caller's tick
// came back only after the time-out.
TEST_F(QuordllSimTest, AnswerTimeOutCancelsAndTheWaitEndsAsATimeOut)
{
    ASSERT_EQ(ConnectFirstProbe(), 0);
    m_sim.Control({{"op", "fault"}, {"action", "hold"}, {"word", 0x5F}, {"count", -1}});
    QUOR_SetAnsTimeOutMs(250);
    EXPECT_EQ(QUOR_GetAnsTimeOutMs(), 250);
    for (const QuorTickCallback tick : {QuorTickCallback {nullptr}, &FirstTickStaysLong}) {
        SCOPED_TRACE(tick == nullptr ? "ticks on time" : "a tick that stays long");
        g_ticks = 0;
        m_sim.Probe(0).ClearTrace();
        const auto begin = std::chrono::steady_clock::now();
        ShortCommand command(kHeldSub);
        EXPECT_EQ(QUOR_Type1WithCallback(command.words, 22, 22, tick), 0x8C04);
        EXPECT_EQ(Get16(command.bytes()), 0x8C04);
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
        const auto cancels = CommandsOf(m_sim.Probe(0), 0x89);
        ASSERT_EQ(cancels.size(), 1u);
        const auto sent = CommandsOf(m_sim.Probe(0), 0x5F);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_GE(cancels[0].timeMs - sent[0].timeMs, 290.0);
    }
    ShortCommand still(0x19);
    EXPECT_EQ(QUOR_Type1(still.words, 22, 22), 0x8C04) << "the fault holds on";
    m_sim.Control({{"op", "clearFaults"}});
    ShortCommand after(0x19);
    EXPECT_EQ(QUOR_Type1(after.words, 22, 22), 0) << "the link works on";
}

TEST_F(QuordllSimTest, TwoProcessesOnOneProbeEachGetTheirOwnAnswers)
{
    quordll::QuorTamrik pool;
    ASSERT_EQ(pool.Attach(), 0);
    const std::uint32_t postsBefore = pool.PostCount();
    // Answers come a little late, so that both processes read the one in-pipe while the other
    // one's answer is pending.
    m_sim.Control({{"op", "fault"}, {"action", "delay"}, {"word", 0x5F}, {"delayMs", 2},
                   {"count", -1}});
    // Each round checks that every answer reached its own process. Whether the two runs
    // overlap is up to the scheduler, so a busy machine gets a few rounds to show that
    // answers read by the other process were handed over through the mailboxes.
    for (int round = 0; round < 5 && pool.PostCount() == postsBefore; ++round) {
        SCOPED_TRACE(round);
        Peer a({"echo", "0x19", "150", "wait"});
        Peer b({"echo", "0x1C", "150", "wait"});
        ASSERT_EQ(a.NextLine(), "ready");
        ASSERT_EQ(b.NextLine(), "ready");
        a.Go();
        b.Go();
        EXPECT_EQ(a.Wait(), 0);
        EXPECT_EQ(b.Wait(), 0);
    }
    EXPECT_GT(pool.PostCount(), postsBefore);
    EXPECT_EQ(pool.FreeCount(), 4);
}

TEST_F(QuordllSimTest, ProcessEndingWithTheProbeOpenExitsCleanly)
{
    Peer peer({"leave", "0x19"});
    EXPECT_EQ(peer.Wait(), 0);
    ASSERT_EQ(ConnectFirstProbe(), 0);
    ShortCommand command(0x19);
    EXPECT_EQ(QUOR_Type1(command.words, 22, 22), 0);
}

TEST_F(QuordllSimTest, HandleWhoseDeviceAnotherHandleClosedIsRefusedAndGivesItsIdBack)
{
    // The device library keeps one connection per process: closing one handle closes it
    // under the other, whose command is then refused as on a handle with nothing open (not
    // as held by another process), and whose id still goes back to the probe.
    Peer peer({"closeother", "0x19"});
    const std::string ids = peer.NextLine();
    int first = -1, second = -1;
    ASSERT_EQ(std::sscanf(ids.c_str(), "ids %d %d", &first, &second), 2) << ids;
    EXPECT_NE(first, second);
    EXPECT_EQ(peer.NextLine(), "command 0xffff del 0x0");
    // A handle's close leaves alone a device that was closed under it and opened since by
    // another handle.
    const std::string after = peer.NextLine();
    int third = -1;
    char results[32] = {};
    ASSERT_EQ(std::sscanf(after.c_str(), "after %d %31[^\n]", &third, results), 2) << after;
    EXPECT_STREQ(results, "0x0 del 0x0");
    EXPECT_EQ(peer.Wait(), 0);
    // The probe reads a give-back (no answer awaited) after the peer went on: looked at for a
    // while, far below the time the probe takes to notice that a process ended.
    bool held = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (held && std::chrono::steady_clock::now() < deadline) {
        m_sim.Probe(0).WithFirmware([&](Firmware& firmware) {
            held = false;
            for (int id : {first, second, third}) {
                held = held || firmware.IsQuorIdHeld(static_cast<std::uint16_t>(id));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(held) << "ids " << first << ", " << second << " and " << third << " went back";
    EXPECT_EQ(CommandsOf(m_sim.Probe(0), 0x5F).size(), 1u) << "the refused command never went";
    const auto gone = CommandsOf(m_sim.Probe(0), 0x8B);
    EXPECT_EQ(gone.size(), 4u) << "each id went back once";
    for (int id : {first, second, third}) {
        EXPECT_TRUE(std::any_of(gone.begin(), gone.end(),
                                [&](const TraceRecord& r) { return r.quorId == id; }))
            << "id " << id << " went back";
    }
}

TEST_F(QuordllSimTest, QuorIdsOfKilledProcessesGoBackToTheProbe)
{
    // One more than the probe has ids: without giving back, the last would find none free.
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        Peer holder({"hold", "0"});
        ASSERT_EQ(holder.NextLine(), "ready");
        holder.Kill();
        holder.Wait();
    }
    ASSERT_EQ(ConnectFirstProbe(), 0);
    ShortCommand command(0x19);
    EXPECT_EQ(QUOR_Type1(command.words, 22, 22), 0);
    Peer survivor({"echo", "0x1C", "1"});
    EXPECT_EQ(survivor.Wait(), 0);
}

TEST_F(QuordllSimTest, KilledProcessesLateAnswerNeverReachesTheNextProcess)
{
    // The peers use areas of their own, which nobody else keeps: the next peer takes the
    // killed one's QuorId back from the probe, but not its instance id while the answer may
    // still come.
    const std::string peers = "it" + std::to_string(getpid()) + "-late";
    ScopedEnv areas("KELMORA_QUORDLL_NAMESPACE", peers);
    struct Removed {
        const std::string& ns;
        ~Removed() { TestShmNamespace::RemoveObjectsOf(ns); }
    } removed {peers};
    m_sim.Control({{"op", "fault"}, {"action", "delay"}, {"word", 0x5F}, {"sub", kHeldSub},
                   {"delayMs", kUntilReleasedMs}});
    ASSERT_NO_FATAL_FAILURE(KillPeerOnceItsCommandIsOnTheProbe());
    const std::uint16_t lateQuorId = CommandsOf(m_sim.Probe(0), 0x5F)[0].quorId;
    Peer next({"echo", "0x19", "1", "wait"});
    ASSERT_EQ(next.NextLine(), "ready");
    // The next peer's command goes once the late answer is on its way.
    const auto reply = m_sim.Control({{"op", "release"}, {"quorId", lateQuorId}});
    ASSERT_EQ(reply["released"], 1) << reply.dump();
    next.Go();
    EXPECT_EQ(next.Wait(), 0) << "exit 5: the killed process's answer was taken";
    const auto acquired = CommandsOf(m_sim.Probe(0), 0x8A);
    const auto released = CommandsOf(m_sim.Probe(0), 0x8B);
    ASSERT_EQ(acquired.size(), 2u);
    ASSERT_GE(released.size(), 1u);
    EXPECT_NE(acquired[1].instance, acquired[0].instance);
    EXPECT_LT(acquired[1].timeMs, released[0].timeMs) << "a fresh id before the old one goes";
}

TEST_F(QuordllSimTest, ForkedChildStartsClosedThenOpensWithAnInstanceIdOfItsOwn)
{
    ASSERT_EQ(ConnectFirstProbe(), 0);
    int parentId = 0;
    ASSERT_EQ(QUOR_GetQuordllId(&parentId), 0);
    // The parent keeps its probe busy from another thread, so the fork may come at any point
    // of a transaction.
    std::atomic<bool> stop {false};
    std::atomic<int> failures {0}, done {0};
    std::thread busy([&] {
        while (!stop) {
            ShortCommand command(0x19);
            if (QUOR_Type1(command.words, 22, 22) != 0 || command.AnsweredSub() != 0x19) {
                ++failures;
            }
            ++done;
        }
    });
    while (done < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Exit codes name the step that went wrong.
        ShortCommand early(0x1C);
        if (QUOR_Type1(early.words, 22, 22) == 0 || QUOR_IsSelfReady() != 0) {
            _exit(10);
        }
        int id = 0;
        if (QUOR_GetQuordllId(&id) != 0 || id < 1 || id == parentId) {
            _exit(11);
        }
        if (ConnectFirstProbe() != 0) {
            _exit(12);
        }
        for (int i = 0; i < 20; ++i) {
            ShortCommand command(0x1C);
            if (QUOR_Type1(command.words, 22, 22) != 0 || command.AnsweredSub() != 0x1C) {
                _exit(13);
            }
        }
        QUOR_DelQuorId();
        QUOR_Close();
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForChild(pid, std::chrono::seconds(20)), 0);
    // The parent goes on.
    const int before = done;
    for (int i = 0; i < 2000 && done < before + 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(done, before + 20);
    stop = true;
    busy.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(QuordllSimTest, ProcessKilledInATransactionLeavesOthersWorking)
{
    m_sim.Control({{"op", "fault"}, {"action", "never"}, {"word", 0x5F}, {"sub", kHeldSub}});
    ASSERT_NO_FATAL_FAILURE(KillPeerOnceItsCommandIsOnTheProbe());
    ASSERT_EQ(ConnectFirstProbe(), 0);
    ShortCommand command(0x19);
    EXPECT_EQ(QUOR_Type1(command.words, 22, 22), 0);
    EXPECT_EQ(command.AnsweredSub(), 0x19u);
    Peer survivor({"echo", "0x1C", "20"});
    EXPECT_EQ(survivor.Wait(), 0);
}

// The probe's process dies while a command waits for its held answer: the waiting call
// ends with the transport's receive failure instead of waiting for ever, and the next
// command fails at once.
TEST(QuordllSimProcessTest, SimulatorKilledDuringAHeldCommandFailsTheWaitingCommand)
{
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--serial", "KILLED1", "--usb"});
    ASSERT_EQ(ConnectFirstProbe(), 0);
    auto reply = sim.Control().Request({{"op", "fault"}, {"action", "hold"}, {"word", 0x5F}});
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    HeldCommand held;
    EXPECT_EQ(held.state, 1) << "the command waits for its answer";
    EXPECT_EQ(held.result.load(), -1);
    kill(sim.Pid(), SIGKILL);
    held.caller.join();
    EXPECT_EQ(held.result.load(), 0x8C01);
    ShortCommand next(kHeldSub);
    EXPECT_NE(QUOR_Type1(next.words, 22, 22), 0);
    QUOR_Close();
}

namespace {
pid_t g_stoppedSim = 0;
std::atomic<int> g_stalledTicks {0};
// Lets the stopped probe go on at the third tick.
int ContinueAtThirdTick(int)
{
    if (++g_stalledTicks == 3) {
        kill(g_stoppedSim, SIGCONT);
    }
    return 0;
}
}  // namespace

// A stopped (not dead) probe: the waiting thread keeps its ticks, whose callback here is
// what lets the probe go on; the command then gets its answer.
TEST(QuordllSimProcessTest, TicksGoOnWhileTheProbeIsStopped)
{
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--serial", "STOPPED1", "--usb"});
    ASSERT_EQ(ConnectFirstProbe(), 0);
    g_stoppedSim = sim.Pid();
    g_stalledTicks = 0;
    ASSERT_NO_FATAL_FAILURE(StopProcess(sim.Pid()));
    ShortCommand command(0x19);
    EXPECT_EQ(QUOR_Type1WithCallback(command.words, 22, 22, &ContinueAtThirdTick), 0);
    EXPECT_EQ(command.AnsweredSub(), 0x19u);
    EXPECT_GE(g_stalledTicks.load(), 3);
    kill(sim.Pid(), SIGCONT);
    QUOR_DelQuorId();
    QUOR_Close();
}

// A probe stopped past the reply time-out fails the command that waits; once it goes on, its
// late answer is dropped and every later command gets its own answer.
TEST(QuordllSimProcessTest, ProbeStoppedPastTheReplyTimeOutServesLaterCommandsOnceContinued)
{
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--serial", "STOPPED2", "--usb"});
    ASSERT_EQ(ConnectFirstProbe(), 0);
    const int firstId = QUOR_GetCurrentQuorId();
    auto reply = sim.Control().Request(
        {{"op", "fault"}, {"action", "delay"}, {"word", 0x5F}, {"delayMs", 500}});
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    {
        HeldCommand held;
        ASSERT_EQ(held.state, 1) << "the command waits for its answer";
        StopProcess(sim.Pid());
        held.caller.join();
        EXPECT_EQ(held.result.load(), 0x8C01);
    }
    ASSERT_EQ(kill(sim.Pid(), SIGCONT), 0);
    for (const std::uint32_t sub : {0x19u, 0x1Cu, 0x19u}) {
        SCOPED_TRACE(sub);
        ShortCommand command(sub);
        EXPECT_EQ(QUOR_Type1(command.words, 22, 22), 0);
        EXPECT_EQ(command.AnsweredSub(), sub);
    }
    EXPECT_NE(QUOR_GetCurrentQuorId(), firstId) << "the late answer's id was exchanged";
    EXPECT_EQ(QUOR_IsSelfReady(), 1);
    QUOR_DelQuorId();
    QUOR_Close();
}
