/*
 * Names the TAP states from a table indexed by the enum's value, so the table must keep exactly
 * the order of TapState.
 */
#include "sim/board/tap_state.h"

const char* TapStateName(TapState state) {
    static constexpr const char* kNames[] = {
        "Test-Logic-Reset", "Run-Test/Idle",  "Select-DR-Scan", "Capture-DR",
        "Shift-DR",         "Exit1-DR",       "Pause-DR",       "Exit2-DR",
        "Update-DR",        "Select-IR-Scan", "Capture-IR",     "Shift-IR",
        "Exit1-IR",         "Pause-IR",       "Exit2-IR",       "Update-IR",
    };
    return kNames[static_cast<int>(state)];
}
