/*
 * Checks NextTapState, the step function of the JTAG TAP controller, against a table of its
 * sixteen states with the successor for TMS 0 and TMS 1, and then checks the reset property that
 * follows from that table.
 */
#include <gtest/gtest.h>

#include "sim/board/tap_state.h"

namespace {

using S = TapState;

TEST(TapState, FollowsTheStandardsStateTable) {
    struct Row {
        S state, onTms0, onTms1;
    };
    const Row table[] = {
        {S::TestLogicReset, S::RunTestIdle, S::TestLogicReset},
        {S::RunTestIdle, S::RunTestIdle, S::SelectDr},
        {S::SelectDr, S::CaptureDr, S::SelectIr},
        {S::CaptureDr, S::ShiftDr, S::Exit1Dr},
        {S::ShiftDr, S::ShiftDr, S::Exit1Dr},
        {S::Exit1Dr, S::PauseDr, S::UpdateDr},
        {S::PauseDr, S::PauseDr, S::Exit2Dr},
        {S::Exit2Dr, S::ShiftDr, S::UpdateDr},
        {S::UpdateDr, S::RunTestIdle, S::SelectDr},
        {S::SelectIr, S::CaptureIr, S::TestLogicReset},
        {S::CaptureIr, S::ShiftIr, S::Exit1Ir},
        {S::ShiftIr, S::ShiftIr, S::Exit1Ir},
        {S::Exit1Ir, S::PauseIr, S::UpdateIr},
        {S::PauseIr, S::PauseIr, S::Exit2Ir},
        {S::Exit2Ir, S::ShiftIr, S::UpdateIr},
        {S::UpdateIr, S::RunTestIdle, S::SelectDr},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(TapStateName(row.state));
        EXPECT_EQ(NextTapState(row.state, false), row.onTms0);
        EXPECT_EQ(NextTapState(row.state, true), row.onTms1);
    }
}

TEST(TapState, FiveCyclesOfTms1ResetFromEveryState) {
    // The cast relies on the states having the values 0 to 15.
    for (int s = 0; s < 16; ++s) {
        S state = static_cast<S>(s);
        SCOPED_TRACE(TapStateName(state));
        // From ShiftDr all five steps are needed: Exit1Dr, UpdateDr, SelectDr, SelectIr,
        // TestLogicReset. Shorter paths arrive early and stay, since TMS 1 keeps TestLogicReset.
        for (int i = 0; i < 5; ++i) state = NextTapState(state, true);
        EXPECT_EQ(state, S::TestLogicReset);
    }
}

}  // namespace
