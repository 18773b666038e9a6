/*
 * Checks the two index calculations over the table of sampling intervals: which entry is the first
 * to offer for a measured SAMPLE time, and which entry a requested interval rounds to.
 */
#include <gtest/gtest.h>

#include <string>

#include "waveform/sampling_interval.h"

namespace {

TEST(SamplingIntervalTest, FirstOfferedIntervalIsTheFirstAboveTheThreshold) {
    struct Case {
        const char* name;
        std::uint64_t sampleMs;
        int first;
    };
    // At 94 ms the threshold is 99, so 100 ms (index 9) fits; at 95 it is 100, which is not
    // strictly below, so index 10 follows.
    const Case cases[] = {
        {"instant scan: threshold 5, 10 ms offered", 0, 0},
        {"threshold 99 offers 100 ms", 94, 9},
        {"threshold 100 is not above 100 ms", 95, 10},
        {"120 ms: threshold 170 offers 200 ms", 120, 10},
        {"900 ms: threshold 950, none above, the last", 900, 17},
        {"whole seconds count: 1040 ms is not 40 ms", 1040, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstOfferedIntervalIndex(c.sampleMs), c.first);
    }
}

TEST(SamplingIntervalTest, IntervalsRoundUpToAnOfferedOne) {
    struct Case {
        const char* name;
        std::uint32_t ms;
        int first;
        std::uint32_t interval;
    };
    // The first offered entry is a lower bound: 50 ms with first index 12 gives 400, not 50.
    const Case cases[] = {
        {"0 gives the first offered", 0, 0, 10}, {"0 with 200 ms the first offered", 0, 10, 200},
        {"an entry stays", 100, 0, 100},         {"150 rounds up to 200", 150, 0, 200},
        {"below the offered ones", 50, 12, 400}, {"beyond the table gives 900", 5000, 0, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kSamplingIntervals[static_cast<std::size_t>(RoundedIntervalIndex(c.ms, c.first))],
                  c.interval);
    }
}

}  // namespace
