#pragma once

#include <cstdint>

// The sixteen states of the IEEE 1149.1 TAP controller.
enum class TapState : std::uint8_t {
    TestLogicReset,
    RunTestIdle,
    SelectDrScan,
    CaptureDr,
    ShiftDr,
    Exit1Dr,
    PauseDr,
    Exit2Dr,
    UpdateDr,
    SelectIrScan,
    CaptureIr,
    ShiftIr,
    Exit1Ir,
    PauseIr,
    Exit2Ir,
    UpdateIr,
};

// The state after one rising edge of TCK with the given TMS level.
TapState NextTapState(TapState state, bool tms);
// The standard's name of the state ("Shift-DR").
const char* TapStateName(TapState state);
