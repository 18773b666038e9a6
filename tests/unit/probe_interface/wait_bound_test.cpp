#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "probe_interface/wait_bound.h"

using quordll::WaitBound;

// Every attempt before the deadline waits: the last part of a millisecond is no attempt of
// no length repeated until the deadline (a busy loop).
TEST(WaitBoundTest, NoAttemptBeforeTheDeadlineIsOfNoLength)
{
    for (const auto fraction : {std::chrono::microseconds(2500), std::chrono::microseconds(900),
                                std::chrono::microseconds(20100)}) {
        const WaitBound bound(WaitBound::Clock::now() + fraction);
        int attempts = 0;
        int zeroBeforeTheDeadline = 0;
        const auto outcome = bound.Wait([&](std::chrono::milliseconds limit) {
            ++attempts;
            if (limit.count() == 0 && !bound.Passed()) {
                ++zeroBeforeTheDeadline;
            }
            std::this_thread::sleep_for(limit);
            return false;
        });
        EXPECT_EQ(outcome, WaitBound::Outcome::kHeld);
        EXPECT_EQ(zeroBeforeTheDeadline, 0)
            << fraction.count() << " us, " << attempts << " attempts";
    }
}
