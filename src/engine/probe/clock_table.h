#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One JTAG clock choice of the probe.
struct CTypeItemDW2 {
    std::string name;
    std::uint32_t mode = 0;      // the probe's index of the choice
    std::uint32_t position = 0;  // place in the displayed list, 0 first
    std::uint32_t value = 0;     // frequency in Hz of a fixed choice
};

using ClockTable = std::vector<CTypeItemDW2>;

// The probe numbers its choices so that these two have fixed indexes.
inline constexpr std::uint32_t kClockModeLowSpeed = 8;
inline constexpr std::uint32_t kClockModeAuto = 16;

// The JTAG clock state of the probe link.
struct ClockState {
    ClockTable table;
    std::uint32_t mode = kClockModeLowSpeed;
    std::uint32_t value = 1000000;   // Hz of the current fixed choice
    std::uint32_t lowSpeedKhz = 10;  // used in mode 8
};

// The list used when the probe offers no choice.
ClockTable BuiltInClockList();

// "%d.%02dMHz" of a frequency in Hz.
std::string ClockChoiceName(std::uint32_t hz);

// Asks the probe for the choice after *index; on success writes the choice's value and the
// next index (-1 at the end). Returns 0 or a code.
using ClockChoiceQuery = std::function<int(std::uint32_t* index, std::uint32_t* value)>;

// Reads the probe's choices (at most 31 queries) into the table in display order. A probe
// that offers no choice gives the built-in list; a failed query empties the table and its
// code is returned.
int BuildClockTable(const ClockChoiceQuery& query, ClockTable& table);

// The index of the new last entry.
std::size_t AddClockEntry(ClockTable& table, const CTypeItemDW2& entry);

// The frequency of the state's mode; autoHz is the chain's highest TCK frequency.
std::uint32_t FrequencyOfMode(const ClockState& state, std::uint32_t autoHz);

// The mode follows a frequency read from the probe (the last matching entry decides;
// otherwise the low-speed clock takes hz/1000 when 1000 < hz <= 1000000, else 10 kHz).
// Nothing changes with an empty table.
void FollowProbeFrequency(ClockState& state, std::uint32_t hz);

// Chooses the first entry named exactly name; mode 16 when none is.
void SelectClockByName(ClockState& state, const std::string& name);

// The name of the current choice: "%dkHz" of the low-speed clock in mode 8, else the last
// entry with the state's mode (empty when none). Callers handle the empty table.
std::string CurrentClockName(const ClockState& state);

// One step down of the fall-back. In the low-speed mode the frequency drops per decade;
// otherwise the table is walked from its last entry down to its third for a lower fixed
// frequency, and the low-speed mode at 500 kHz follows when none is lower. Returns false when the frequency
// reached 0 (the clock cannot be set).
bool StepClockDown(const ClockTable& table, std::uint32_t& mode, std::uint32_t& hz);
