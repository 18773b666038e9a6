/*
 * Steps the TAP controller as a pure function of state and TMS, so the caller keeps the state and
 * feeds each result back in.
 */
#pragma once

#include <cstdint>

// The sixteen states of the IEEE 1149.1 TAP controller.
enum class TapState : std::uint8_t {
    // The order is the index into the name table of TapStateName, so a change here needs the same
    // change there.
    TestLogicReset,
    RunTestIdle,
    SelectDr,
    CaptureDr,
    ShiftDr,
    Exit1Dr,
    PauseDr,
    Exit2Dr,
    UpdateDr,
    SelectIr,
    CaptureIr,
    ShiftIr,
    Exit1Ir,
    PauseIr,
    Exit2Ir,
    UpdateIr,
};

// The state after one rising edge of TCK with the given TMS level.
constexpr TapState NextTapState(TapState state, bool tms) {
    using S = TapState;
    switch (state) {
        case S::TestLogicReset:
            return tms ? S::TestLogicReset : S::RunTestIdle;
        case S::RunTestIdle:
            return tms ? S::SelectDr : S::RunTestIdle;
        case S::SelectDr:
            return tms ? S::SelectIr : S::CaptureDr;
        case S::CaptureDr:
            return tms ? S::Exit1Dr : S::ShiftDr;
        case S::ShiftDr:
            return tms ? S::Exit1Dr : S::ShiftDr;
        case S::Exit1Dr:
            return tms ? S::UpdateDr : S::PauseDr;
        case S::PauseDr:
            return tms ? S::Exit2Dr : S::PauseDr;
        case S::Exit2Dr:
            return tms ? S::UpdateDr : S::ShiftDr;
        // Five clocks with TMS high reach reset from every state. The longest way, from ShiftDr,
        // is Exit1Dr, UpdateDr, SelectDr, SelectIr, TestLogicReset.
        case S::UpdateDr:
            return tms ? S::SelectDr : S::RunTestIdle;
        case S::SelectIr:
            return tms ? S::TestLogicReset : S::CaptureIr;
        case S::CaptureIr:
            return tms ? S::Exit1Ir : S::ShiftIr;
        case S::ShiftIr:
            return tms ? S::Exit1Ir : S::ShiftIr;
        case S::Exit1Ir:
            return tms ? S::UpdateIr : S::PauseIr;
        case S::PauseIr:
            return tms ? S::Exit2Ir : S::PauseIr;
        case S::Exit2Ir:
            return tms ? S::UpdateIr : S::ShiftIr;
        case S::UpdateIr:
            return tms ? S::SelectDr : S::RunTestIdle;
    }
    // Reached only by a value that is none of the enumerators, as each case returns.
    return S::TestLogicReset;
}
// The standard's name of the state ("Shift-DR").
const char* TapStateName(TapState state);
