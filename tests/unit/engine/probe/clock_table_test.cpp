/*
 * Checks the clock table and the clock state as plain data, with no link or probe behind them. A
 * scripted query stands for the probe: the table builder starts at index 0xFFFFFFFF, gets a value
 * and the next index, and goes on until 0xFFFFFFFF comes back, a query fails or its limit is
 * reached. The state tests then map between a frequency, a mode and a name, where mode 16 is the
 * automatic choice and mode 8 the low-speed clock. The last tests walk a clock downwards until no
 * lower one is left.
 */
#include "engine/probe/clock_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A probe's answers to the clock-choice query: value per asked index and the next index.
struct Choice {
    std::uint32_t asked, value, next;
};

// The query whose number equals failAt, counted from 0, fails; -1 matches no count, so nothing is
// made to fail. The counter sits behind a shared pointer because the lambda's own captures are
// const and because copies of the query must go on with the same count. An index without a
// scripted choice also gives 0x4FFF, so a builder that strays from the chain is noticed.
ClockChoiceQuery Answers(const std::vector<Choice>& choices, int failAt = -1) {
    auto calls = std::make_shared<int>(0);
    return [choices, failAt, calls](std::uint32_t* index, std::uint32_t* value) {
        if ((*calls)++ == failAt) return 0x4FFF;
        for (const auto& c : choices) {
            if (c.asked == *index) {
                *value = c.value;
                *index = c.next;
                return 0;
            }
        }
        return 0x4FFF;
    };
}

std::vector<std::string> Names(const ClockTable& t) {
    std::vector<std::string> names;
    for (const auto& e : t) names.push_back(e.name);
    return names;
}

constexpr std::uint32_t kEnd = 0xFFFFFFFF;

TEST(BuildClockTable, ProbeChoicesInDisplayOrder) {
    ClockTable table;
    const int r = BuildClockTable(Answers({{kEnd, 0, 16},
                                           {16, 16, 8},
                                           {8, 8, 0},
                                           {0, 30000000, 1},
                                           {1, 15000000, 5},
                                           {5, 1040000, kEnd}}),
                                  table);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Names(table), (std::vector<std::string>{"Auto Setting", "Specify Low-speed Clock",
                                                      "30.00MHz", "15.00MHz", "1.04MHz"}));
    EXPECT_EQ(table[0].mode, 16u);
    EXPECT_EQ(table[1].mode, 8u);
    // The mode is the index the probe gave the choice, 5, and not its place in the table, 4.
    EXPECT_EQ(table[4].mode, 5u);
    EXPECT_EQ(table[4].value, 1040000u);
}

// Without the automatic choice the positions run 1..n: the last choice must not be lost.
TEST(BuildClockTable, RepeatedFrequencyTakesTheLaterIndexAndNoChoiceIsLost) {
    ClockTable table;
    BuildClockTable(Answers({{kEnd, 0, 0}, {0, 2500000, 1}, {1, 2500000, 2}, {2, 1000000, kEnd}}),
                    table);
    ASSERT_EQ(Names(table), (std::vector<std::string>{"2.50MHz", "1.00MHz"}));
    EXPECT_EQ(table[0].mode, 1u);
}

// A failed walk leaves no table that a later clock by name would trust, whatever stood there.
TEST(BuildClockTable, AFailedQueryLeavesNoTableAndGivesTheError) {
    // 0 fails the opening query; 2 fails the third, when 2.50 MHz has already been received.
    for (const int failAt : {0, 2}) {
        SCOPED_TRACE(failAt);
        // Starting from a filled table shows that the builder clears what was there before.
        ClockTable table = BuiltInClockList();
        EXPECT_EQ(BuildClockTable(
                      Answers({{kEnd, 0, 0}, {0, 2500000, 1}, {1, 1000000, kEnd}}, failAt), table),
                  0x4FFF);
        EXPECT_TRUE(table.empty()) << ::testing::PrintToString(Names(table));
    }
}

TEST(BuildClockTable, AProbeOfferingNoChoiceGivesTheBuiltInList) {
    ClockTable table;
    EXPECT_EQ(BuildClockTable(Answers({{kEnd, 0, kEnd}}), table), 0);
    EXPECT_EQ(Names(table), Names(BuiltInClockList()));
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table[0].mode, 16u);
    EXPECT_EQ(table[3].name, "1.04MHz");
    EXPECT_EQ(table[9].mode, 7u);
}

TEST(BuildClockTable, StopsAfterThirtyOneQueries) {
    int queries = 0;
    ClockTable table;
    BuildClockTable(
        [&](std::uint32_t* index, std::uint32_t* value) {
            // The next index is a running number that does not reach the end mark, so the
            // builder's own limit has to stop the walk.
            ++queries;
            *value = 1000000 * (queries % 7 + 1);
            *index = queries;
            return 0;
        },
        table);
    EXPECT_EQ(queries, 31);
}

TEST(ClockState, FollowsTheFrequencyReadFromTheProbe) {
    struct Case {
        const char* name;
        std::uint32_t hz, mode, lowKhz;
    };
    // A table match gives that entry's mode. Otherwise the mode is 8, and 250000 Hz is kept as 250
    // kHz, while 1500000 Hz and 1000 Hz both leave the low-speed value at 10.
    const Case cases[] = {{"TableEntry", 15000000, 1, 10},
                          {"OnePointFiveMegahertzUnmatched", 1500000, 8, 10},
                          {"TwoHundredFiftyKilohertz", 250000, 8, 250},
                          {"OneKilohertz", 1000, 8, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockState s;
        s.table = {{"30.00MHz", 0, 1, 30000000}, {"15.00MHz", 1, 2, 15000000}};
        s.mode = 0;
        FollowProbeFrequency(s, c.hz);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.lowSpeedKhz, c.lowKhz);
    }
}

TEST(ClockState, NamesAndSelection) {
    ClockState s;
    s.table = {{"Auto Setting", 16, 0, 0}, {"Specify Low-speed Clock", 8, 1, 0},
               {"10.00MHz", 2, 2, 10000000}};
    s.lowSpeedKhz = 250;
    EXPECT_EQ(CurrentClockName(s), "250kHz");
    SelectClockByName(s, "10.00MHz");
    EXPECT_EQ(s.mode, 2u);
    EXPECT_EQ(s.value, 10000000u);
    EXPECT_EQ(CurrentClockName(s), "10.00MHz");
    // The second argument counts in automatic mode alone: here mode 2 gives its 10 MHz and the 0
    // is ignored, while 4000000 is handed back below under mode 16.
    EXPECT_EQ(FrequencyOfMode(s, 0), 10000000u);
    SelectClockByName(s, "10.00mhz");
    EXPECT_EQ(s.mode, 16u) << "names compare exactly";
    EXPECT_EQ(FrequencyOfMode(s, 4000000), 4000000u);
    s.mode = 8;
    EXPECT_EQ(FrequencyOfMode(s, 0), 250000u);
}

TEST(StepClockDown, LowSpeedSequenceFromThreeHundredKilohertzEndsAtZero) {
    std::vector<std::uint32_t> tried;
    std::uint32_t mode = 8, hz = 300000;
    do {
        // Recorded before the step, so the last clock tried, 10 Hz, is in the list when the step
        // down to zero ends the loop.
        tried.push_back(hz);
    } while (StepClockDown({}, mode, hz));
    std::vector<std::uint32_t> expected = {300000, 200000, 100000};
    for (std::uint32_t v = 90000; v >= 10000; v -= 10000) expected.push_back(v);
    for (std::uint32_t v = 9000; v >= 1000; v -= 1000) expected.push_back(v);
    for (std::uint32_t v = 900; v >= 100; v -= 100) expected.push_back(v);
    for (std::uint32_t v = 90; v >= 10; v -= 10) expected.push_back(v);
    EXPECT_EQ(tried, expected);
}

TEST(StepClockDown, TableWalkNeverStepsToTheZeroOfTheLowSpeedEntry) {
    const ClockTable table = {{"Auto Setting", 16, 0, 0},      {"30.00MHz", 0, 1, 30000000},
                              {"10.00MHz", 2, 2, 10000000},    {"5.00MHz", 3, 3, 5000000},
                              {"Specify Low-speed Clock", 8, 4, 0}};
    // The low-speed entry stands last and its value 0 is below 10 MHz, so a search from the end
    // that did not pass over it would pick 0 Hz.
    std::uint32_t mode = 0, hz = 10000000;
    ASSERT_TRUE(StepClockDown(table, mode, hz));
    EXPECT_EQ(hz, 5000000u);
}

TEST(StepClockDown, TableModeWalksDownToTheThirdEntryThenLowSpeed) {
    const ClockTable table = {{"Auto Setting", 16, 0, 0},
                              {"Specify Low-speed Clock", 8, 1, 0},
                              {"30.00MHz", 0, 2, 30000000},
                              {"10.00MHz", 1, 3, 10000000},
                              {"5.00MHz", 2, 4, 5000000}};
    std::uint32_t mode = 0, hz = 30000000;
    ASSERT_TRUE(StepClockDown(table, mode, hz));
    // The search runs from the last entry upwards, so 30 MHz goes straight to 5 MHz and 10 MHz is
    // skipped.
    EXPECT_EQ(hz, 5000000u) << "the first entry from the last that is lower";
    hz = 5000000;
    ASSERT_TRUE(StepClockDown(table, mode, hz));
    // No entry is below 5 MHz, so the walk leaves the table and goes on in mode 8 at 500 kHz.
    EXPECT_EQ(hz, 500000u);
    EXPECT_EQ(mode, 8u);
}

}  // namespace
