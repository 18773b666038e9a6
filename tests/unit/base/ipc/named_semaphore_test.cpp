/*
 * Checks a named counting semaphore through one or two handles in a single process. Most tests use
 * a maximum of 1, so the semaphore works like a token that one user takes and posts back. They
 * cover the bounds of the count, the probe for another holder, the fresh start after the last
 * close, and refused arguments.
 */
#include "base/ipc/named_semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ipc_test_support.h"

namespace {

using std::chrono::milliseconds;

TEST(NamedSemaphore, CountsBetweenZeroAndItsMaximum) {
    TestObjectName name;
    std::error_code ec;
    NamedSemaphore sem;
    ASSERT_TRUE(sem.Open(name, 1, 1, ec)) << ec.message();
    EXPECT_TRUE(sem.Created());
    EXPECT_FALSE(sem.Post());  // already at the maximum
    EXPECT_EQ(sem.TryWait(), WaitResult::kOk);
    // The single count is taken, so a try and a timed wait both report kTimeout.
    EXPECT_EQ(sem.TryWait(), WaitResult::kTimeout);
    EXPECT_EQ(sem.Wait(milliseconds(20)), WaitResult::kTimeout);
    EXPECT_TRUE(sem.Post());
    EXPECT_EQ(sem.Wait(milliseconds(20)), WaitResult::kOk);
    EXPECT_TRUE(sem.Post());
}

TEST(NamedSemaphore, HeldElsewhereOnlyWhileAnotherHolderHasTheCount) {
    TestObjectName name;
    std::error_code ec;
    NamedSemaphore watch;
    NamedSemaphore pump;
    ASSERT_TRUE(watch.Open(name, 1, 1, ec)) << ec.message();
    ASSERT_TRUE(pump.Open(name, 1, 1, ec)) << ec.message();
    EXPECT_FALSE(pump.Created());
    EXPECT_FALSE(pump.IsHeldElsewhere());
    // The probe must leave the count as it was; had it kept it, this second call would see the
    // semaphore as held.
    EXPECT_FALSE(pump.IsHeldElsewhere());  // the probe gave the count back
    ASSERT_EQ(watch.Wait(milliseconds(100)), WaitResult::kOk);
    EXPECT_TRUE(pump.IsHeldElsewhere());
    std::thread waiter([&] { EXPECT_EQ(pump.Wait(milliseconds(2000)), WaitResult::kOk); });
    // Lets the thread block first, so that the Post has to wake a waiter and does not just leave a
    // count to be found.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(watch.Post());
    waiter.join();
    EXPECT_TRUE(pump.Post());
}

TEST(NamedSemaphore, CountStartsAfreshOnceTheLastUserClosedIt) {
    TestObjectName name;
    std::error_code ec;
    {
        // The scope closes the only handle while the count is 0. The next Open must create the
        // semaphore anew with count 1, or a lost token would block later users for good.
        NamedSemaphore sem;
        ASSERT_TRUE(sem.Open(name, 1, 1, ec));
        ASSERT_EQ(sem.TryWait(), WaitResult::kOk);  // taken and never given back
    }
    NamedSemaphore again;
    ASSERT_TRUE(again.Open(name, 1, 1, ec)) << ec.message();
    EXPECT_TRUE(again.Created());
    EXPECT_FALSE(again.IsHeldElsewhere());
}

TEST(NamedSemaphore, RefusesBadArguments) {
    TestObjectName name;
    std::error_code ec;
    NamedSemaphore sem;
    // An initial count above the maximum, a maximum of zero and an empty name are each refused.
    // The error code checked below is that of the last call.
    EXPECT_FALSE(sem.Open(name, 2, 1, ec));
    EXPECT_FALSE(sem.Open(name, 0, 0, ec));
    EXPECT_FALSE(sem.Open("", 1, 1, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // The failed opens left the handle closed, which gives kError and not a timeout.
    EXPECT_EQ(sem.Wait(milliseconds(0)), WaitResult::kError);
    EXPECT_FALSE(sem.Post());
}

}  // namespace
