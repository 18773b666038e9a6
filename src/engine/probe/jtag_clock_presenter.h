#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/probe/clock_table.h"

// The logic of the JTAG clock dialog ("Set JTAG Clock"): one line per clock-table entry, the
// low-speed frequency field (2..624 kHz) with its spin, enabled only while the low-speed
// line is selected. The window (list 1030, field 1032, spin 1033) belongs to the GUI; on OK
// the caller reads the selection, the chosen value and the chosen low-speed clock.
class JtagClockPresenter {
public:
    static constexpr std::uint32_t kMinLowSpeedKhz = 2;
    static constexpr std::uint32_t kMaxLowSpeedKhz = 624;

    // The probe link's clock state; Init corrects its low-speed clock (0 or above 1000 kHz
    // becomes 1000), which stays corrected even when the dialog is cancelled.
    explicit JtagClockPresenter(ClockState& clock) : m_clock(clock) {}

    void Init();
    const std::vector<std::string>& Lines() const { return m_lines; }
    int Selection() const { return m_selection; }
    const std::string& LowSpeedText() const { return m_lowSpeedText; }
    bool LowSpeedEnabled() const { return m_lowSpeedEnabled; }

    // The user chose a line.
    void OnSelChange(int selection);
    // The user typed in the frequency field.
    void SetLowSpeedText(const std::string& text) { m_lowSpeedText = text; }
    // A spin step: up when delta > 0, else down.
    void OnDeltaPos(int delta);
    // False (the dialog stays open) when no line of the table is selected.
    bool OnOK();

    std::uint32_t ChosenValue() const { return m_chosenValue; }
    std::uint32_t ChosenLowSpeedKhz() const { return m_chosenLowSpeed; }

private:
    void EnableLowSpeed();

    ClockState& m_clock;
    std::vector<std::string> m_lines;
    int m_selection = -1;
    std::string m_lowSpeedText;
    bool m_lowSpeedEnabled = false;
    std::uint32_t m_chosenValue = 0;
    std::uint32_t m_chosenLowSpeed = 0;
};
