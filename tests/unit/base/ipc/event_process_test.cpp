/*
 * Runs events in shared memory between the test process and forked children. The parent opens the
 * area first and so fixes the kind of event; each waiter then opens it by name, raises one counter
 * before its wait and another after a release, and reports through its exit code: 0 released, 1
 * not released, 10 area not opened. Tests compare these codes with the shared release count. The
 * last test drives a NamedEvent directly and lets the child do the setting.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/ipc/atomic_words.h"
#include "base/ipc/futex_event.h"
#include "base/ipc/shared_memory.h"
#include "ipc_test_support.h"

namespace {

using std::chrono::milliseconds;

// One event and a count of releases in one area, opened by every process.
struct EventArea {
    FutexEventStorage event;
    std::uint32_t released;
    // Raised before each wait and never lowered, so it counts arrivals and not the processes
    // waiting now.
    std::uint32_t waiting;
};

class EventAcrossProcesses : public ::testing::Test {
protected:
    void OpenArea(bool manual) {
        std::error_code ec;
        ASSERT_TRUE(m_area.Open(m_name, sizeof(EventArea),
                                [manual](void* data, std::size_t) {
                                    // Sets up the event alone; the tests count on both counters
                                    // being zero in a new area.
                                    FutexEvent::Init(static_cast<EventArea*>(data)->event,
                                                     manual, false);
                                    return true;
                                },
                                ec))
            << ec.message();
        m_event = FutexEvent(&Area()->event);
    }
    EventArea* Area() { return m_area.As<EventArea>(); }

    // A child that opens the area by name, waits once with the limit and counts a release.
    std::unique_ptr<ChildProcess> StartWaiter(int limitMs) {
        // The child makes a mapping of its own and does not use the inherited m_area, so the event
        // has to work through separate mappings.
        return std::make_unique<ChildProcess>([this, limitMs] {
            NamedSharedMemory mine;
            std::error_code ec;
            if (!mine.Open(m_name, sizeof(EventArea), {}, ec)) {
                return 10;
            }
            auto* area = mine.As<EventArea>();
            FutexEvent event(&area->event);
            AtomicFetchAdd(area->waiting, 1);
            if (event.Wait(milliseconds(limitMs)) != WaitResult::kOk) {
                return 1;
            }
            AtomicFetchAdd(area->released, 1);
            return 0;
        });
    }

    // A waiter raises the counter before it blocks, so reaching the count shows only that the
    // children are about to wait; the pause at the end covers the rest.
    void AwaitWaiting(std::uint32_t count) {
        const auto until = std::chrono::steady_clock::now() + milliseconds(5000);
        while (AtomicLoad(Area()->waiting) < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        std::this_thread::sleep_for(milliseconds(50));  // let them reach the futex
    }

    TestObjectName m_name;
    NamedSharedMemory m_area;
    FutexEvent m_event;
};

TEST_F(EventAcrossProcesses, AutoResetSetTwiceBeforeOneWaitReleasesOneWaiterOnce) {
    OpenArea(false);
    m_event.Set();
    m_event.Set();
    auto first = StartWaiter(2000);
    EXPECT_EQ(first->Wait(), 0);
    // Two sets left one signal and the first waiter took it, so this one runs into its 100 ms
    // limit and ends with 1.
    auto second = StartWaiter(100);
    EXPECT_EQ(second->Wait(), 1);
    EXPECT_EQ(AtomicLoad(Area()->released), 1u);
}

TEST_F(EventAcrossProcesses, AutoResetReleasesOneWaitingProcessPerSet) {
    OpenArea(false);
    std::vector<std::unique_ptr<ChildProcess>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(StartWaiter(5000));
    }
    AwaitWaiting(3);
    m_event.Set();
    // Gives a second waiter, woken by mistake, time to raise the count before it is checked.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(AtomicLoad(Area()->released), 1u);
    m_event.Set();
    // Without this pause the next Set could find the event still set and merge with it, and the
    // third waiter would time out.
    std::this_thread::sleep_for(milliseconds(100));
    m_event.Set();
    for (auto& w : waiters) {
        EXPECT_EQ(w->Wait(), 0);
    }
    EXPECT_EQ(AtomicLoad(Area()->released), 3u);
}

TEST_F(EventAcrossProcesses, ManualResetReleasesAllUntilReset) {
    OpenArea(true);
    std::vector<std::unique_ptr<ChildProcess>> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.push_back(StartWaiter(5000));
    }
    AwaitWaiting(4);
    m_event.Set();
    for (auto& w : waiters) {
        EXPECT_EQ(w->Wait(), 0);
    }
    EXPECT_EQ(AtomicLoad(Area()->released), 4u);
    auto late = StartWaiter(2000);
    EXPECT_EQ(late->Wait(), 0);  // still set
    m_event.Reset();
    auto afterReset = StartWaiter(100);
    EXPECT_EQ(afterReset->Wait(), 1);
}

TEST_F(EventAcrossProcesses, WaiterKilledWhileWaitingDoesNotSwallowTheNextSet) {
    OpenArea(false);
    // The long limit makes sure the child is killed in its wait and does not time out first.
    auto doomed = StartWaiter(10000);
    AwaitWaiting(1);
    doomed->Kill();
    // Kill has already reaped the child, so this signal comes after its death and must stay for
    // the next waiter.
    m_event.Set();
    auto next = StartWaiter(2000);
    EXPECT_EQ(next->Wait(), 0);
}

TEST(NamedEventAcrossProcesses, ChildOpensByNameAndSetsIt) {
    TestObjectName name;
    std::error_code ec;
    NamedEvent event;
    ASSERT_TRUE(event.Open(name, false, false, ec)) << ec.message();
    ChildProcess setter([&] {
        NamedEvent mine;
        std::error_code childEc;
        // Created would be true if the child had made an event of its own, which the parent's wait
        // would never see set.
        if (!mine.Open(name, false, false, childEc) || mine.Created()) {
            return 1;
        }
        std::this_thread::sleep_for(milliseconds(50));
        mine.Set();
        return 0;
    });
    EXPECT_EQ(event.Wait(milliseconds(5000)), WaitResult::kOk);
    EXPECT_EQ(setter.Wait(), 0);
    // The parent's wait consumed the signal, as the event is auto-reset.
    EXPECT_FALSE(event.IsSet());
}

}  // namespace
