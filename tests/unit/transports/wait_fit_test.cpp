/*
 * Checks how long WaitFit advises polling before blocking: Learn records a measured wait for a
 * message size, and SpinUs turns what its size class has learnt, less the time already waited,
 * into a polling time.
 */
#include "transports/wait_fit.h"

#include <gtest/gtest.h>

namespace {

using probebus::WaitFit;

TEST(WaitFitTest, PollsForAboutTheLearntTimeOfItsSizeClassThenBlocks) {
    WaitFit fit;
    EXPECT_EQ(fit.SpinUs(400), WaitFit::kMinSpinUs) << "nothing learnt yet";
    fit.Learn(400, 40);
    const std::int64_t spin = fit.SpinUs(400);
    EXPECT_GE(spin, 40) << "at least the expected time";
    EXPECT_LE(spin, 100) << "and not much longer";
    EXPECT_EQ(fit.SpinUs(1200), WaitFit::kMinSpinUs) << "another size class learnt nothing";
    EXPECT_LT(fit.SpinUs(400, 30), spin) << "only what is still expected, and the margin";
    EXPECT_EQ(fit.SpinUs(400, 500), WaitFit::kMinSpinUs) << "a late message: hardly any poll";

    fit.Learn(1200, 20000);
    EXPECT_EQ(fit.SpinUs(1200), 0) << "a long answer: block at once";
    // 19990 of the expected 20000 us have passed, so 10 remain and polling pays again.
    EXPECT_GT(fit.SpinUs(1200, 19990), 0) << "but poll when it is due";
}

TEST(WaitFitTest, EstimateFollowsTheRecentWaits) {
    WaitFit fit;
    fit.Learn(8, 100000);
    EXPECT_EQ(fit.SpinUs(8), 0);
    // A plain average would still be about 2449 us here (100400 / 41), so old waits must fade for
    // the limit below to hold.
    for (int i = 0; i < 40; ++i) fit.Learn(8, 10);
    EXPECT_GT(fit.SpinUs(8), 0) << "quick messages again: polled for";
    EXPECT_LE(fit.SpinUs(8), 100);
}

}  // namespace
