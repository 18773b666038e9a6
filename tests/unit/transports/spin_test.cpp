#include "transports/spin.h"

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using probebus::SpinUntil;
using std::chrono::steady_clock;

// Keeps this thread on one processor.
bool PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// A thread that shares its processor with three that never sleep.
class SpinTest : public ::testing::Test {
protected:
    void SetUp() override {
        probebus::spin_detail::busyUntilNs = 0;
        probebus::spin_detail::longTurns = 0;
        m_cpu = sched_getcpu();
        ASSERT_GE(m_cpu, 0);
        for (auto& hog : m_hogs) {
            hog = std::thread([this] {
                if (!PinTo(m_cpu)) return;
                while (!m_stop) m_turns.fetch_add(1, std::memory_order_relaxed);
            });
        }
        ASSERT_TRUE(PinTo(m_cpu));
        while (m_turns == 0) sched_yield();
    }
    void TearDown() override {
        m_stop = true;
        for (auto& hog : m_hogs) {
            if (hog.joinable()) hog.join();
        }
        probebus::spin_detail::busyUntilNs = 0;
        probebus::spin_detail::longTurns = 0;
    }
    static bool Busy() {
        return steady_clock::now().time_since_epoch().count() <
               probebus::spin_detail::busyUntilNs.load();
    }
    // A spin of 5 s that nothing ends; true when it was given up early.
    static bool GivenUp() {
        const auto end = steady_clock::now() + std::chrono::seconds(5);
        auto until = end;
        EXPECT_FALSE(SpinUntil(until, [] { return false; }));
        return until < end;
    }

    int m_cpu = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_turns{0};
    std::thread m_hogs[3];
};

// Its spin ends at the first turn it gives; one such turn does not yet make the machine
// busy (a thread woken at that moment may have had the processor), but a few in a row do,
// and then the waits after them look once and sleep instead of spinning.
TEST_F(SpinTest, OnAProcessorOthersWantWaitsSleepInsteadOfSpinning) {
    EXPECT_TRUE(GivenUp());
    EXPECT_FALSE(Busy()) << "one long turn made the machine busy";
    for (int spins = 0; !Busy() && spins < 1000; ++spins) EXPECT_TRUE(GivenUp());
    ASSERT_TRUE(Busy());
    int looks = 0;
    auto next = steady_clock::now() + std::chrono::seconds(5);
    EXPECT_FALSE(SpinUntil(next, [&] { return ++looks > 1'000'000; }));
    EXPECT_EQ(looks, 1) << "the next wait looked once and did not spin";
}

}  // namespace
