// QuorIds against the in-process probe: which ids the probe keeps given out, which answer
// each command takes, and what the owners' table says while a command is on its way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "command_buffer.h"
#include "fake_probe.h"
#include "probe_interface/handle.h"
#include "probe_interface/owners_layout.h"
#include "probe_interface/quorid_owners.h"

using quordll::Get16;
using quordll::Put16;
using quordll::QuorHandle;
using Frames = std::optional<std::vector<FakeProbe::Frame>>;

namespace {

// An answer that gives out id (status 0), for the acquire of instance.
FakeProbe::Frame GivenOut(int instance, std::uint16_t id)
{
    auto piece = FakeProbe::Status(0, 4);
    Put16(&piece[2], id);
    return FakeProbe::Answer(instance, 0, {piece});
}

// An answer to command code that echoes the code.
FakeProbe::Frame Echo(int instance, std::uint16_t quorId, std::uint16_t code)
{
    auto piece = FakeProbe::Status(0);
    Put16(&piece[2], code);
    return FakeProbe::Answer(instance, quorId, {piece});
}

// The late answers kept so far, then the echo of the command p.
std::vector<FakeProbe::Frame> LateThenEcho(std::vector<FakeProbe::Frame>& late,
                                           const FakeProbe::Packet& p)
{
    auto frames = std::move(late);
    late.clear();
    frames.push_back(Echo(p.instance, p.quorId, p.Code()));
    return frames;
}

// A probe that answers 0x55 only after its receive gave up (with the next command's answer),
// never answers a cancel, leaves the QuorId commands (0x8A, 0x8B) to ids, and echoes the rest.
FakeProbe::Script LateAnswerScript(std::vector<FakeProbe::Frame>& late, FakeProbe::Script ids)
{
    return [&late, ids](const FakeProbe::Packet& p) -> Frames {
        switch (p.Code()) {
        case 0x55:
            late.push_back(Echo(p.instance, p.quorId, 0x55));
            return std::vector<FakeProbe::Frame> {};
        case 0x89:
            return std::vector<FakeProbe::Frame> {};
        case 0x8A:
        case 0x8B:
            return ids(p);
        default:
            return LateThenEcho(late, p);
        }
    };
}

// Another process that marked an acquire of device in the owners' table (its answer may come
// no later than now); it lives while the object does, or ends at once with ended.
class OtherAcquirer {
public:
    OtherAcquirer(std::uint64_t device, bool ended)
    {
        int marked[2];
        int end[2];
        if (pipe(marked) != 0 || pipe(end) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(marked[0]);
            close(end[1]);
            quordll::QuorIdOwners owners;
            owners.Attach();
            const char done = owners.Announce(device, 250, 0) == 0 ? 'y' : 'n';
            (void)!write(marked[1], &done, 1);
            char line;
            if (!ended) {
                (void)!read(end[0], &line, 1);
            }
            _exit(0);
        }
        close(marked[1]);
        close(end[0]);
        m_end = end[1];
        char done = 'n';
        m_marked = read(marked[0], &done, 1) == 1 && done == 'y';
        close(marked[0]);
        if (ended) {
            Stop();
        }
    }
    ~OtherAcquirer() { Stop(); }
    bool Marked() const { return m_marked; }

private:
    void Stop()
    {
        if (m_end >= 0) {
            close(m_end);
            m_end = -1;
        }
        if (m_pid > 0) {
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    pid_t m_pid = -1;
    int m_end = -1;
    bool m_marked = false;
};

// Ids the probe gave out (acquire answers it sent) and has not been given back (0x8B).
class IdLedger {
public:
    void Sent(const FakeProbe::Packet& p) {
        if (p.Code() == 0x8B) {
            held.erase(p.quorId);
        }
    }
    void GaveOut(std::uint16_t id) { held.insert(id); }
    std::set<std::uint16_t> held;
};

class QuorIdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseTestNamespace(); }
    void SetUp() override
    {
        ForgetAllQuorIdRecords();  // each test's probe is a fresh one
        m_probe = std::make_unique<FakeProbe>();
        m_handle = std::make_unique<QuorHandle>();
        ASSERT_EQ(m_handle->Init(false), 0);
        ASSERT_EQ(m_handle->Open(-1), 0);
        ASSERT_EQ(m_handle->Sel(12), 0);
        ASSERT_TRUE(m_handle->Handshk().SelConnectNo(0, m_handle->InstanceId()));
    }
    void TearDown() override
    {
        m_probe->SetScript(nullptr);  // it refers to the test's own variables
        m_probe->sendFails = nullptr;
        m_handle.reset();
        m_probe.reset();
    }
    int Instance() const { return m_handle->InstanceId(); }
    std::uint64_t Device() const { return m_handle->Handshk().DeviceKey(); }
    // How often code went out for quorId.
    int SentOf(std::uint16_t code, std::uint16_t quorId)
    {
        int n = 0;
        for (const auto& p : m_probe->Sent()) {
            n += p.Code() == code && p.quorId == quorId ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<FakeProbe> m_probe;
    std::unique_ptr<QuorHandle> m_handle;
};

}  // namespace

// A command whose answer did not come leaves its id to be exchanged. When the probe has no id
// free beside it, the handle must not give the id back and take it again: the late answer,
// framed with the same instance and id, would be taken for the next command's.
TEST_F(QuorIdTest, LateAnswerIsNeverTakenForTheNextCommandsWhenNoIdIsFree)
{
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    bool givenBack = false;
    std::vector<FakeProbe::Frame> late;
    m_probe->SetScript(LateAnswerScript(late, [&](const FakeProbe::Packet& p) -> Frames {
        if (p.Code() == 0x8B) {
            givenBack = givenBack || p.quorId == id;
            return std::nullopt;
        }
        // The only id is the handle's: refused with a status that is no error.
        if (!givenBack) {
            return std::vector<FakeProbe::Frame> {
                FakeProbe::Answer(p.instance, 0, {FakeProbe::Status(2, 4)})};
        }
        givenBack = false;
        return std::vector<FakeProbe::Frame> {GivenOut(p.instance, static_cast<std::uint16_t>(id))};
    }));
    m_handle->Rcvans().SetAnsTimeOutMs(200);
    Command first(0x55);
    EXPECT_NE(m_handle->Type1(first.Words(), 4, 16), 0);
    for (std::uint16_t code = 0x56; code < 0x5A; ++code) {
        Command next(code);
        const int result = m_handle->Type1(next.Words(), 4, 16);
        if (result == 0) {
            EXPECT_EQ(Get16(next.bytes + 2), code) << "the answer of an earlier command";
        }
    }
}

// An acquire whose answer came only after its receive gave up: the id in that answer is held
// by nobody unless it goes back, and the probe runs out of ids for good.
TEST_F(QuorIdTest, IdFromAnAcquireAnswerNobodyWaitsForGoesBack)
{
    IdLedger ledger;
    std::uint16_t next = 1;
    int acquires = 0;
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> Frames {
        ledger.Sent(p);
        if (p.Code() == 0x89) {
            return std::vector<FakeProbe::Frame> {};
        }
        if (p.Code() != 0x8A) {
            return std::nullopt;
        }
        std::vector<FakeProbe::Frame> frames;
        if (++acquires == 1) {
            return frames;  // comes with the next acquire's own
        }
        for (int i = 0; i < (acquires == 2 ? 2 : 1); ++i) {
            ledger.GaveOut(next);
            frames.push_back(GivenOut(p.instance, next++));
        }
        return frames;
    });
    m_handle->Rcvans().SetAnsTimeOutMs(200);
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    ASSERT_GE(acquires, 2);
    Command command(0x50);
    EXPECT_EQ(m_handle->Type1(command.Words(), 4, 16), 0);
    EXPECT_EQ(ledger.held, (std::set<std::uint16_t> {static_cast<std::uint16_t>(id)}));
}

// The owners' table says an answer is due before the probe can have the command: a process
// killed right after its send must hold its instance id back.
TEST_F(QuorIdTest, AnswerIsNotedAsDueBeforeTheCommandReachesTheProbe)
{
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    quordll::SharedArea area;
    ASSERT_TRUE(area.Map("Quordll_Quor_QuorIdOwners", sizeof(quordll::QuorIdOwnerTable), 0,
                         nullptr, quordll::SharedArea::Lifetime::kKept));
    const auto* table = reinterpret_cast<const quordll::QuorIdOwnerTable*>(area.Base());
    std::uint64_t dueAtSend = 0;
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> Frames {
        if (p.Code() == 0x51) {
            for (const auto& r : table->records) {
                if (r.pid == static_cast<std::uint32_t>(getpid()) && r.quorId == p.quorId) {
                    dueAtSend = std::max(dueAtSend, r.answerDueUntil);
                }
            }
        }
        return std::nullopt;
    });
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count());
    Command command(0x51);
    EXPECT_EQ(m_handle->Type1(command.Words(), 4, 16), 0);
    EXPECT_GT(dueAtSend, now + QuorHandle::kLateAnswerMs / 2);
}

// With every record of the owners' table in use, a fresh id cannot be named: it goes back
// to the probe and the acquire fails, instead of being kept where no later user finds it.
TEST_F(QuorIdTest, IdThatNoRecordCanNameIsNotKept)
{
    IdLedger ledger;
    std::uint16_t next = 500;  // named by no record of an earlier test
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> Frames {
        ledger.Sent(p);
        if (p.Code() != 0x8A) {
            return std::nullopt;
        }
        ledger.GaveOut(next);
        return std::vector<FakeProbe::Frame> {GivenOut(p.instance, next++)};
    });
    quordll::QuorIdOwners owners;
    owners.Attach();
    const std::uint64_t device = m_handle->Handshk().DeviceKey();
    ASSERT_NE(device, 0u);
    for (int i = 0; i < quordll::QuorIdOwnerTable::kRecords; ++i) {
        owners.Record(device, static_cast<std::uint16_t>(1000 + i), Instance());
    }
    int id = 0;
    EXPECT_NE(m_handle->AcreQuorId(&id), 0);
    EXPECT_TRUE(ledger.held.empty());
    for (int i = 0; i < quordll::QuorIdOwnerTable::kRecords; ++i) {
        const auto recorded = static_cast<std::uint16_t>(1000 + i);
        owners.BeginGiveBack(device, recorded);
        owners.EndGiveBack(device, recorded, true);
    }
}

// The owners' table held by another process: a command whose answer cannot be noted as due
// is not sent (killed after such a send, this process would leave its instance id to be taken
// while the answer may still come), and the holder is named.
TEST_F(QuorIdTest, CommandWhoseAnswerCannotBeNotedAsDueIsNotSent)
{
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    const OwnersTableHolder holder;
    ASSERT_NE(holder.Pid(), 0);
    Command command(0x51);
    EXPECT_EQ(m_handle->Type1(command.Words(), 4, 16), quordll::kHeld);
    EXPECT_EQ(quordll::LastHolder(), holder.Pid());
    for (const auto& p : m_probe->Sent()) {
        EXPECT_NE(p.Code(), 0x51) << "sent while its answer could not be noted as due";
    }
}

// An acquire's answer for another handle that cannot be handed over (no block of the pool
// free) is dropped: its acquirer fails and keeps nothing, so the id goes back at once.
TEST_F(QuorIdTest, DroppedAcquireAnswerGivesItsIdBack)
{
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    QuorHandle acquirer;  // receives nothing: its answer is read by this handle
    ASSERT_EQ(acquirer.Init(false), 0);
    constexpr std::uint16_t kGivenOut = 77;
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> Frames {
        if (p.Code() != 0x52) {
            return std::nullopt;
        }
        return std::vector<FakeProbe::Frame> {GivenOut(acquirer.InstanceId(), kGivenOut),
                                              Echo(p.instance, p.quorId, 0x52)};
    });
    quordll::QuorTamrik pool;
    ASSERT_EQ(pool.Attach(), 0);
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t block = 0; pool.AllocBlock(&block) == 0;) {
        blocks.push_back(block);
    }
    Command command(0x52);
    EXPECT_EQ(m_handle->Type1(command.Words(), 4, 16), 0);
    for (const std::uint32_t block : blocks) {
        pool.FreeBlock(block);
    }
    int givenBack = 0;
    for (const auto& p : m_probe->Sent()) {
        givenBack += p.Code() == 0x8B && p.quorId == kGivenOut ? 1 : 0;
    }
    EXPECT_EQ(givenBack, 1);
}

// A give-back that did not reach the probe leaves the ended owner's id named: a later acquire
// gives it back (asking the probe which ids it holds), where an id taken for given back would
// stay taken for good.
TEST_F(QuorIdTest, IdWhoseGiveBackFailedGoesBackLater)
{
    constexpr std::uint16_t kAbandoned = 6;
    const std::uint64_t device = Device();
    const pid_t owner = fork();
    if (owner == 0) {
        quordll::QuorIdOwners owners;
        owners.Attach();
        _exit(owners.Record(device, kAbandoned, 250) == 0 ? 0 : 1);  // ends holding it
    }
    int status = 0;
    ASSERT_EQ(waitpid(owner, &status, 0), owner);
    ASSERT_EQ(status, 0);
    bool failed = false;
    bool held = true;  // by the probe
    m_probe->sendFails = [&](const FakeProbe::Packet& p) {
        const bool fail = !failed && p.Code() == 0x8B && p.quorId == kAbandoned;
        failed = failed || fail;
        return fail;
    };
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> Frames {
        if (p.Code() == 0x8B && p.quorId == kAbandoned) {
            held = false;
        }
        if (p.Code() != 0x8C || p.data.size() < 14) {
            return std::nullopt;
        }
        auto piece = FakeProbe::Status(0, 70);
        Put16(&piece[52], static_cast<std::uint16_t>(m_probe->credit));
        const std::uint16_t entry = Get16(&p.data[12]);
        Put16(&piece[entry != 0 ? 64 : 40],
              entry == 0 ? kAbandoned : (entry == kAbandoned && held ? 1 : 0xF));
        return std::vector<FakeProbe::Frame> {FakeProbe::Answer(p.instance, p.quorId, {piece})};
    });
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    ASSERT_TRUE(failed);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(m_handle->DelQuorId(), 0);
        ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    }
    EXPECT_EQ(SentOf(0x8B, kAbandoned), 2) << "sent again after it failed, and once it went";
}

// The acquire is marked in the owners' table before the probe has it: a process that ends
// or stops between the answer and its record leaves its id named by the mark.
TEST_F(QuorIdTest, AcquireIsMarkedBeforeItReachesTheProbe)
{
    quordll::SharedArea area;
    ASSERT_TRUE(area.Map("Quordll_Quor_QuorIdOwners", sizeof(quordll::QuorIdOwnerTable), 0,
                         nullptr, quordll::SharedArea::Lifetime::kKept));
    const auto* table = reinterpret_cast<const quordll::QuorIdOwnerTable*>(area.Base());
    bool marked = false;
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> Frames {
        if (p.Code() == 0x8A) {
            for (const auto& r : table->records) {
                marked = marked || (r.pid == static_cast<std::uint32_t>(getpid()) &&
                                    r.quorId == quordll::QuorIdOwnerTable::kAcquiring &&
                                    r.instanceId == static_cast<std::uint32_t>(Instance()));
            }
        }
        return std::nullopt;
    });
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    EXPECT_TRUE(marked);
}

// The probe holds ids 1..5 that no record names. Another process's acquire is marked, and
// its answer can no longer come: ended, its id is among them and they go back; alive, it
// may be about to name one, and none goes back, or the probe could hand its id to a third.
TEST_F(QuorIdTest, UnnamedIdsGoBackOnlyWhenNoAcquireLives)
{
    constexpr std::uint16_t kHighest = 5;
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> Frames {
        if (p.Code() == 0x8A) {
            return std::vector<FakeProbe::Frame> {GivenOut(p.instance, 700)};
        }
        if (p.Code() != 0x8C || p.data.size() < 14) {
            return std::nullopt;
        }
        auto piece = FakeProbe::Status(0, 70);
        Put16(&piece[52], static_cast<std::uint16_t>(m_probe->credit));
        const std::uint16_t entry = Get16(&p.data[12]);
        Put16(&piece[entry != 0 ? 64 : 40], entry != 0 ? 1 : kHighest);  // in use
        return std::vector<FakeProbe::Frame> {FakeProbe::Answer(p.instance, p.quorId, {piece})};
    });
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended ? "the acquirer ended" : "the acquirer lives");
        const OtherAcquirer other(Device(), ended);
        ASSERT_TRUE(other.Marked());
        std::vector<int> before;
        for (std::uint16_t unnamed = 1; unnamed <= kHighest; ++unnamed) {
            before.push_back(SentOf(0x8B, unnamed));
        }
        int id = 0;
        ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
        for (std::uint16_t unnamed = 1; unnamed <= kHighest; ++unnamed) {
            EXPECT_EQ(SentOf(0x8B, unnamed) - before[unnamed - 1], ended ? 1 : 0)
                << "id " << unnamed;
        }
        ASSERT_EQ(m_handle->DelQuorId(), 0);
    }
}

// A command whose answer did not come, and an exchange of its id that fails past the late
// answer's window for want of the owners' table, not of an id: the late answer may still be
// handed over (it waits in the pool behind a stopped holder), so no command goes out under
// that id; once the table is free, the id is exchanged and the late answer taken for nobody's.
TEST_F(QuorIdTest, LateAnswerIsNeverTakenAfterAnExchangeHeldOffPastItsWindow)
{
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    std::vector<FakeProbe::Frame> late;
    m_probe->SetScript(LateAnswerScript(late, [](const FakeProbe::Packet&) -> Frames {
        return std::nullopt;
    }));
    m_handle->Rcvans().SetAnsTimeOutMs(200);
    Command first(0x55);
    EXPECT_NE(m_handle->Type1(first.Words(), 4, 16), 0);
    {
        const OwnersTableHolder holder;
        ASSERT_NE(holder.Pid(), 0);
        const auto windowEnd = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(QuorHandle::kLateAnswerMs + 500);
        while (std::chrono::steady_clock::now() < windowEnd) {
            Command held(0x56);
            EXPECT_EQ(m_handle->Type1(held.Words(), 4, 16), quordll::kHeld);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    Command next(0x57);
    ASSERT_EQ(m_handle->Type1(next.Words(), 4, 16), 0);
    EXPECT_EQ(Get16(next.bytes + 2), 0x57) << "the answer of an earlier command";
    EXPECT_NE(m_handle->GetCurrentQuorId(), id) << "the id was kept";
}

// The probe has no id free to exchange for, past the late answer's window: the answer may
// still wait in the pool or in another process behind a stopped holder, so the old id is never
// framed again. The commands are refused until an exchange succeeds.
TEST_F(QuorIdTest, LateAnswerIsNeverTakenWhileNoIdIsFreePastItsWindow)
{
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    std::vector<FakeProbe::Frame> late;
    bool full = true;
    m_probe->SetScript(LateAnswerScript(late, [&](const FakeProbe::Packet& p) -> Frames {
        if (p.Code() == 0x8A && full) {
            return std::vector<FakeProbe::Frame> {
                FakeProbe::Answer(p.instance, 0, {FakeProbe::Status(0x8A41, 4)})};
        }
        return std::nullopt;
    }));
    m_handle->Rcvans().SetAnsTimeOutMs(200);
    Command first(0x55);
    EXPECT_NE(m_handle->Type1(first.Words(), 4, 16), 0);
    const auto windowEnd = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(QuorHandle::kLateAnswerMs + 500);
    while (std::chrono::steady_clock::now() < windowEnd) {
        Command refused(0x56);
        EXPECT_EQ(m_handle->Type1(refused.Words(), 4, 16), 0x8A41);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    Command past(0x57);
    const int result = m_handle->Type1(past.Words(), 4, 16);
    EXPECT_EQ(result, 0x8A41);
    if (result == 0) {
        EXPECT_EQ(Get16(past.bytes + 2), 0x57) << "the answer of an earlier command";
    }
    EXPECT_EQ(SentOf(0x57, static_cast<std::uint16_t>(id)), 0) << "framed with the old id";

    full = false;
    Command next(0x58);
    ASSERT_EQ(m_handle->Type1(next.Words(), 4, 16), 0);
    EXPECT_EQ(Get16(next.bytes + 2), 0x58) << "the answer of an earlier command";
    EXPECT_NE(m_handle->GetCurrentQuorId(), id) << "the id was kept";
}

// Every command under QuorId 0 shares one frame: the late answer of a table query (status 0,
// 70 bytes) must not pass for an acquire's, or the handle would frame its commands with id 0
// and take the acquires' answers for theirs.
TEST_F(QuorIdTest, LateTableAnswerIsNeverTakenForAnAcquiredId)
{
    bool first = true;
    m_probe->SetScript([&](const FakeProbe::Packet& p) -> Frames {
        if (p.Code() != 0x8A || !first) {
            return std::nullopt;
        }
        first = false;
        return std::vector<FakeProbe::Frame> {
            FakeProbe::Answer(p.instance, 0, {FakeProbe::Status(0, 70)}),
            GivenOut(p.instance, 5)};
    });
    int id = 0;
    ASSERT_EQ(m_handle->AcreQuorId(&id), 0);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(m_handle->GetCurrentQuorId(), 5);
}
