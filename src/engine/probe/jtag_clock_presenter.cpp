/*
 * Keeps the state of the clock dialog apart from its window. Init fills the lines in table order,
 * so m_selection indexes both m_lines and the clock table; the event methods then change the
 * selection and the text. OnOK turns them into chosen values for the caller to read and sets no
 * clock itself.
 */
#include "engine/probe/jtag_clock_presenter.h"

#include "base/string_table.h"
#include "base/strings.h"

namespace {

constexpr int kLowSpeedText = 2026;
constexpr std::uint32_t kLowSpeedCeilingKhz = 1000;
constexpr std::uint32_t kSpinLimit = 4095;

// The field's text as a decimal number: leading blanks, an optional sign, the leading digits
// (0 when there are none), taken modulo 2^32 as the field's unsigned value.
std::uint32_t FieldValue(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint32_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
    // "-1" becomes 4294967295, which a spin step cuts to 4095 and OnOK to 624.
    return negative ? 0u - v : v;
}

}  // namespace

void JtagClockPresenter::Init() {
    m_selection = 0;
    for (std::size_t i = 0; i < m_clock.table.size(); ++i)
        if (m_clock.table[i].mode == m_clock.mode) m_selection = static_cast<int>(i);
    if (m_clock.lowSpeedKhz == 0 || m_clock.lowSpeedKhz > kLowSpeedCeilingKhz)
        m_clock.lowSpeedKhz = kLowSpeedCeilingKhz;
    m_lowSpeedText = Format("%u", m_clock.lowSpeedKhz);
    m_lines.clear();
    for (const auto& entry : m_clock.table) m_lines.push_back(entry.name);
    EnableLowSpeed();
}

void JtagClockPresenter::EnableLowSpeed() {
    const std::string& lowSpeed = LoadString(kLowSpeedText);
    int line = -1;
    // The low-speed line is recognised by its text, so the table name and the string resource must
    // agree.
    for (std::size_t i = 0; i < m_lines.size() && line < 0; ++i)
        if (EqualsNoCase(m_lines[i], lowSpeed)) line = static_cast<int>(i);
    m_lowSpeedEnabled = line >= 0 && line == m_selection;
}

void JtagClockPresenter::OnSelChange(int selection) {
    m_selection = selection;
    EnableLowSpeed();
}

void JtagClockPresenter::OnDeltaPos(int delta) {
    std::uint32_t v = FieldValue(m_lowSpeedText);
    if (v > kSpinLimit) v = kSpinLimit;
    if (delta > 0) {
        // Typed values outside 2..624 are not pulled into range here; 700 stays 700 on an up step.
        // OnOK does the clamping.
        if (v < kMaxLowSpeedKhz) ++v;
    } else if (v > kMinLowSpeedKhz) {
        --v;
    }
    m_lowSpeedText = Format("%u", v);
}

bool JtagClockPresenter::OnOK() {
    if (m_selection < 0 || static_cast<std::size_t>(m_selection) >= m_clock.table.size())
        return false;
    const CTypeItemDW2& entry = m_clock.table[m_selection];
    // For the low-speed entry the chosen value keeps its earlier content, so the caller must look
    // at the selection first.
    if (entry.mode != kClockModeLowSpeed) m_chosenValue = entry.value;
    const std::uint32_t khz = FieldValue(m_lowSpeedText);
    m_chosenLowSpeed = khz > kMaxLowSpeedKhz ? kMaxLowSpeedKhz
                       : khz < kMinLowSpeedKhz ? kMinLowSpeedKhz
                                               : khz;
    return true;
}
