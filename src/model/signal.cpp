/*
 * Stores pins and groups in archives and turns the port statuses of a group into a number and its
 * text. Each CPin or CGroup record starts with the common CSignal record; the entry functions put
 * a flag before it so that reading can create the right class. Evaluate collects one value bit and
 * one mask bit per member, and FormatValue turns these into binary or hex digits.
 */
#include "model/signal.h"

#include <algorithm>
#include <stdexcept>

#include "base/archive.h"
#include "base/strings.h"

namespace {

constexpr std::int32_t kSignalVersion = 3;
constexpr std::int32_t kPinVersion = 1;
constexpr std::int32_t kGroupVersion = 1;
// A member's record with an empty 8-bit name: signal version, name, pin version, port index.
constexpr std::size_t kMinPinBytes = 4 + 1 + 4 + 4;
constexpr int kValueBits = 64;

}  // namespace

void CSignal::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(kSignalVersion);
        ar.WriteString(m_name);
        ar.WriteDword(m_reserved);
        return;
    }
    const std::int32_t version = ar.ReadInt();
    // Names are in code page 932 before version 3, and the reserved word exists from version 2 on,
    // so a version 1 record leaves m_reserved as it was.
    m_name = ar.ReadString(version >= 3 ? kCodePageAnsi : kCodePage932);
    if (version >= 2) m_reserved = ar.ReadDword();
}

void CPin::Serialize(Archive& ar) {
    CSignal::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteInt(kPinVersion);
        ar.WriteInt(m_portIndex);
        return;
    }
    ar.ReadInt();
    m_portIndex = ar.ReadInt();
}

int CPin::OnPortRemoved(int removed) {
    // With port 3 removed, index 5 becomes 4, while 2 and an unset -1 stay.
    if (m_portIndex > removed) --m_portIndex;
    return m_portIndex;
}

void CGroup::Serialize(Archive& ar) {
    CSignal::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteInt(kGroupVersion);
        ar.WriteInt(static_cast<std::int32_t>(m_members.size()));
        for (CPin& pin : m_members) pin.Serialize(ar);
        ar.WriteInt(m_format);
        return;
    }
    ar.ReadInt();
    // A member takes at least 13 bytes, so a count too large for the bytes left is refused before
    // the loop.
    const std::size_t count = ar.ReadIntCount(kMinPinBytes);
    for (std::size_t i = 0; i < count; ++i) {
        CPin pin;
        pin.Serialize(ar);
        // Appends, so the group must have no members before reading, as in ReadSignalEntry.
        m_members.push_back(std::move(pin));
    }
    m_format = ar.ReadInt();
}

int CGroup::OnPortRemoved(int removed) {
    for (CPin& pin : m_members) pin.OnPortRemoved(removed);
    return 0;
}

bool CGroup::ContainsPin(const CPin& pin) const {
    for (const CPin& member : m_members)
        if (member.GetPortIndex() == pin.GetPortIndex()) return true;
    return false;
}

GroupValue CGroup::Evaluate(std::span<const CPinStatus> statuses, bool output) const {
    GroupValue result;
    for (const CPin& member : m_members) {
        const int index = member.GetPortIndex();
        if (index < 0 || static_cast<std::size_t>(index) >= statuses.size())
            throw std::invalid_argument("group member port index out of range");
        const CPinStatus status = statuses[static_cast<std::size_t>(index)];
        const int v = PinStatusValue(status);
        // Shifting before setting bit 0 makes the first member the top bit: high, high-Z, low
        // gives value 100 and mask 010 in binary, shown as "1z0".
        result.value <<= 1;
        result.mask <<= 1;
        if (v == kPinHighZ || (output && PinStatusDirection(status) == 0)) {
            result.mask |= 1;
        } else if (v != 0) {
            result.value |= 1;
        }
        ++result.count;
    }
    return result;
}

GroupValue CGroup::GetValue(std::span<const CPinStatus> statuses) const {
    return Evaluate(statuses, false);
}

GroupValue CGroup::GetOutputValue(std::span<const CPinStatus> statuses) const {
    return Evaluate(statuses, true);
}

std::string CGroup::FormatValue(const GroupValue& value, int format) {
    return format == kGroupBinary ? FormatBinary(value) : FormatHex(value);
}

std::string CGroup::FormatBinary(const GroupValue& value) {
    const int count = value.count < 0 ? 0 : value.count;
    std::string text(static_cast<std::size_t>(count > kValueBits ? count - kValueBits : 0), '0');
    text.reserve(static_cast<std::size_t>(count));
    // Starts at bit 63 at most, because a shift by 64 is undefined; with 66 members, two zeros
    // already stand in front.
    for (int i = std::min(count, kValueBits) - 1; i >= 0; --i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        text.push_back((value.mask & bit) ? 'z' : (value.value & bit) ? '1' : '0');
    }
    return text;
}

std::string CGroup::FormatHex(const GroupValue& value) {
    // 5 members need (5 - 1) / 4 + 1 = 2 digits; with no members, -1 / 4 truncates to 0, which
    // still gives one digit.
    const int digits = (value.count - 1) / 4 + 1;
    std::string text = Format("%0*llX", digits, static_cast<unsigned long long>(value.value));
    int nibble = 0;
    // Goes from the last digit, which holds the lowest four bits: with 5 members, value 0x0F and
    // mask 0x10, "0F" becomes "zF". The limit of 16 keeps the shift below 64.
    for (auto it = text.rbegin(); it != text.rend() && nibble < 16; ++it, ++nibble) {
        if ((value.mask >> (4 * nibble)) & 0xF) *it = 'z';
    }
    return text;
}

void WriteSignalEntry(Archive& ar, CSignal& signal) {
    ar.WriteBool(signal.IsGroup());
    signal.Serialize(ar);
}

std::shared_ptr<CSignal> ReadSignalEntry(Archive& ar) {
    std::shared_ptr<CSignal> signal;
    if (ar.ReadBool()) {
        signal = std::make_shared<CGroup>();
    } else {
        signal = std::make_shared<CPin>();
    }
    signal->Serialize(ar);
    return signal;
}
