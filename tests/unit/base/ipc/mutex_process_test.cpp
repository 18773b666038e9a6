/*
 * Checks the named mutex between processes: a holder that dies, a live holder that makes others
 * wait, and exclusion under load. Pipes fix the order of steps, so that the parent acts only once
 * the child really holds the lock. Each child opens the object by name for itself and returns a
 * different code for each step that can fail, which the parent reads after the child has ended.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "base/ipc/robust_mutex.h"
#include "base/ipc/shared_memory.h"
#include "ipc_test_support.h"

namespace {

using std::chrono::milliseconds;

// kExit leaves through _exit and kKill by SIGKILL; either way no destructor runs while the mutex
// is held.
enum class Death { kExit, kKill };

struct DeathCase {
    const char* label;
    Death death;
    bool recursive;
    friend void PrintTo(const DeathCase& c, std::ostream* os) { *os << c.label; }
};

class MutexHolderDies : public ::testing::TestWithParam<DeathCase> {};

// The holder opens the mutex by name in its own process, takes it (twice when recursive)
// and ends without unlocking.
TEST_P(MutexHolderDies, SurvivorSeesAbandonedOnceAndTheMutexStaysUsable) {
    const DeathCase& c = GetParam();
    TestObjectName name;
    std::error_code ec;
    // Opened before the fork and kept open throughout, so the mutex exists before the holder looks
    // for it and outlasts the holder.
    NamedMutex survivor;
    ASSERT_TRUE(survivor.Open(name, c.recursive, ec)) << ec.message();

    StepPipe locked;
    StepPipe die;
    ChildProcess holder([&] {
        NamedMutex mutex;
        std::error_code childEc;
        if (!mutex.Open(name, c.recursive, childEc) || mutex.Lock() != WaitResult::kOk) {
            return 1;
        }
        // Leaves the recursive mutex locked twice, so the holder's death has to free both levels
        // at once.
        if (c.recursive && mutex.Lock() != WaitResult::kOk) {
            return 2;
        }
        locked.Signal();
        die.Await();
        if (c.death == Death::kKill) {
            raise(SIGKILL);
        }
        // Returning would destroy the NamedMutex on the way out, and the case is about a process
        // that ends without any cleanup.
        _exit(0);
    });
    ASSERT_TRUE(locked.Await());
    // Shows that the lock is really held before the holder is told to die; otherwise the abandoned
    // result below would prove nothing.
    EXPECT_EQ(survivor.TryLock(), WaitResult::kTimeout);
    die.Signal();
    // The status is 0 or 137 (128 + SIGKILL) depending on the case, so it is not compared. Waiting
    // makes sure that the holder is gone.
    holder.Wait();

    // kAbandoned still grants the lock, so it has to be unlocked like any other. It is reported
    // once: the next lock gives kOk.
    EXPECT_EQ(survivor.Lock(milliseconds(2000)), WaitResult::kAbandoned);
    EXPECT_TRUE(survivor.Unlock());
    EXPECT_EQ(survivor.Lock(milliseconds(2000)), WaitResult::kOk);
    EXPECT_TRUE(survivor.Unlock());

    // A third process uses it normally.
    ChildProcess next([&] {
        NamedMutex mutex;
        std::error_code childEc;
        if (!mutex.Open(name, c.recursive, childEc)) {
            return 1;
        }
        if (mutex.Lock(milliseconds(2000)) != WaitResult::kOk) {
            return 2;
        }
        return mutex.Unlock() ? 0 : 3;
    });
    EXPECT_EQ(next.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Deaths, MutexHolderDies,
                         ::testing::Values(DeathCase{"Exit", Death::kExit, false},
                                           DeathCase{"Kill", Death::kKill, false},
                                           DeathCase{"RecursiveExit", Death::kExit, true},
                                           DeathCase{"RecursiveKill", Death::kKill, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(NamedMutexAcrossProcesses, LiveHolderMakesATimedLockTimeOut) {
    TestObjectName name;
    std::error_code ec;
    NamedMutex mutex;
    ASSERT_TRUE(mutex.Open(name, true, ec));
    StepPipe locked;
    StepPipe release;
    ChildProcess holder([&] {
        NamedMutex m;
        std::error_code childEc;
        if (!m.Open(name, true, childEc) || m.Lock() != WaitResult::kOk) {
            return 1;
        }
        locked.Signal();
        release.Await();
        return m.Unlock() ? 0 : 2;
    });
    ASSERT_TRUE(locked.Await());
    // The holder keeps the lock until it is signalled, so the 50 ms limit runs out first.
    EXPECT_EQ(mutex.Lock(milliseconds(50)), WaitResult::kTimeout);
    release.Signal();
    // kOk and not kAbandoned, because this holder unlocks before it ends.
    EXPECT_EQ(mutex.Lock(milliseconds(2000)), WaitResult::kOk);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(holder.Wait(), 0);
}

// Four processes add to a plain counter under the mutex; a lost update shows a mutex that
// does not exclude across processes.
TEST(NamedMutexAcrossProcesses, ExcludesOtherProcesses) {
    // The mutex lies beside the counter it guards, so one mapping gives each process both.
    struct Area {
        RobustMutexStorage mutex;
        std::uint64_t counter;
    };
    TestObjectName name;
    std::error_code ec;
    NamedSharedMemory area;
    ASSERT_TRUE(area.Open(name, sizeof(Area),
                          [](void* data, std::size_t) {
                              return RobustMutex::Init(static_cast<Area*>(data)->mutex, false);
                          },
                          ec));
    constexpr int kProcesses = 4;
    constexpr int kRounds = 2000;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child inherits the handles of the children started before it. It ends with _exit,
        // so their destructors do not run in it and it does not kill its siblings.
        children.push_back(std::make_unique<ChildProcess>([&] {
            NamedSharedMemory mine;
            std::error_code childEc;
            if (!mine.Open(name, sizeof(Area), {}, childEc)) {
                return 1;
            }
            // Points into the mapping of mine, which therefore has to outlive it.
            RobustMutex mutex(&mine.As<Area>()->mutex);
            for (int i = 0; i < kRounds; ++i) {
                if (mutex.Lock(milliseconds(5000)) != WaitResult::kOk) {
                    return 2;
                }
                // volatile forces a real load and a real store each round. If two processes both
                // read 41, both store 42 and one addition is lost.
                volatile std::uint64_t* counter = &mine.As<Area>()->counter;
                const std::uint64_t v = *counter;
                *counter = v + 1;
                mutex.Unlock();
            }
            return 0;
        }));
    }
    for (auto& child : children) {
        EXPECT_EQ(child->Wait(), 0);
    }
    // All children have been reaped, so the counter can be read without the lock. Four times 2000
    // rounds must give exactly 8000.
    EXPECT_EQ(area.As<Area>()->counter, std::uint64_t{kProcesses} * kRounds);
}

}  // namespace
