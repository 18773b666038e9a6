/*
 * Checks the two timing rules of polling for an answer: how long to poll without sleeping, and how
 * long each sleep lasts after that.
 */
#include <gtest/gtest.h>

#include "probe_interface/polling.h"

using quordll::BusyThresholdMs;
using quordll::PollingSleepMs;

TEST(PollingTest, BusyWindowFollowsQuickAnswersOnly)
{
    struct Case {
        const char* name;
        int fixed, slept, sleeps, threshold;
    };
    // Either limit ends the busy window: 100 ms slept in one sleep, or a third sleep even if all
    // three total 3 ms.
    const Case cases[] = {
        {"after quick answers", 0, 0, 0, 100},
        {"after two short sleeps", 0, 40, 2, 100},
        {"after 100 ms of sleeping", 0, 100, 1, 0},
        {"after three sleeps", 0, 3, 3, 0},
        {"with a fixed sleep", 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BusyThresholdMs(c.fixed, c.slept, c.sleeps), c.threshold);
    }
}

TEST(PollingTest, SleepIsATenthOfTheTimeWaitedUpToTheMaximum)
{
    struct Case {
        const char* name;
        int elapsed, threshold, maximum, fixed, sleep;
    };
    // The tenth is of the whole wait: 150 gives 15, and 5000 gives 500, cut to 100. -1 means no
    // sleep yet, unlike 0.
    const Case cases[] = {
        {"inside the busy window", 99, 100, 100, 0, -1},
        {"window just passed", 150, 100, 100, 0, 15},
        {"slow answers sleep from the start", 0, 0, 100, 0, 0},
        {"long wait capped by the maximum", 5000, 0, 100, 0, 100},
        {"smaller shared maximum", 5000, 0, 30, 0, 30},
        {"fixed sleep replaces the computed one", 5000, 0, 100, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PollingSleepMs(c.elapsed, c.threshold, c.maximum, c.fixed), c.sleep);
    }
}
