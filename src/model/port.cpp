/*
 * Keeps two sets of direction and output value, the shown one and the one to drive, and turns port
 * state into display text. The setters write both sets, while a scan overwrites only the shown
 * one. The text methods for either set share the same helpers, so both follow the same type rules.
 * Device data is fetched through a weak pointer, locked for the length of each call.
 */
#include "model/port.h"

#include "base/string_table.h"
#include "base/strings.h"
#include "model/device.h"
#include "model/string_ids.h"

namespace {

bool IsBidirectional(int type) { return type == kPortInOut || type == kPortInOut3; }
bool IsOutputOnly(int type) { return type == kPortOut || type == kPortOut3; }

std::string ValueText(PINVALUE value) {
    return value == kPinHighZ ? "Z" : Format("%d", static_cast<int>(value));
}

}  // namespace

// Uses the type at the time of the call; a type set later does not clear the mark.
void CPort::SetChecked(const bool& checked) { m_checked = m_type != kPortIn && checked; }

void CPort::TakeDrive() {
    // After the first setting a scan may have changed the shown values, and copying them again
    // would replace what the user set.
    if (m_driveSet)
        return;
    m_driveSet = true;
    m_driveDirection = m_direction;
    m_driveValue = m_outputValue;
}

void CPort::SetDirection(int direction) {
    TakeDrive();
    m_direction = m_driveDirection = direction;
}

void CPort::SetOutputValue(PINVALUE value) {
    // If a scan showed direction 1 and value 1, a first call with 0 drives direction 1 with value
    // 0.
    TakeDrive();
    m_outputValue = m_driveValue = value;
}

bool CPort::Rename(const std::string& name) {
    if (m_portName == name) return false;
    m_portName = name;
    return true;
}

bool CPort::RestoreName() {
    if (m_portName == m_originalName) return false;
    m_portName = m_originalName;
    return true;
}

std::string CPort::GetDeviceName() const {
    const auto device = LockDevice();
    return device ? device->GetName() : std::string();
}

int CPort::GetDeviceIndex() const {
    const auto device = LockDevice();
    return device ? device->GetChainIndex() : -1;
}

bool CPort::IsOwnedBy(const CDevice* device) const {
    // Null is ruled out first, because a port whose device is gone locks to null and would match
    // it.
    return device && LockDevice().get() == device;
}

std::string CPort::GetDeviceReferenceName() const {
    const auto device = LockDevice();
    return device ? device->GetReferenceName() : std::string();
}

std::string CPort::GetDescription() const {
    return m_portName + " " + m_pinName + " " + GetTypeText();
}

std::string CPort::GetTypeText() const {
    switch (m_type) {
        case kPortIn:
            return "I";
        case kPortOut:
            return "O";
        case kPortOut3:
            return "O3";
        case kPortInOut3:
            return "I/O3";
        default:
            return "I/O";
    }
}

std::string CPort::DirectionText(int direction) const {
    if (!IsBidirectional(m_type)) return "-";
    return LoadString(direction != 0 ? kIdsOutput : kIdsInput);
}

std::string CPort::OutputValueText(int direction, PINVALUE value) const {
    if (m_type == kPortIn) return "-";
    // A bidirectional port set to input shows "Z" whatever its stored value; a type 3 output shows
    // the value even with direction 0.
    if (IsBidirectional(m_type) && direction == 0) return "Z";
    return ValueText(value);
}

std::string CPort::GetDirectionText() const { return DirectionText(m_direction); }

std::string CPort::GetOutputValueText() const {
    return OutputValueText(m_direction, m_outputValue);
}

std::string CPort::GetDriveDirectionText() const {
    return DirectionText(GetDriveDirection());
}

std::string CPort::GetDriveValueText() const {
    return OutputValueText(GetDriveDirection(), GetDriveValue());
}

std::string CPort::GetInputValueText() const {
    if (IsOutputOnly(m_type)) return "-";
    return ValueText(m_inputValue);
}

std::string CPort::GetControlCellText() const {
    return HasControlCell() ? Format("%d", m_controlCell) : std::string("-");
}

std::string CPort::GetFullName() const {
    // Once the device is gone the reference name is empty, so "U1.TDO" becomes ".TDO".
    return GetDeviceReferenceName() + "." + (m_namePriority == 1 ? m_pinName : m_portName);
}
