#include <gtest/gtest.h>

#include <chrono>

#include "probe_interface/tick_schedule.h"

using quordll::TickSchedule;
using std::chrono::milliseconds;

// One wait driven through a clock of the test's own: each step looks at the schedule at a
// time (ms since the wait began) and checks whether a tick was due, the time it was given and
// when the wait wakes next.
TEST(TickScheduleTest, LateTicksKeepTheFixedSchedule)
{
    struct Step {
        const char* name;
        int atMs;
        bool due;
        int elapsedMs;  // given to the tick, when due
        int nextMs;
    };
    const Step steps[] = {
        {"before the first slot", 99, false, 0, 100},
        {"first slot exactly", 100, true, 100, 200},
        {"slot already taken", 150, false, 0, 200},
        {"second tick found late", 230, true, 230, 300},
        {"third tick on its slot", 300, true, 300, 400},
        {"a long callback spans two slots", 610, true, 610, 700},
        {"no tick made up for them", 650, false, 0, 700},
        {"next slot", 700, true, 700, 800},
    };
    const auto begin = TickSchedule::Clock::time_point() + std::chrono::hours(1);
    TickSchedule schedule(begin);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        int elapsed = 0;
        EXPECT_EQ(schedule.Due(begin + milliseconds(s.atMs), &elapsed), s.due);
        EXPECT_EQ(elapsed, s.elapsedMs);
        EXPECT_EQ(schedule.nextTick - begin, milliseconds(s.nextMs));
    }
}
