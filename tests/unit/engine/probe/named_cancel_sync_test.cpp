/*
 * Tests the named semaphore and window mutex by which separate programs coordinate cancelling. The
 * fixture's sync object is one party, and each test opens the same names again as a second party,
 * takes the object, checks that sync notices, then releases it and checks that sync can proceed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/ipc/named_semaphore.h"
#include "base/ipc/robust_mutex.h"
#include "engine/probe/cancel_watch.h"

namespace {

// Names unique to this test run; another party holds the objects from a thread of its own.
class NamedCancelSyncTest : public ::testing::Test {
protected:
    void TearDown() override {
        NamedSemaphore::Unlink(semaphoreName);
        NamedMutex::Unlink(mutexName);
    }
    const std::string suffix = std::to_string(getpid());
    const std::string semaphoreName = "Probe Link Test Semaphore " + suffix;
    const std::string mutexName = "Probe Link Test Dialog Mutex " + suffix;
    // Declared last because members are initialised in order and this one needs both names.
    std::unique_ptr<ICancelSync> sync = MakeNamedCancelSync(semaphoreName, mutexName);
};

TEST_F(NamedCancelSyncTest, SemaphoreHeldByAnotherPartyStopsTheWatchAndLetsThePumpRun) {
    EXPECT_FALSE(sync->SemaphoreHeldElsewhere());
    EXPECT_TRUE(sync->PassSemaphore(std::chrono::milliseconds(50)));
    NamedSemaphore other;
    std::error_code ec;
    ASSERT_TRUE(other.Open(semaphoreName, 1, 1, ec)) << ec.message();
    // Succeeds right after PassSemaphore, which shows that passing gives the semaphore back.
    ASSERT_EQ(other.Wait(std::chrono::milliseconds(1000)), WaitResult::kOk);
    EXPECT_TRUE(sync->SemaphoreHeldElsewhere());
    EXPECT_FALSE(sync->PassSemaphore(std::chrono::milliseconds(50)));
    other.Post();
    EXPECT_FALSE(sync->SemaphoreHeldElsewhere());
    EXPECT_TRUE(sync->PassSemaphore(std::chrono::milliseconds(50)));
}

TEST_F(NamedCancelSyncTest, WindowMutexHeldElsewhereAllowsNoSecondWindow) {
    // Steps the two threads through the test: 1 means the mutex is held, 2 asks for its release, 3
    // means released, and -1 reports a failure so that the wait below ends.
    std::atomic<int> stage{0};
    std::thread other([&] {
        NamedMutex mutex;
        std::error_code ec;
        if (!mutex.Open(mutexName, false, ec) || mutex.Lock() != WaitResult::kOk) {
            stage = -1;
            return;
        }
        stage = 1;
        while (stage.load() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mutex.Unlock();
        stage = 3;
    });
    while (stage.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(stage.load(), 1);
    EXPECT_FALSE(sync->TryLockWindowMutex());
    stage = 2;
    // Joining first makes sure the mutex has been released before the next attempt.
    other.join();
    ASSERT_TRUE(sync->TryLockWindowMutex());
    sync->UnlockWindowMutex();
}

}  // namespace
