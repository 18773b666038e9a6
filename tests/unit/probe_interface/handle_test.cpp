/*
 * Drives QuorHandle against FakeProbe, which runs in the same process, so commands go out and
 * answers come back without hardware. Most tests start with Connect, because commands need an open
 * transport, a chosen probe and an acquired QuorId, in that order. They then run commands of the
 * three transaction types and compare the return value, the answer left in the caller's buffer and
 * the probe's log of packets and mode calls. Tests of waiting run the command on a second thread
 * and end it with Cancel. Their callbacks are plain functions that report through globals, which a
 * test resets before it starts its thread.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "command_buffer.h"
#include "fake_probe.h"
#include "probe_interface/handle.h"

using quordll::Get16;
using quordll::Put16;
using quordll::QuorHandle;

namespace {

// Keeps the sending order, so the result can be compared with a whole expected run. In the runs
// below, kind 0 marks a packet whose answer is awaited and kind 1 one that goes out ahead of its
// answer.
std::vector<int> KindsOf(const std::vector<FakeProbe::Packet>& packets, std::uint16_t code)
{
    std::vector<int> kinds;
    for (const auto& p : packets) {
        if (p.Code() == code) {
            kinds.push_back(p.kind);
        }
    }
    return kinds;
}

int CountOf(const std::vector<FakeProbe::Packet>& packets, std::uint16_t code)
{
    return static_cast<int>(KindsOf(packets, code).size());
}

// Waits until done() holds, at most 10 s (far beyond what a loaded machine needs); false when
// it never did.
template <class Done> bool WaitUntil(const Done& done)
{
    // The steady clock keeps the limit at 10 s even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so one that comes true during the last sleep
    // still counts as met.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// Gives each test a new probe and one initialised handle. The probe is made first and destroyed
// last, so the transport is there for the handle's whole life, including the work its destructor
// does.
class HandleTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the namespace is set before any handle here
    // takes a slot.
    static void SetUpTestSuite() { UseTestNamespace(); }

    void SetUp() override
    {
        m_probe = std::make_unique<FakeProbe>();
        m_handle = std::make_unique<QuorHandle>();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // a handle that failed to initialise.
        ASSERT_EQ(m_handle->Init(true), 0);
    }
    void TearDown() override
    {
        m_handle.reset();
        m_probe.reset();
    }

    // Open (-1), select USB/HID, pick probe 0, acquire a QuorId.
    void Connect(QuorHandle& handle)
    {
        // A failed ASSERT leaves this helper only and the calling test goes on, so later errors in
        // that test may be mere consequences of the first one reported.
        ASSERT_EQ(handle.Open(-1), 0);
        ASSERT_EQ(handle.Sel(12), 0);
        ASSERT_TRUE(handle.Handshk().SelConnectNo(0, handle.InstanceId()));
        int id = 0;
        ASSERT_EQ(handle.AcreQuorId(&id), 0);
    }

    std::unique_ptr<FakeProbe> m_probe;
    std::unique_ptr<QuorHandle> m_handle;
};

// Walks the whole path once: open, select, enumerate, acquire, one command, release. It checks the
// reservation calls as well as the data.
TEST_F(HandleTest, OpenSelectEnumerateAcquireAndRoundTrip)
{
    ASSERT_EQ(m_handle->Open(-1), 0);
    EXPECT_EQ(m_handle->GetOpenKind(), -1);
    ASSERT_EQ(m_handle->Sel(12), 0);
    EXPECT_EQ(m_handle->GetOpenKind(), 12);
    EXPECT_EQ(m_handle->IsSelfReady(), 0);  // framed, no QuorId yet
    EXPECT_EQ(m_handle->Handshk().GetProductId(0), 0xD001u);
    EXPECT_EQ(m_handle->Handshk().GetProductId(1), 0xD002u);
    // The fake has two devices by default, so index 2 is the first one past the end and reads as
    // product id 0.
    EXPECT_EQ(m_handle->Handshk().GetProductId(2), 0u);
    ASSERT_TRUE(m_handle->Handshk().SelConnectNo(1, m_handle->InstanceId()));

    // Remembers how many mode calls came before the acquisition, so that the loop below looks only
    // at those the acquisition makes.
    const auto modesBefore = m_probe->Modes().size();
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    EXPECT_EQ(id, 1);
    // The timed claim and the transaction's own claim nest: one reservation, one release.
    using Modes = std::vector<std::pair<int, int>>;
    Modes claims;
    const auto modes = m_probe->Modes();
    for (auto it = modes.begin() + static_cast<long>(modesBefore); it != modes.end(); ++it) {
        // Mode 8 is the timed claim and mode 6 claims or frees the device by its value; other
        // modes play no part in this count.
        if (it->first == 6 || it->first == 8) {
            claims.push_back(*it);
        }
    }
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[0].first, 8);
    // Within the 3000 ms budget, in steps that a cancel can end.
    EXPECT_GT(claims[0].second, 0);
    EXPECT_LE(claims[0].second, quordll::WaitBound::kStep.count());
    EXPECT_EQ(claims[1], (std::pair<int, int> {6, 0}));
    EXPECT_EQ(m_handle->GetCurrentQuorId(), 1);
    EXPECT_EQ(m_handle->IsSelfReady(), 1);

    std::uint8_t* lent = nullptr;
    ASSERT_EQ(m_handle->GetBlf(&lent), 0);
    // The lent buffer serves both ways: the code goes at offset 0 and a data word at offset 2. The
    // answer then overwrites it, so offset 0 reads as status 0 and the echoed word is still
    // 0xBEEF.
    Put16(lent, 0x50);
    Put16(lent + 2, 0xBEEF);
    EXPECT_EQ(m_handle->Type1(reinterpret_cast<std::uint16_t*>(lent), 4, 16), 0);
    EXPECT_EQ(Get16(lent), 0);
    EXPECT_EQ(Get16(lent + 2), 0xBEEF);

    const auto sent = m_probe->Sent();
    // One packet for the acquisition (0x8A) and one for command 0x50; the enumeration and
    // selection above send none.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].quorId, 0);  // 0x8A goes out under QuorId 0
    EXPECT_EQ(sent[1].instance, m_handle->InstanceId());
    EXPECT_EQ(sent[1].quorId, 1);
    EXPECT_EQ(sent[1].data.size(), 4u);
    // The device is reserved around each transaction and freed after it.
    int reserved = 0;
    for (const auto& [mode, value] : m_probe->Modes()) {
        // Adds 1 for a claim, by mode 8 or by mode 6 with value 1, and takes 1 off for mode 6 with
        // another value. A sum of 0 means that claims and releases balance over the whole test.
        reserved += mode == 8 || (mode == 6 && value == 1) ? 1 : (mode == 6 ? -1 : 0);
    }
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(m_handle->DelQuorId(), 0);
    EXPECT_EQ(m_probe->Sent().back().Code(), 0x8B);
}

// Covers which open kinds are accepted and the rule that the buffer is lent to one borrower at a
// time.
TEST_F(HandleTest, SmallContractsOfOpenAndBuffer)
{
    EXPECT_EQ(m_handle->Open(3), 0xFFFF);
    EXPECT_EQ(m_handle->Open(11), 0xFFFF);
    ASSERT_EQ(m_handle->Open(5), 0);
    EXPECT_EQ(m_handle->GetOpenKind(), 5);
    Command command(0x50);
    EXPECT_NE(m_handle->Type1(command.Words(), 4, 16), 0);  // kind 5 opens nothing

    std::uint8_t* lent = nullptr;
    EXPECT_EQ(m_handle->GetBlf(&lent), 0);
    // The buffer is still out on loan from the call before, so a second request is refused until
    // the next open.
    EXPECT_EQ(m_handle->GetBlf(&lent), 0xFFFF);
    ASSERT_EQ(m_handle->Open(-1), 0);
    EXPECT_EQ(m_handle->GetBlf(&lent), 0);  // every open takes the buffer back
}

// Without a QuorId both a command and a release fail inside the handle: the empty log shows that
// nothing reached the probe.
TEST_F(HandleTest, CommandWithoutQuorIdIsRefused)
{
    ASSERT_EQ(m_handle->Sel(12), 0);
    Command command(0x50);
    EXPECT_EQ(m_handle->Type1(command.Words(), 4, 16), 0xFFFF);
    EXPECT_TRUE(m_probe->Sent().empty());
    EXPECT_EQ(m_handle->DelQuorId(), 0xFFFF);
    EXPECT_TRUE(m_probe->Sent().empty());
}

// The fake's default credit is 4. A run starts with Type3_1, goes on with Type3_2 and ends with
// Type3_3, which collects what is still outstanding.
TEST_F(HandleTest, Type3RunWithCreditFourPipelinesThreePackets)
{
    Connect(*m_handle);
    Command first(0x60, 0);
    ASSERT_EQ(m_handle->Type3_1(first.Words(), 4), 0);
    for (std::uint16_t n = 1; n <= 4; ++n) {
        Command next(0x60, n);
        ASSERT_EQ(m_handle->Type3_2(next.Words(), 4), 0) << n;
    }
    // The closing packet carries code 0 and not 0x60, so the list below has five entries: one
    // start and four followers.
    Command last(0x0000);
    ASSERT_EQ(m_handle->Type3_3(last.Words(), 2), 0);
    // Start waits; packets 2 to 4 of the stream go without waiting; the fifth waits for all.
    EXPECT_EQ(KindsOf(m_probe->Sent(), 0x60), (std::vector<int> {0, 1, 1, 1, 0}));
    // The fake device's out pipe takes 64-byte packets: the small pipe follows the packet kind.
    std::vector<int> pipe;
    for (const auto& [mode, value] : m_probe->Modes()) {
        if (mode == 4) {
            pipe.push_back(value);
        }
    }
    // Mode 4 is set only when the packet kind changes. The three pipelined packets in a row share
    // one switch to 1, and the next waiting packet switches back to 0.
    EXPECT_EQ(pipe, (std::vector<int> {1, 0}));
    std::vector<std::uint8_t> marks;
    for (const auto& p : m_probe->Sent()) {
        if (p.Code() == 0x8C) {
            // The byte right after the two-byte code tells the 0x8C packets apart: the run opens
            // with 'b' and closes with 'a'.
            marks.push_back(p.data[2]);
        }
    }
    EXPECT_EQ(marks, (std::vector<std::uint8_t> {'b', 'a'}));
}

// A window of 1 set on the handle wins over the device's credit of 4, so no packet of the run goes
// out ahead of its answer.
TEST_F(HandleTest, FlowWindowOneWaitsForEveryAnswer)
{
    Connect(*m_handle);
    m_handle->SetType3OpeCmdPktAlloc(1);
    Command first(0x60);
    ASSERT_EQ(m_handle->Type3_1(first.Words(), 4), 0);
    for (int n = 0; n < 3; ++n) {
        Command next(0x60);
        ASSERT_EQ(m_handle->Type3_2(next.Words(), 4), 0);
    }
    Command last(0);
    ASSERT_EQ(m_handle->Type3_3(last.Words(), 2), 0);
    EXPECT_EQ(KindsOf(m_probe->Sent(), 0x60), (std::vector<int> {0, 0, 0, 0}));
}

// A pipelined packet returns before its answer is read, so its error can only surface later. Here
// the second packet fails, yet its own call returns 0 and the closing call brings the error.
TEST_F(HandleTest, ErrorInAnEarlierPipelinedAnswerIsReportedByTheFinalPacket)
{
    Connect(*m_handle);
    int pipelined = 0;
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> std::optional<std::vector<FakeProbe::Frame>> {
        // The counter rises only for pipelined 0x60 packets, so just the first of them gets the
        // error; the rest fall back to the default answers.
        if (p.Code() == 0x60 && p.kind == 1 && ++pipelined == 1) {
            auto piece = FakeProbe::Status(0x3035);
            piece[2] = 0xAB;
            return std::vector<FakeProbe::Frame> {FakeProbe::Answer(p.instance, p.quorId, {piece})};
        }
        return std::nullopt;
    });
    Command first(0x60);
    ASSERT_EQ(m_handle->Type3_1(first.Words(), 4), 0);
    Command second(0x60);
    ASSERT_EQ(m_handle->Type3_2(second.Words(), 4), 0);
    Command last(0);
    EXPECT_EQ(m_handle->Type3_3(last.Words(), 2), 0x3035);
    EXPECT_EQ(last.Status(), 0x3035);
    // The marker byte shows that the failed packet's answer lands in the closing command's buffer
    // as a whole, not just its status.
    EXPECT_EQ(last.bytes[2], 0xAB);
}

// With credit n, one waiting packet is followed by n - 1 pipelined ones before the next wait.
// Credit 2 gives 0, 1, 0; credit 1 gives waiting packets throughout, and credit 0 is treated the
// same.
TEST_F(HandleTest, CreditFromTheBeginNotice)
{
    struct Case {
        const char* name;
        int credit;
        std::vector<int> kinds;
    };
    const Case cases[] = {{"credit 0 counts as 1", 0, {0, 0, 0}}, {"credit 2", 2, {0, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a connection of its own, so the fixture's pair is rebuilt in the
        // fixture's order: handle gone first, probe made first. The credit is set before the new
        // handle connects.
        m_handle.reset();
        m_probe.reset();
        m_probe = std::make_unique<FakeProbe>();
        m_probe->credit = c.credit;
        m_handle = std::make_unique<QuorHandle>();
        ASSERT_EQ(m_handle->Init(true), 0);
        Connect(*m_handle);
        Command first(0x60);
        ASSERT_EQ(m_handle->Type3_1(first.Words(), 4), 0);
        for (int n = 0; n < 2; ++n) {
            Command next(0x60);
            ASSERT_EQ(m_handle->Type3_2(next.Words(), 4), 0);
        }
        Command last(0);
        ASSERT_EQ(m_handle->Type3_3(last.Words(), 2), 0);
        EXPECT_EQ(KindsOf(m_probe->Sent(), 0x60), c.kinds);
    }
}

// Asking for a split answer when no split command was started fails with 0x8C02, both as the
// return value and as the status in the buffer.
TEST_F(HandleTest, SplitAnswerWithoutStartIsRefused)
{
    Connect(*m_handle);
    Command command(0x70);
    EXPECT_EQ(m_handle->Type2_2(command.Words(), 16), 0x8C02);
    EXPECT_EQ(command.Status(), 0x8C02);
}

// Type2_1 sends the command and Type2_2 fetches one answer per call. Status 1 leaves the
// transaction open and status 0 ends it, so a third fetch is refused.
TEST_F(HandleTest, SplitTransactionDeliversEachAnswer)
{
    Connect(*m_handle);
    m_probe->SetScript([](const FakeProbe::Packet& p) -> std::optional<std::vector<FakeProbe::Frame>> {
        if (p.Code() != 0x70) {
            return std::nullopt;
        }
        return std::vector<FakeProbe::Frame> {FakeProbe::Answer(p.instance, p.quorId, {FakeProbe::Status(1)}),
                                              FakeProbe::Answer(p.instance, p.quorId, {FakeProbe::Status(0)})};
    });
    Command command(0x70);
    ASSERT_EQ(m_handle->Type2_1(command.Words(), 4), 0);
    // The start call does not deliver a device answer: it leaves status 2 in the buffer, and the
    // scripted 1 and 0 come with the fetches.
    EXPECT_EQ(command.Status(), 2);
    ASSERT_EQ(m_handle->Type2_2(command.Words(), 16), 0);
    EXPECT_EQ(command.Status(), 1);
    ASSERT_EQ(m_handle->Type2_2(command.Words(), 16), 0);
    EXPECT_EQ(command.Status(), 0);
    EXPECT_EQ(m_handle->Type2_2(command.Words(), 16), 0x8C02);
}

// Two refusals are treated differently: 0x8A2D ends the acquisition at once, while 0x8A41 is tried
// again.
TEST_F(HandleTest, QuorIdAcquisitionRefusals)
{
    ASSERT_EQ(m_handle->Sel(12), 0);
    ASSERT_TRUE(m_handle->Handshk().SelConnectNo(0, m_handle->InstanceId()));
    int tries = 0;
    std::uint16_t refusal = 0x8A2D;
    int refusals = 1;
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> std::optional<std::vector<FakeProbe::Frame>> {
        // The code is compared first, so only acquisition packets raise the count. The variables
        // are captured by reference, so the second half of the test changes them without setting a
        // new script.
        if (p.Code() == 0x8A && tries++ < refusals) {
            return std::vector<FakeProbe::Frame> {FakeProbe::Answer(p.instance, p.quorId, {FakeProbe::Status(refusal, 4)})};
        }
        return std::nullopt;
    });
    int id = 0;
    EXPECT_EQ(m_handle->AcreQuorId(&id), 0x8A2D);
    // A failed acquisition writes 0xFFFF to the caller's id, the same value the handle reports
    // while it has no QuorId.
    EXPECT_EQ(id, 0xFFFF);
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(m_handle->GetCurrentQuorId(), 0xFFFF);

    tries = 0;
    refusal = 0x8A41;
    refusals = 3;
    EXPECT_EQ(m_handle->AcreQuorId(&id), 0);
    // Three refusals and then the default answer make four tries within one call.
    EXPECT_EQ(tries, 4);
    EXPECT_NE(id, 0xFFFF);
    std::uint8_t last[16];
    // The last refusal stays readable although the acquisition succeeded in the end. Its length is
    // 4 because the script built a 4-byte status.
    EXPECT_EQ(m_handle->Rcvans().GetLastErrorAns(16, last), 4);
    EXPECT_EQ(Get16(last), 0x8A41);
}

// An answer with status 3 is only interim, so Type1 reads on until the next one. The 0x42 byte
// proves that the final answer is the one delivered.
TEST_F(HandleTest, InterimAnswerIsNeverSeenByTheCaller)
{
    Connect(*m_handle);
    m_probe->SetScript([](const FakeProbe::Packet& p) -> std::optional<std::vector<FakeProbe::Frame>> {
        if (p.Code() != 0x50) {
            return std::nullopt;
        }
        auto done = FakeProbe::Status(0);
        done[2] = 0x42;
        return std::vector<FakeProbe::Frame> {FakeProbe::Answer(p.instance, p.quorId, {FakeProbe::Status(3)}),
                                              FakeProbe::Answer(p.instance, p.quorId, {done})};
    });
    Command command(0x50);
    EXPECT_EQ(m_handle->Type1(command.Words(), 4, 16), 0);
    EXPECT_EQ(command.bytes[2], 0x42);
}

TEST_F(HandleTest, HungCommandEndsWithTheCancelStatusAfterCancel)
{
    Connect(*m_handle);
    // The value -1 stands for a call that has not returned, as it differs from each status
    // expected here.
    std::atomic<int> result {-1};
    std::thread caller([&] {
        Command command(0x77);
        result = m_handle->Type1(command.Words(), 4, 16);
    });
    int state = 0;
    // Polls for up to about a second until the other thread is really waiting, since a cancel sent
    // before that would test something else.
    for (int i = 0; i < 100 && state == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = m_handle->Rcvans().GetState();
    }
    EXPECT_EQ(state, 1);
    EXPECT_EQ(result.load(), -1);
    m_handle->Cancel();
    caller.join();
    // 0xFFFD is the fake's default cancel status, so the result comes from the answer to the held
    // command that the cancel sets free.
    EXPECT_EQ(result.load(), 0xFFFD);
    EXPECT_EQ(m_handle->GetCancelCount(), 1);
    const auto sent = m_probe->Sent();
    EXPECT_EQ(CountOf(sent, 0x89), 1);
    EXPECT_EQ(sent.back().Code(), 0x89);
    EXPECT_EQ(sent.back().quorId, m_handle->GetCurrentQuorId());
}

// A time-out also sends one 0x89 to the probe, but the caller gets 0x8C04 instead of the cancel
// status.
TEST_F(HandleTest, AnswerTimeOutCancelsFromTheTickThatReachesIt)
{
    Connect(*m_handle);
    m_handle->Rcvans().SetAnsTimeOutMs(250);
    const auto start = std::chrono::steady_clock::now();
    Command command(0x77);
    EXPECT_EQ(m_handle->Type1(command.Words(), 4, 16), 0x8C04) << "a time-out: nobody cancelled";
    const auto waited = std::chrono::steady_clock::now() - start;
    // The limit is checked at ticks, not at the exact time. With ticks 100 ms apart, 100 and 200
    // fall short of 250, and the one at 300 is the first to reach it.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(CountOf(m_probe->Sent(), 0x89), 1);
}

namespace {
std::atomic<int> g_ticks {0};
std::vector<std::thread::id> g_tickThreads;  // written by the waiting thread only
std::atomic<int> g_recordedTicks {0};
int RecordTick(int)
{
    g_tickThreads.push_back(std::this_thread::get_id());
    // Raised after the push, so a count of 2 means that two entries exist. The vector itself is
    // read only after the thread has been joined.
    ++g_recordedTicks;
    return 0;
}
}  // namespace

// The thread that issues a command must read the transport itself and run its tick callback
// itself; a reader thread behind the scenes would show up in either list.
TEST_F(HandleTest, CallingThreadReadsItsOwnAnswerAndRunsItsCallbacksBetweenReads)
{
    Connect(*m_handle);
    g_tickThreads.clear();
    g_recordedTicks = 0;
    std::vector<std::thread::id> readers = m_probe->Readers();  // this thread's, connecting
    std::thread::id callerId;
    std::atomic<int> result {-1};
    std::thread caller([&] {
        callerId = std::this_thread::get_id();
        Command quick(0x50);
        m_handle->Type1(quick.Words(), 4, 16);
        Command held(0x77);
        result = m_handle->Type1WithCallback(held.Words(), 4, 16, &RecordTick);
    });
    while (g_recordedTicks.load() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_handle->Cancel();
    caller.join();
    EXPECT_EQ(result.load(), 0xFFFD);
    readers.push_back(callerId);
    // Readers lists each thread once, by first read, so equality means that only the connecting
    // thread and then the caller ever read.
    EXPECT_EQ(m_probe->Readers(), readers) << "no hand-over to another thread and back";
    ASSERT_FALSE(g_tickThreads.empty());
    EXPECT_EQ(g_tickThreads, std::vector<std::thread::id>(g_tickThreads.size(), callerId));
}

namespace {
// Returns 1 on the first tick only; that value asks for attention, and 0 lets the wait go on
// quietly.
int TickOnce(int) { return ++g_ticks == 1 ? 1 : 0; }
std::atomic<int> g_enterCalls {0};
void OnEnter() { ++g_enterCalls; }
}  // namespace

TEST_F(HandleTest, TickCallbackRaisesAttentionOnce)
{
    Connect(*m_handle);
    g_ticks = 0;
    std::atomic<int> result {-1};
    std::thread caller([&] {
        Command command(0x77);
        result = m_handle->Type1WithCallback(command.Words(), 4, 16, &TickOnce);
    });
    // The second tick can only start after the first callback has returned, so by then its request
    // for attention has been made.
    while (g_ticks.load() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reading the state takes the attention away: the first read gives 3, the second is back to 1,
    // the plain waiting state.
    EXPECT_EQ(m_handle->Rcvans().GetState(), 3);
    EXPECT_EQ(m_handle->Rcvans().GetState(), 1);
    m_handle->Cancel();
    caller.join();
}

namespace {
// Ticks of a held command: the elapsed values given, and a callback that takes long once.
std::vector<int> g_elapsed;  // written by the waiting thread only
std::atomic<int> g_elapsedCount {0};
int SlowFirstTick(int ms)
{
    g_elapsed.push_back(ms);
    if (g_elapsed.size() == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Counted at the very end, after the slow sleep, so a count of 3 means that three elapsed
    // values are complete.
    ++g_elapsedCount;
    return 0;
}

// Which thread ran which of two callbacks, and how often the first one ran.
std::mutex g_ownerMutex;
// Two threads add to this list, hence the mutex; the test reads it without the lock once both have
// been joined.
std::vector<std::pair<char, std::thread::id>> g_owners;
std::atomic<int> g_aTicks {0};
int TickA(int)
{
    std::lock_guard<std::mutex> guard(g_ownerMutex);
    g_owners.emplace_back('A', std::this_thread::get_id());
    ++g_aTicks;
    return 0;
}
int TickB(int)
{
    std::lock_guard<std::mutex> guard(g_ownerMutex);
    g_owners.emplace_back('B', std::this_thread::get_id());
    return 0;
}
// Set when the second command enters, right before it waits for the command lock.
std::atomic<bool> g_bEntered {false};
void NoteBEntered() { g_bEntered = true; }
}  // namespace

// The elapsed time passed to the callback must be measured and not computed from the number of
// ticks, which would miss time spent inside a slow callback.
TEST_F(HandleTest, TickCallbackGetsTheTimeMeasuredSinceTheWaitBegan)
{
    Connect(*m_handle);
    g_elapsed.clear();
    g_elapsedCount = 0;
    std::atomic<int> result {-1};
    const auto begin = std::chrono::steady_clock::now();
    std::thread caller([&] {
        Command command(0x77);
        result = m_handle->Type1WithCallback(command.Words(), 4, 16, &SlowFirstTick);
    });
    while (g_elapsedCount.load() < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken from before the thread starts until after the third tick, so it is an upper limit for
    // the first three values only. Later ticks may exceed it, which is why the loop stops at
    // three.
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - begin)
                           .count();
    m_handle->Cancel();
    caller.join();
    EXPECT_EQ(result.load(), 0xFFFD);
    ASSERT_GE(g_elapsed.size(), 3u);
    // The second tick comes after the first callback's 250 ms, whatever the count of ticks.
    EXPECT_GE(g_elapsed[1] - g_elapsed[0], 250);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(g_elapsed[i], 100);
        EXPECT_LE(g_elapsed[i], bound);
        if (i > 0) {
            EXPECT_GT(g_elapsed[i], g_elapsed[i - 1]);
        }
    }
}

// While A holds the command lock, B comes along with another callback. Each callback must run on
// its own thread, and B's arrival must not replace A's.
TEST_F(HandleTest, EachThreadsTickCallbackRunsInItsOwnWaitOnly)
{
    Connect(*m_handle);
    g_owners.clear();
    g_aTicks = 0;
    g_bEntered = false;
    // Only B sends code 0x50, so the flag cannot be set by A's command.
    ASSERT_EQ(m_handle->EntryCallBackAtCmdEnter(&NoteBEntered, 0x50), 1);
    std::thread::id aId, bId;
    std::atomic<int> aResult {-1}, bResult {-1};
    std::thread a([&] {
        aId = std::this_thread::get_id();
        Command held(0x77);
        aResult = m_handle->Type1WithCallback(held.Words(), 4, 16, &TickA);
    });
    // B starts only after A has ticked, which shows that A is already in its wait and B has to
    // queue behind it.
    const bool aTicked = WaitUntil([] { return g_aTicks.load() >= 1; });
    std::thread b([&] {
        bId = std::this_thread::get_id();
        Command quick(0x50);
        bResult = m_handle->Type1WithCallback(quick.Words(), 4, 16, &TickB);
    });
    // B waits for the command lock while A's wait ticks on.
    const bool bEntered = WaitUntil([] { return g_bEntered.load(); });
    const int ticksBefore = g_aTicks.load();
    // Three more ticks after B's entry prove that A's callback is still the one in use during A's
    // wait.
    const bool aTickedOn = WaitUntil([&] { return g_aTicks.load() >= ticksBefore + 3; });
    // Ends A's held command, which lets B go on to its own, uncancelled result of 0.
    m_handle->Cancel();
    a.join();
    b.join();
    // The checks come after both joins because a fatal one before them would destroy a running
    // std::thread, which terminates the whole program.
    EXPECT_TRUE(aTicked);
    EXPECT_TRUE(bEntered);
    EXPECT_TRUE(aTickedOn) << "A's wait went on with A's callback";
    EXPECT_EQ(aResult.load(), 0xFFFD);
    EXPECT_EQ(bResult.load(), 0);
    for (const auto& [which, thread] : g_owners) {
        EXPECT_EQ(thread, which == 'A' ? aId : bId) << which;
    }
}

TEST_F(HandleTest, CommandEntryCallbackRunsForItsCodeOnly)
{
    Connect(*m_handle);
    g_enterCalls = 0;
    EXPECT_EQ(m_handle->EntryCallBackAtCmdEnter(&OnEnter, 0x5F), 1);
    // The function is already registered, so this returns 0 and adds no second entry: the two
    // commands below cause one call, not two.
    EXPECT_EQ(m_handle->EntryCallBackAtCmdEnter(&OnEnter, 0x50), 0);
    Command other(0x50);
    Command matching(0x5F);
    m_handle->Type1(other.Words(), 4, 16);
    m_handle->Type1(matching.Words(), 4, 16);
    EXPECT_EQ(g_enterCalls.load(), 1);
    m_handle->LeaveCallBackAtCmdEnter(&OnEnter);
    m_handle->Type1(matching.Words(), 4, 16);
    EXPECT_EQ(g_enterCalls.load(), 1);
}

// Two handles share one in-pipe, so either may read the other's answer. The reader must post it to
// the owner's mailbox and go on reading for its own.
TEST_F(HandleTest, AnswerReadByAnotherInstanceArrivesThroughItsMailbox)
{
    Connect(*m_handle);
    auto other = std::make_unique<QuorHandle>();
    ASSERT_EQ(other->Init(false), 0);
    Connect(*other);
    // An answer for this handle sits on the device; the other handle reads it first.
    Command mine(0x50, 0x1234);
    std::uint8_t frame[4352];
    const auto answer = FakeProbe::Answer(m_handle->InstanceId(), m_handle->GetCurrentQuorId(),
                                          {FakeProbe::Status(0)});
    std::memcpy(frame, answer.data(), answer.size());
    // Offset 16 of the frame comes out as offset 2 of the received answer below, right after the
    // status word.
    Put16(frame + 16, 0x5678);
    m_probe->Queue(FakeProbe::Frame(frame, frame + answer.size()));
    const std::uint32_t postsBefore = m_handle->Tamrik().PostCount();
    Command theirs(0x50, 0x9999);
    // This call meets the foreign answer first, passes it on and returns with its own, as the
    // echoed 0x9999 shows.
    ASSERT_EQ(other->Type1(theirs.Words(), 4, 16), 0);
    EXPECT_EQ(Get16(theirs.bytes + 2), 0x9999);
    EXPECT_EQ(m_handle->Tamrik().PostCount(), postsBefore + 1);
    // The next receive of this handle takes the mailbox before the transport.
    std::uint16_t len = 16;
    std::uint8_t got[16] = {};
    EXPECT_EQ(m_handle->Rcvans().Receive(m_handle->GetCurrentQuorId(), &len, got), 0);
    EXPECT_EQ(Get16(got + 2), 0x5678);
    // With the answer taken out, all four mailbox places are free again.
    EXPECT_EQ(m_handle->Tamrik().FreeCount(), 4);
}

// The stray frame names this instance but a QuorId it does not use. It must be passed over, so
// that the command still gets its own answer with the echoed 7.
TEST_F(HandleTest, AnswerForAQuorIdNobodyReceivesDoesNotBlockTheHandle)
{
    Connect(*m_handle);
    // A late answer for a QuorId this instance no longer receives.
    m_probe->Queue(FakeProbe::Answer(m_handle->InstanceId(), 0x33, {FakeProbe::Status(0)}));
    Command command(0x50, 7);
    EXPECT_EQ(m_handle->Type1(command.Words(), 4, 16), 0);
    EXPECT_EQ(Get16(command.bytes + 2), 7);
}

TEST_F(HandleTest, ReleaseFreesTheSlotInitTookWhateverTheInstanceIdBecame)
{
    auto other = std::make_unique<QuorHandle>();
    ASSERT_EQ(other->Init(false), 0);
    const int mine = m_handle->InstanceId();
    const int theirs = other->InstanceId();
    // Both handles now report the same instance id. A release that went by the current id would
    // free the slot of the fixture's handle instead of its own.
    other->SetInstanceId(mine);
    other.reset();
    EXPECT_TRUE(m_handle->IsSlotTaken(mine));
    EXPECT_FALSE(m_handle->IsSlotTaken(theirs));
}

TEST_F(HandleTest, SlotOfAProcessThatDiedWithoutReleasingItReadsAsFree)
{
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    if (child == 0) {
        QuorHandle handle;
        const int id = handle.Init(false) == 0 ? handle.InstanceId() : 0;
        char end = 0;
        // Reports the slot, then blocks until the parent writes a byte, so the parent can see the
        // slot as taken while its owner is alive.
        const bool ok = write(toParent[1], &id, sizeof id) == sizeof id &&
                        read(toChild[0], &end, 1) == 1;
        _exit(ok ? 0 : 1);  // ends without giving the slot back
    }
    int theirs = 0;
    ASSERT_EQ(read(toParent[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    EXPECT_NE(theirs, 0);
    EXPECT_TRUE(m_handle->IsSlotTaken(theirs));
    EXPECT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    // Waits until the child has really ended; before that the slot could still rightly read as
    // taken.
    waitpid(child, &status, 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
        close(fd);
    }
    EXPECT_FALSE(m_handle->IsSlotTaken(theirs));
    // Finding the dead owner's slot free must not affect the slot of a living one.
    EXPECT_TRUE(m_handle->IsSlotTaken(m_handle->InstanceId()));
}

// There are 100 slots. Init must fail once they are used up, and giving back one handle must make
// room for exactly the next.
TEST_F(HandleTest, HundredAndFirstHandleCannotBeMade)
{
    std::vector<std::unique_ptr<QuorHandle>> handles;
    for (;;) {
        auto handle = std::make_unique<QuorHandle>();
        if (handle->Init(false) != 0) {
            break;
        }
        handles.push_back(std::move(handle));
        // Stops the loop if Init never fails, which would otherwise run without end.
        ASSERT_LE(handles.size(), 100u);
    }
    EXPECT_EQ(handles.size(), 99u);  // the fixture's handle holds one slot
    handles.pop_back();
    auto again = std::make_unique<QuorHandle>();
    EXPECT_EQ(again->Init(false), 0);
}

TEST_F(HandleTest, BridgeRequestsNeedTheExactName)
{
    EXPECT_EQ(m_handle->ReqBrdg(QuorHandle::kServerRequest, QuorHandle::kServerName, "Bridge"), 0);
    EXPECT_EQ(m_handle->ReqBrdg(QuorHandle::kServerRequest, QuorHandle::kServerName, "x"), 0xFFFF);
    // The comparison is case-sensitive: "bridge" does not clear the request made as "Bridge",
    // which the next query still finds.
    EXPECT_EQ(m_handle->ClrReqBrdg(QuorHandle::kServerRequest, QuorHandle::kServerName, "bridge"),
              0xFFFF);
    char name[256];
    EXPECT_EQ(m_handle->GetReqBrdgName(QuorHandle::kServerRequest, QuorHandle::kServerName, name), 0);
    EXPECT_STREQ(name, "Bridge");
    EXPECT_EQ(m_handle->ClrReqBrdg(QuorHandle::kServerRequest, QuorHandle::kServerName, "Bridge"), 0);
    EXPECT_EQ(m_handle->GetReqBrdgName(QuorHandle::kServerRequest, QuorHandle::kServerName, name),
              0xFFFF);
    // A failed query also empties the caller's buffer, so the name from the earlier query does not
    // linger.
    EXPECT_STREQ(name, "");
}

TEST_F(HandleTest, ReleasingAHandleWhileAnAnswerIsAwaitedDoesNotHang)
{
    Connect(*m_handle);
    Command command(0x77);  // never answered unless cancelled
    ASSERT_EQ(m_handle->Type2_1(command.Words(), 4), 0);
    // Gives the started transaction time to be under way before the handle is taken down.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_handle->ReleaseCmdMutex();
    const auto start = std::chrono::steady_clock::now();
    // Destroys the handle with its answer still outstanding and no cancel from the test. The
    // fixture's later reset then finds an empty pointer and does nothing.
    m_handle.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}
