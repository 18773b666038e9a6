/*
 * Checks the event inside one process, mostly on local storage that the FutexEvent is pointed at.
 * Waits with a zero limit act as polls, short limits show that no signal is left, and groups of
 * threads show how many waiters one Set releases. The last test opens one name twice to show that
 * both handles see the same event.
 */
#include "base/ipc/futex_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ipc_test_support.h"

namespace {

using std::chrono::milliseconds;

TEST(FutexEvent, ZeroStorageIsAClearAutoResetEvent) {
    FutexEventStorage storage{};
    // Init is left out on purpose: zeroed storage has to be a valid event by itself.
    FutexEvent event(&storage);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(milliseconds(0)), WaitResult::kTimeout);
    event.Set();
    EXPECT_EQ(event.Wait(milliseconds(0)), WaitResult::kOk);
    EXPECT_FALSE(event.IsSet());
}

TEST(FutexEvent, AutoResetSetTwiceReleasesOneWaitOnce) {
    FutexEventStorage storage{};
    FutexEvent::Init(storage, false, false);
    FutexEvent event(&storage);
    event.Set();
    event.Set();
    EXPECT_EQ(event.Wait(milliseconds(100)), WaitResult::kOk);
    // The second Set found the event already set and added nothing, so one wait uses up both.
    EXPECT_EQ(event.Wait(milliseconds(30)), WaitResult::kTimeout);
}

TEST(FutexEvent, ManualResetStaysSetUntilReset) {
    FutexEventStorage storage{};
    FutexEvent::Init(storage, true, true);
    FutexEvent event(&storage);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(event.Wait(milliseconds(0)), WaitResult::kOk);
    }
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(milliseconds(20)), WaitResult::kTimeout);
}

TEST(FutexEvent, ManualResetReleasesWaitersEvenWhenResetFollowsAtOnce) {
    FutexEventStorage storage{};
    FutexEvent::Init(storage, true, false);
    FutexEvent event(&storage);
    std::atomic<int> released{0};
    std::atomic<int> waiting{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            ++waiting;
            if (event.Wait(milliseconds(5000)) == WaitResult::kOk) {
                ++released;
            }
        });
    }
    while (waiting < 4) {
        std::this_thread::yield();
    }
    // The counter is raised before Wait, so it cannot show that a thread already sleeps.
    std::this_thread::sleep_for(milliseconds(100));  // let them reach the futex
    event.Set();
    // A woken thread may find the event clear again by the time it looks. All four must still
    // return kOk, so a release cannot depend on the event being set at that moment.
    event.Reset();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released, 4);
}

TEST(FutexEvent, AutoResetSetReleasesExactlyOneOfSeveralWaiters) {
    FutexEventStorage storage{};
    FutexEvent event(&storage);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            // The limit outlasts the 50 ms before Set and also ends the two waits that get
            // nothing. A thread arriving after Set would still find the signal, so no arrival
            // counter is needed.
            if (event.Wait(milliseconds(400)) == WaitResult::kOk) {
                ++released;
            }
        });
    }
    std::this_thread::sleep_for(milliseconds(50));
    event.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(event.IsSet());
}

TEST(FutexEvent, WithoutStorageWaitFails) {
    FutexEvent event;
    // Without storage Set has no effect, and the wait reports kError, which callers can tell from
    // a timeout even with a zero limit.
    event.Set();
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(milliseconds(0)), WaitResult::kError);
}

TEST(NamedEvent, KindAndInitialStateComeFromTheCreator) {
    TestObjectName name;
    std::error_code ec;
    NamedEvent creator;
    ASSERT_TRUE(creator.Open(name, true, true, ec)) << ec.message();
    NamedEvent opener;
    // Asks for a clear auto-reset event, but the existing one keeps its creator's choice: it is
    // set, and the wait below leaves it set.
    ASSERT_TRUE(opener.Open(name, false, false, ec)) << ec.message();
    EXPECT_FALSE(opener.Created());
    EXPECT_TRUE(opener.IsSet());
    EXPECT_EQ(opener.Wait(milliseconds(0)), WaitResult::kOk);
    EXPECT_TRUE(creator.IsSet());  // manual: not consumed
    opener.Reset();
    EXPECT_FALSE(creator.IsSet());
}

}  // namespace
