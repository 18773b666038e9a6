/*
 * Turns the probe's own list of JTAG clock choices into a display table and keeps a ClockState in
 * step with it. BuildClockTable fills the table from the probe or, when nothing was offered, from
 * the built-in list. The lookups then find entries by frequency, name or mode, and StepClockDown
 * lowers a frequency through the table and on into the low-speed range. Low-speed and automatic
 * entries carry the value 0, so their frequency comes from lowSpeedKhz or from the caller.
 */
#include "engine/probe/clock_table.h"

#include <algorithm>

#include "base/string_table.h"
#include "base/strings.h"

namespace {

constexpr int kAutoSettingText = 2027;
constexpr int kLowSpeedText = 2026;
constexpr int kUnusedText = 2149;
constexpr int kMaxChoiceQueries = 31;
constexpr std::uint32_t kNoValue = 0xFFFFFFFF;
constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;

}  // namespace

ClockTable BuiltInClockList() {
    ClockTable t;
    t.push_back({LoadString(kAutoSettingText), kClockModeAuto, 0, 0});
    t.push_back({LoadString(kLowSpeedText), kClockModeLowSpeed, 1, 0});
    t.push_back({LoadString(kUnusedText), 0, 2, 0});
    t.push_back({"1.04MHz", 1, 3, 0});
    for (std::uint32_t mode = 2; mode <= 7; ++mode)
        t.push_back({LoadString(kUnusedText), mode, mode + 2, 0});
    return t;
}

// Both divisions truncate, so a name is not rounded up: 16666666 Hz gives "16.66MHz" and 1048576
// Hz gives "1.04MHz".
std::string ClockChoiceName(std::uint32_t hz) {
    return Format("%d.%02dMHz", static_cast<int>(hz / 1000000),
                  static_cast<int>((hz % 1000000) / 10000));
}

std::size_t AddClockEntry(ClockTable& table, const CTypeItemDW2& entry) {
    table.push_back(entry);
    return table.size() - 1;
}

int BuildClockTable(const ClockChoiceQuery& query, ClockTable& table) {
    ClockTable listed;
    std::uint32_t count = 0;
    std::uint32_t previous = 0;
    std::uint32_t index = kNoIndex;
    int result = 0;
    for (int q = 0; q < kMaxChoiceQueries; ++q) {
        // The query overwrites index with the next one, while the value it returns belongs to the
        // index passed in; the entry's mode must come from this copy.
        const std::uint32_t asked = index;
        std::uint32_t value = 0;
        result = query(&index, &value);
        if (result != 0) break;
        if (asked == kNoIndex) {
            previous = value;  // the answer to -1 only names the first index
        } else if (value == kNoValue) {
        } else if (value == kClockModeLowSpeed) {
            AddClockEntry(listed, {LoadString(kLowSpeedText), asked, ++count, 0});
            previous = value;
        } else if (value == kClockModeAuto) {
            // Position 0 without advancing count puts the automatic choice first after the sort,
            // wherever the probe lists it.
            AddClockEntry(listed, {LoadString(kAutoSettingText), asked, 0, 0});
            previous = value;
        } else if (value == previous && !listed.empty()) {
            // A repeated frequency adds no row; the existing row takes the later index. 10 MHz at
            // indexes 0 and 1, then 5 MHz at 2, gives modes 1 and 2 at positions 1 and 2.
            listed.back().mode = asked;
        } else {
            AddClockEntry(listed, {ClockChoiceName(value), asked, ++count, value});
            previous = value;
        }
        // Tested after the value is stored, so the choice that ends the walk is still listed.
        if (index == kNoIndex) break;
    }
    // A walk that failed leaves no table: a later connect must not take the clock of a
    // probe that stopped answering from it.
    if (result != 0) {
        table.clear();
        return result;
    }
    if (listed.empty())
        listed = BuiltInClockList();
    // Display order by position, listing order among equal positions. Positions start at 1
    // when the probe offers no automatic choice, so no position may be left out.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const CTypeItemDW2& a, const CTypeItemDW2& b) {
                         return a.position < b.position;
                     });
    table = std::move(listed);
    return result;
}

std::uint32_t FrequencyOfMode(const ClockState& state, std::uint32_t autoHz) {
    if (state.mode == kClockModeLowSpeed) return state.lowSpeedKhz * 1000;
    if (state.mode == kClockModeAuto) return autoHz;
    return state.value;
}

void FollowProbeFrequency(ClockState& state, std::uint32_t hz) {
    if (state.table.empty()) return;
    bool matched = false;
    for (const auto& entry : state.table) {
        if (entry.value == hz) {
            state.mode = entry.mode;
            state.value = hz;
            matched = true;
        }
    }
    if (matched) return;
    state.mode = kClockModeLowSpeed;
    // Whole kHz, cut off: 250000 Hz gives 250 and 1500 Hz gives 1, while 1000 Hz or 1500000 Hz
    // falls back to 10. state.value keeps the last fixed frequency.
    state.lowSpeedKhz = (hz > 1000 && hz <= 1000000) ? hz / 1000 : 10;
}

void SelectClockByName(ClockState& state, const std::string& name) {
    for (const auto& entry : state.table) {
        if (entry.name == name) {
            state.mode = entry.mode;
            state.value = entry.value;
            return;
        }
    }
    // Only the mode changes here; value stays that of the earlier choice.
    state.mode = kClockModeAuto;
}

std::string CurrentClockName(const ClockState& state) {
    if (state.mode == kClockModeLowSpeed)
        return Format("%dkHz", static_cast<int>(state.lowSpeedKhz));
    std::string name;
    for (const auto& entry : state.table)
        if (entry.mode == state.mode) name = entry.name;
    return name;
}

bool StepClockDown(const ClockTable& table, std::uint32_t& mode, std::uint32_t& hz) {
    if (mode == kClockModeLowSpeed) {
        struct Decade {
            std::uint32_t above, step, floor;
        };
        static constexpr Decade kDecades[] = {
            {100000, 100000, 90000}, {10000, 10000, 9000}, {1000, 1000, 900}, {100, 100, 90}};
        if (hz > 500000) {
            hz = 500000;
            return true;
        }
        // The step shrinks with the decade: 200000 goes to 100000, then 90000 and on down to
        // 10000, then 9000. At 100 Hz and below it is 10 Hz, and from 10 Hz the result is 0 and
        // false.
        for (const auto& d : kDecades) {
            if (hz > d.above) {
                hz -= d.step;
                if (hz == 0) hz = d.floor;
                return true;
            }
        }
        hz = hz > 10 ? hz - 10 : 0;
        return hz != 0;
    }
    // The low-speed and automatic entries carry no frequency of their own (0): a step to
    // them would send 0 Hz.
    for (std::size_t i = table.size(); i-- > 2;) {
        const CTypeItemDW2& entry = table[i];
        if (entry.mode == kClockModeLowSpeed || entry.mode == kClockModeAuto) continue;
        // The first lower entry met from the end wins, so table order matters: with 5, 10 and 20
        // MHz at indexes 2 to 4, 20 MHz steps to 10 MHz.
        if (entry.value < hz) {
            hz = entry.value;
            return true;
        }
    }
    hz = 500000;
    mode = kClockModeLowSpeed;
    return true;
}
