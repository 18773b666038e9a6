/*
 * Checks the mutex between threads of one process, mostly on storage that belongs to the fixture.
 * Ownership goes by thread and not by handle, so tests that need a second party start a thread and
 * join it before the holder goes on. The last tests do without storage or open one name twice.
 */
#include "base/ipc/robust_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ipc_test_support.h"

namespace {

using std::chrono::milliseconds;

class RobustMutexInProcess : public ::testing::Test {
protected:
    // Init prepares the fixture's storage and the returned handle only refers to it, so the lock
    // state lives in m_storage. Call it once per test, before any lock.
    RobustMutex Make(bool recursive) {
        EXPECT_TRUE(RobustMutex::Init(m_storage, recursive));
        return RobustMutex(&m_storage);
    }
    RobustMutexStorage m_storage{};
};

TEST_F(RobustMutexInProcess, RecursiveMutexNeedsOneUnlockPerLock) {
    RobustMutex mutex = Make(true);
    ASSERT_EQ(mutex.Lock(), WaitResult::kOk);
    ASSERT_EQ(mutex.Lock(milliseconds(10)), WaitResult::kOk);
    ASSERT_TRUE(mutex.Unlock());
    // One of two levels is still held. The try has to come from another thread, as the holder
    // itself would simply lock again.
    std::thread other([&] { EXPECT_EQ(mutex.TryLock(), WaitResult::kTimeout); });
    other.join();
    ASSERT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());
}

TEST_F(RobustMutexInProcess, PlainMutexRefusesRelockByItsHolder) {
    RobustMutex mutex = Make(false);
    ASSERT_EQ(mutex.Lock(), WaitResult::kOk);
    // Only the caller could free the mutex, so the relock is reported as an error and not as a
    // timeout.
    EXPECT_EQ(mutex.Lock(milliseconds(10)), WaitResult::kError);
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(RobustMutexInProcess, OnlyTheHolderCanUnlock) {
    RobustMutex mutex = Make(true);
    ASSERT_EQ(mutex.Lock(), WaitResult::kOk);
    // The thread uses the same handle object, so the refusal can only come from who the caller is.
    std::thread other([&] { EXPECT_FALSE(mutex.Unlock()); });
    other.join();
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(RobustMutexInProcess, TimedLockGivesUpAfterTheLimit) {
    RobustMutex mutex = Make(false);
    ASSERT_EQ(mutex.Lock(), WaitResult::kOk);
    std::thread other([&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(mutex.Lock(milliseconds(50)), WaitResult::kTimeout);
        // Only the lower bound is checked: a busy machine may make the wait longer, but it must
        // not end early.
        EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(50));
        EXPECT_EQ(mutex.Lock(milliseconds(0)), WaitResult::kTimeout);
    });
    other.join();
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(RobustMutexInProcess, ThreadThatEndsHoldingItAbandonsItOnce) {
    RobustMutex mutex = Make(true);
    std::thread holder([&] {
        ASSERT_EQ(mutex.Lock(), WaitResult::kOk);
        ASSERT_EQ(mutex.Lock(), WaitResult::kOk);
    });
    // The thread ends two levels deep, and the join makes sure it has ended before the next lock.
    // That lock reports the abandonment, and the one after it is normal again.
    holder.join();
    EXPECT_EQ(mutex.Lock(milliseconds(1000)), WaitResult::kAbandoned);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(mutex.Lock(milliseconds(1000)), WaitResult::kOk);
    EXPECT_TRUE(mutex.Unlock());
}

TEST(RobustMutex, WithoutStorageEveryCallFails) {
    RobustMutex mutex;
    EXPECT_EQ(mutex.Lock(), WaitResult::kError);
    EXPECT_EQ(mutex.TryLock(), WaitResult::kError);
    EXPECT_FALSE(mutex.Unlock());
}

TEST(NamedMutex, TwoOpensInOneProcessShareOneMutex) {
    TestObjectName name;
    std::error_code ec;
    NamedMutex a;
    NamedMutex b;
    ASSERT_TRUE(a.Open(name, false, ec)) << ec.message();
    ASSERT_TRUE(b.Open(name, false, ec)) << ec.message();
    EXPECT_TRUE(a.Created());
    EXPECT_FALSE(b.Created());
    ASSERT_EQ(a.Lock(), WaitResult::kOk);
    // Needs its own thread: the mutex is not recursive, so a lock through b by the thread that
    // holds it through a would not be a plain timeout.
    std::thread other([&] { EXPECT_EQ(b.Lock(milliseconds(20)), WaitResult::kTimeout); });
    other.join();
    EXPECT_TRUE(a.Unlock());
    // Unlocking through a frees the mutex for b, so both handles lead to the same state.
    EXPECT_EQ(b.TryLock(), WaitResult::kOk);
    EXPECT_TRUE(b.Unlock());
}

TEST(NamedMutex, ClosedMutexFails) {
    NamedMutex mutex;
    EXPECT_EQ(mutex.Lock(), WaitResult::kError);
}

}  // namespace
