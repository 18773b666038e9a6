/*
 * Checks with real child processes how the count of a named semaphore passes between processes.
 * One process must see that another holds the count, and a count lost with a killed process must
 * be there again for the next sole user. Pipes put the steps of parent and child in a fixed order,
 * and a child reports its failing step by its exit code.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "base/ipc/named_semaphore.h"
#include "ipc_test_support.h"

namespace {

using std::chrono::milliseconds;

TEST(NamedSemaphoreAcrossProcesses, CountHeldByAnotherProcessIsSeenAndReturned) {
    TestObjectName name;
    std::error_code ec;
    NamedSemaphore pump;
    ASSERT_TRUE(pump.Open(name, 1, 1, ec)) << ec.message();
    StepPipe taken;
    StepPipe giveBack;
    ChildProcess watch([&] {
        NamedSemaphore sem;
        std::error_code childEc;
        // The parent already has the semaphore open, so a child that created one would be using a
        // different object.
        if (!sem.Open(name, 1, 1, childEc) || sem.Created()) {
            return 1;
        }
        if (sem.Wait(milliseconds(2000)) != WaitResult::kOk) {
            return 2;
        }
        taken.Signal();
        giveBack.Await();
        return sem.Post() ? 0 : 3;
    });
    ASSERT_TRUE(taken.Await());
    EXPECT_TRUE(pump.IsHeldElsewhere());
    // The single count is with the child, which stays blocked on giveBack, so these 30 ms must run
    // out.
    EXPECT_EQ(pump.Wait(milliseconds(30)), WaitResult::kTimeout);
    giveBack.Signal();
    EXPECT_EQ(pump.Wait(milliseconds(2000)), WaitResult::kOk);
    EXPECT_TRUE(pump.Post());
    EXPECT_EQ(watch.Wait(), 0);
    EXPECT_FALSE(pump.IsHeldElsewhere());
}

TEST(NamedSemaphoreAcrossProcesses, CountTakenByAKilledProcessComesBackWithTheNextOnlyUser) {
    TestObjectName name;
    StepPipe taken;
    ChildProcess holder([&] {
        NamedSemaphore sem;
        std::error_code childEc;
        if (!sem.Open(name, 1, 1, childEc) || sem.TryWait() != WaitResult::kOk) {
            return 1;
        }
        taken.Signal();
        raise(SIGKILL);
        return 0;
    });
    ASSERT_TRUE(taken.Await());
    // The child must be gone before the open below, or it could still count as a user.
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    std::error_code ec;
    NamedSemaphore sem;
    ASSERT_TRUE(sem.Open(name, 1, 1, ec)) << ec.message();
    EXPECT_TRUE(sem.Created());
    EXPECT_EQ(sem.TryWait(), WaitResult::kOk);
}

}  // namespace
