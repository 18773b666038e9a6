#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "fake_probe.h"
#include "probe_interface/layout.h"
#include "probe_interface/tamrik.h"
#include "probe_interface/wait_bound.h"
#include "support/pid_namespace.h"
#include "support/shm_namespace.h"

using quordll::QuorTamrik;

class TamrikTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseTestNamespace(); }
    void SetUp() override { ASSERT_EQ(m_pool.Attach(), 0); }
    void TearDown() override { m_pool.Detach(); }
    QuorTamrik m_pool;
};

TEST_F(TamrikTest, FreshAreaHasFourFreeBlocksAndEmptyMailboxes)
{
    std::uint8_t* base = m_pool.Packet(QuorTamrik::BlockOffset(0)) - 4 - 4;
    EXPECT_EQ(m_pool.FreeCount(), 4);
    EXPECT_EQ(quordll::Get32(base + QuorTamrik::kBlockSizeField), 4356u);
    EXPECT_EQ(quordll::Get32(base + QuorTamrik::kFormatCounter), 4u);
    EXPECT_EQ(quordll::Get32(base + QuorTamrik::kFreeHead),
              static_cast<std::uint32_t>(QuorTamrik::BlockOffset(3)));
    for (int i = 1; i <= 100; ++i) {
        std::uint32_t block = 0;
        EXPECT_NE(m_pool.TakeMail(i, &block), 0) << "mailbox " << i;
    }
}

TEST_F(TamrikTest, MailboxIsFirstInFirstOutAndKeepsToItsInstance)
{
    std::uint32_t blocks[4];
    for (auto& block : blocks) {
        ASSERT_EQ(m_pool.AllocBlock(&block), 0);
    }
    EXPECT_EQ(m_pool.FreeCount(), 0);
    for (int n = 0; n < 3; ++n) {
        m_pool.Packet(blocks[n])[0] = static_cast<std::uint8_t>(n);
        ASSERT_EQ(m_pool.PostMail(7, blocks[n]), 0);
    }
    ASSERT_EQ(m_pool.PostMail(8, blocks[3]), 0);
    for (int n = 0; n < 3; ++n) {
        std::uint32_t block = 0;
        ASSERT_EQ(m_pool.TakeMail(7, &block), 0);
        EXPECT_EQ(m_pool.Packet(block)[0], n);
        m_pool.FreeBlock(block);
    }
    std::uint32_t block = 0;
    EXPECT_NE(m_pool.TakeMail(7, &block), 0);
    ASSERT_EQ(m_pool.TakeMail(8, &block), 0);
    EXPECT_EQ(block, blocks[3]);
    m_pool.FreeBlock(block);
    EXPECT_EQ(m_pool.FreeCount(), 4);
}

// Past the four blocks, one spare per instance id; past those, allocation fails and the
// instance of an answer that could not be handed over is told.
TEST_F(TamrikTest, SpareBlocksServeEveryInstanceThenDropsAreToldToTheirOwner)
{
    std::vector<std::uint32_t> taken;
    std::uint32_t block = 0;
    while (m_pool.AllocBlock(&block) == 0) {
        ASSERT_LE(taken.size(), 200u);
        taken.push_back(block);
    }
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(4 + quordll::kMaxInstances));
    EXPECT_EQ(m_pool.SpareFreeCount(), 0);
    for (std::size_t n = 0; n < taken.size(); ++n) {
        ASSERT_EQ(m_pool.PostMail(static_cast<int>(n % 100) + 1, taken[n]), 0) << n;
    }
    for (std::size_t n = 0; n < taken.size(); ++n) {
        ASSERT_EQ(m_pool.TakeMail(static_cast<int>(n % 100) + 1, &block), 0) << n;
        m_pool.FreeBlock(block);
    }
    EXPECT_EQ(m_pool.FreeCount(), 4);
    EXPECT_EQ(m_pool.SpareFreeCount(), quordll::kMaxInstances);

    const auto before = m_pool.DropsFor(12);
    m_pool.NoteDropped(12, 0x21);
    EXPECT_EQ(m_pool.DropsFor(12).count, before.count + 1);
    EXPECT_EQ(m_pool.DropsFor(12).lastQuorId, 0x21);
    EXPECT_EQ(m_pool.DropsFor(13).count, 0u);
}

TEST_F(TamrikTest, BlocksStrandedInMailboxesOfGoneInstancesAreReclaimed)
{
    std::uint32_t block = 0;
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(m_pool.AllocBlock(&block), 0);
        ASSERT_EQ(m_pool.PostMail(n < 3 ? 9 : 10, block), 0);
    }
    EXPECT_EQ(m_pool.ReclaimStranded([](int i) { return i == 10; }), 3);
    EXPECT_EQ(m_pool.FreeCount(), 3);
    m_pool.DrainMailbox(10);
    EXPECT_EQ(m_pool.FreeCount(), 4);
}

namespace {

// Links of the layout as a damaged area leaves them (a bug in a program that maps it, or a
// crash in the middle of a write), each beside a mailbox that may hold one packet.
enum class Damage { kLoopInTheFreeList, kMailboxOnAFreeBlock, kTailOnAFreeBlock,
                    kFreeListIntoAMailbox, kFreedTwice };

struct DamageCase {
    const char* name;
    Damage damage;
    bool posted;  // mailbox 5 holds a packet when the damage is done
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class TamrikDamageTest : public TamrikTest, public ::testing::WithParamInterface<DamageCase> {
protected:
    std::uint32_t& Word(std::uint32_t offset)
    {
        std::uint8_t* base = m_pool.Packet(QuorTamrik::BlockOffset(0)) - 4 - 4;
        return *reinterpret_cast<std::uint32_t*>(base + offset);
    }
};

}  // namespace

// However the links go astray, no block is handed out twice, the posted packet comes out
// once and as it was posted, and every block comes back.
TEST_P(TamrikDamageTest, NoBlockGoesOutTwice)
{
    const DamageCase& c = GetParam();
    constexpr int kBox = 5;
    std::vector<std::uint8_t> packet(quordll::kPacketSize, 0xA5);
    if (c.posted) {
        ASSERT_EQ(m_pool.PostPacket(kBox, packet.data()), 0);  // takes block 3
    }
    const std::uint32_t head = Word(QuorTamrik::kFreeHead);
    const auto box = static_cast<std::uint32_t>(QuorTamrik::MailboxOffset(kBox));
    switch (c.damage) {
    case Damage::kLoopInTheFreeList:
        Word(Word(head)) = head;  // head -> next -> head
        break;
    case Damage::kMailboxOnAFreeBlock:
        Word(box) = head;
        Word(box + 4) = head;
        break;
    case Damage::kTailOnAFreeBlock:
        Word(box + 4) = head;
        break;
    case Damage::kFreeListIntoAMailbox:
        Word(head) = Word(box);
        break;
    case Damage::kFreedTwice: {
        std::uint32_t block = 0;
        ASSERT_EQ(m_pool.AllocBlock(&block), 0);
        ASSERT_EQ(m_pool.FreeBlock(block), 0);
        EXPECT_EQ(m_pool.FreeBlock(block), 0xFFFF);
        break;
    }
    }
    std::vector<std::uint32_t> taken;
    std::uint32_t block = 0;
    while (taken.size() <= QuorTamrik::kBlocks + QuorTamrik::kSpareBlocks &&
           m_pool.AllocBlock(&block) == 0) {
        ASSERT_EQ(std::count(taken.begin(), taken.end(), block), 0) << "block " << block;
        ASSERT_TRUE(!c.posted || block != Word(box)) << "the posted block went out";
        taken.push_back(block);
    }
    EXPECT_EQ(taken.size(), QuorTamrik::kBlocks + QuorTamrik::kSpareBlocks - (c.posted ? 1 : 0));
    std::vector<std::uint8_t> out(quordll::kPacketSize, 0);
    if (c.posted) {
        ASSERT_EQ(m_pool.TakePacket(kBox, out.data()), 0);
        EXPECT_EQ(out, packet);
    }
    EXPECT_NE(m_pool.TakePacket(kBox, out.data()), 0) << "a packet nobody posted";
    for (const std::uint32_t b : taken) {
        ASSERT_EQ(m_pool.FreeBlock(b), 0);
    }
    EXPECT_EQ(m_pool.FreeCount(), QuorTamrik::kBlocks);
    EXPECT_EQ(m_pool.SpareFreeCount(), QuorTamrik::kSpareBlocks);
}

INSTANTIATE_TEST_SUITE_P(
    Links, TamrikDamageTest,
    ::testing::Values(DamageCase {"LoopInTheFreeList", Damage::kLoopInTheFreeList, false},
                      DamageCase {"LoopBesideAPost", Damage::kLoopInTheFreeList, true},
                      DamageCase {"MailboxOnAFreeBlock", Damage::kMailboxOnAFreeBlock, false},
                      DamageCase {"TailOnAFreeBlock", Damage::kTailOnAFreeBlock, true},
                      DamageCase {"FreeListIntoAMailbox", Damage::kFreeListIntoAMailbox, true},
                      DamageCase {"FreedTwice", Damage::kFreedTwice, false}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

void DieHoldingTheLock()
{
    const pid_t child = fork();
    if (child == 0) {
        QuorTamrik pool;
        pool.Attach();
        pool.Lock();
        _exit(0);  // dies holding the lock word
    }
    waitpid(child, nullptr, 0);
}

}  // namespace

TEST_F(TamrikTest, LockHeldByADeadProcessDoesNotStallOthers)
{
    DieHoldingTheLock();
    std::uint32_t block = 0;
    EXPECT_EQ(m_pool.AllocBlock(&block), 0);
    m_pool.FreeBlock(block);
}

// A holder killed while it held the lock, whose pid another process got since, is not taken
// for alive: the next user is served. Pids are steered in a pid namespace of the test's own.
TEST(TamrikLockTest, HolderWhosePidWasReusedDoesNotHoldTheLock)
{
    const std::string ns = std::string(std::getenv("KELMORA_QUORDLL_NAMESPACE")) + ".pidns";
    const NamespaceRun run = RunInPidNamespace(
        [&] {
            setenv("KELMORA_QUORDLL_NAMESPACE", ns.c_str(), 1);
            QuorTamrik keeper;  // keeps the area while its users come and go
            if (keeper.Attach() != 0) {
                return 2;
            }
            auto holder = [] {
                QuorTamrik pool;
                pool.Attach();
                pool.Lock();
                return 0;  // ends holding the lock
            };
            auto user = [] {
                QuorTamrik pool;
                std::uint32_t block = 0;
                return pool.Attach() == 0 && pool.AllocBlock(&block) == 0 &&
                               pool.FreeBlock(block) == 0
                           ? 0
                           : 1;
            };
            return CheckAfterPidReuse(holder, user, std::chrono::seconds(5));
        },
        std::chrono::seconds(30));
    TestShmNamespace::RemoveObjectsOf(ns);
    if (!run.made) {
        GTEST_SKIP() << "no pid namespace can be made here: " << run.why;
    }
    if (run.exitCode == kPidNotReused) {
        GTEST_SKIP() << "the holder's pid could not be given to another process";
    }
    EXPECT_EQ(run.exitCode, 0) << "the lock stayed with a process that got the holder's pid";
}

// A user killed at any moment, also while it takes or gives back the lock word, leaves the
// pool usable: after each kill another process takes and frees a block within a bound.
TEST_F(TamrikTest, UsersKilledAtAnyMomentNeverLeaveTheLockTaken)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        const pid_t user = fork();
        if (user == 0) {
            QuorTamrik pool;
            pool.Attach();
            for (;;) {
                pool.Lock();
                pool.Unlock();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 2000));
        kill(user, SIGKILL);
        waitpid(user, nullptr, 0);

        const pid_t next = fork();
        if (next == 0) {
            QuorTamrik pool;
            std::uint32_t block = 0;
            const bool used = pool.Attach() == 0 && pool.AllocBlock(&block) == 0 &&
                              pool.FreeBlock(block) == 0;
            _exit(used ? 0 : 1);
        }
        int status = -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(next, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (status == -1) {
            kill(next, SIGKILL);
            waitpid(next, nullptr, 0);
            FAIL() << "the pool stayed locked after the kill of round " << round;
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
}

// A user killed in the middle of a hand-over, with a block in its hands or a list half
// changed, loses no block: the next user that takes the lock over finds every block free
// or posted, once each.
TEST_F(TamrikTest, UsersKilledInAHandOverLoseNoBlock)
{
    ASSERT_EQ(m_pool.FreeCount(), QuorTamrik::kBlocks);
    ASSERT_EQ(m_pool.SpareFreeCount(), QuorTamrik::kSpareBlocks);
    std::mt19937 rng(54321);
    for (int round = 0; round < 200; ++round) {
        const pid_t user = fork();
        if (user == 0) {
            QuorTamrik pool;
            pool.Attach();
            std::vector<std::uint8_t> packet(quordll::kPacketSize, 0x5A);
            for (;;) {
                // Past the four blocks of the layout into the spares, and back.
                for (int n = 0; n < 6; ++n) {
                    pool.PostPacket(5 + n % 2, packet.data());
                }
                for (int n = 0; n < 6; ++n) {
                    pool.TakePacket(5 + n % 2, packet.data());
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 2000));
        kill(user, SIGKILL);
        waitpid(user, nullptr, 0);

        ASSERT_TRUE(m_pool.Lock()) << "round " << round;
        m_pool.Unlock();
        m_pool.DrainMailbox(5);
        m_pool.DrainMailbox(6);
        ASSERT_EQ(m_pool.FreeCount(), QuorTamrik::kBlocks) << "round " << round;
        ASSERT_EQ(m_pool.SpareFreeCount(), QuorTamrik::kSpareBlocks) << "round " << round;
    }
}

// A receive only looks at the pool, with waits of no length: a holder that died is taken
// over by those looks too, once it has been seen holding a while.
TEST_F(TamrikTest, LooksOfNoLengthTakeTheLockOverFromADeadHolder)
{
    DieHoldingTheLock();
    std::uint8_t packet[quordll::kPacketSize] = {};
    int result = quordll::kHeld;
    for (int look = 0; look < 10000 && result == quordll::kHeld; ++look) {
        const quordll::WaitBound::Scope once {
            quordll::WaitBound(quordll::WaitBound::Clock::now())};
        result = m_pool.TakePacket(1, packet);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(result, quordll::kFailure) << "an empty mailbox, looked at under the lock";
}
