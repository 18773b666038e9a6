/*
 * Tests the logic behind the JTAG clock dialog without a window. A presenter works on a ClockState
 * held by reference: Init picks the line and fills the low-speed field, the handlers play the
 * user's actions, and OnOK settles the chosen values. Init comes first in each test, as it would
 * overwrite text set earlier.
 */
#include "engine/probe/jtag_clock_presenter.h"

#include <gtest/gtest.h>

namespace {

ClockState Clock(std::uint32_t mode, std::uint32_t lowKhz) {
    ClockState s;
    s.table = {{"Auto Setting", 16, 0, 20000000},
               {"Specify Low-speed Clock", 8, 1, 0},
               {"10.00MHz", 2, 2, 10000000},
               {"5.00MHz", 3, 3, 5000000}};
    s.mode = mode;
    s.lowSpeedKhz = lowKhz;
    return s;
}

TEST(JtagClockDialog, OpensOnTheLowSpeedLineWithItsFieldEnabled) {
    ClockState clock = Clock(8, 10);
    JtagClockPresenter dialog(clock);
    dialog.Init();
    EXPECT_EQ(dialog.Lines().size(), 4u);
    EXPECT_EQ(dialog.Selection(), 1);
    EXPECT_EQ(dialog.LowSpeedText(), "10");
    EXPECT_TRUE(dialog.LowSpeedEnabled());
    dialog.OnSelChange(2);
    EXPECT_FALSE(dialog.LowSpeedEnabled());
}

TEST(JtagClockDialog, UnknownModeSelectsTheFirstLineAndLargeLowSpeedIsCorrected) {
    ClockState clock = Clock(5, 1500);
    JtagClockPresenter dialog(clock);
    dialog.Init();
    EXPECT_EQ(dialog.Selection(), 0);
    EXPECT_FALSE(dialog.LowSpeedEnabled());
    EXPECT_EQ(dialog.LowSpeedText(), "1000");
    // Init writes this back before any OK. Its limit of 1000 is not the 624 that OK applies.
    EXPECT_EQ(clock.lowSpeedKhz, 1000u) << "corrected in the link, whatever the answer";
}

TEST(JtagClockDialog, OkClampsTheLowSpeedClock) {
    const struct {
        const char* text;
        std::uint32_t khz;
    } cases[] = {{"700", 624}, {"1", 2}, {"", 2}, {"-5", 624}, {"abc", 2}, {"250", 250}};
    // Text without a number ends at the lower limit 2, a negative one at the upper limit 624.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ClockState clock = Clock(8, 10);
        JtagClockPresenter dialog(clock);
        dialog.Init();
        dialog.SetLowSpeedText(c.text);
        ASSERT_TRUE(dialog.OnOK());
        EXPECT_EQ(dialog.ChosenLowSpeedKhz(), c.khz);
    }
}

TEST(JtagClockDialog, SpinStepsStopAtTheRangeEnds) {
    const struct {
        const char* text;
        int delta;
        // A step does not clamp to 624: 700 goes down to 699 and refuses to go up. Empty text
        // counts as 0.
        const char* after;
    } cases[] = {{"624", 1, "624"}, {"2", -1, "2"},     {"700", -1, "699"}, {"700", 1, "700"},
                 {"5000", 1, "4095"}, {"", -1, "0"}, {"", 1, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.delta > 0 ? " up" : " down"));
        ClockState clock = Clock(8, 10);
        JtagClockPresenter dialog(clock);
        dialog.Init();
        dialog.SetLowSpeedText(c.text);
        dialog.OnDeltaPos(c.delta);
        EXPECT_EQ(dialog.LowSpeedText(), c.after);
    }
}

TEST(JtagClockDialog, ChosenValueOfAFixedChoiceOnlyAndNoLineNoOk) {
    ClockState clock = Clock(8, 10);
    JtagClockPresenter dialog(clock);
    dialog.Init();
    dialog.OnSelChange(0);
    ASSERT_TRUE(dialog.OnOK());
    EXPECT_EQ(dialog.ChosenValue(), 20000000u) << "Auto Setting takes its entry's value";
    // The low-speed row's own value is 0, so 20000000 can only be left over from the previous OK.
    dialog.OnSelChange(1);
    ASSERT_TRUE(dialog.OnOK());
    EXPECT_EQ(dialog.ChosenValue(), 20000000u) << "the low-speed line keeps the previous value";

    ClockState empty;
    JtagClockPresenter none(empty);
    none.Init();
    EXPECT_TRUE(none.Lines().empty());
    EXPECT_FALSE(none.OnOK()) << "the dialog stays open";
}

}  // namespace
