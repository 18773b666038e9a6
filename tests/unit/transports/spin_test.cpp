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

// A thread that shares its processor with one that never sleeps gives up its spin at the
// first turn it gives, and the waits after it sleep at once instead of spinning.
TEST(SpinTest, OnAProcessorOthersWantWaitsSleepInsteadOfSpinning) {
    probebus::spin_detail::busyUntilNs = 0;
    const int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    std::atomic<bool> stop{false};
    std::atomic<long> turns{0};
    std::thread hog([&] {
        if (!PinTo(cpu)) return;
        while (!stop) turns.fetch_add(1, std::memory_order_relaxed);
    });
    ASSERT_TRUE(PinTo(cpu));
    while (turns == 0) sched_yield();

    const auto end = steady_clock::now() + std::chrono::seconds(5);
    auto until = end;
    EXPECT_FALSE(SpinUntil(until, [] { return false; }));
    EXPECT_LT(until, end) << "the spin was given up";
    int looks = 0;
    auto next = steady_clock::now() + std::chrono::seconds(5);
    EXPECT_FALSE(SpinUntil(next, [&] { return ++looks > 1'000'000; }));
    EXPECT_LE(looks, 2) << "the next wait looked once and did not spin";

    stop = true;
    hog.join();
    probebus::spin_detail::busyUntilNs = 0;
}

}  // namespace
