/*
 * Keeps rows of pins and groups in step with the port list their indexes point into. Rows are told
 * apart by dynamic_cast, and group members are edited in a copy that SetPins puts back, as GetPins
 * gives only const access. RemapPortIndexes moves the indexes to a rebuilt port list, and
 * RefreshPinNames takes names from the ports; the latter needs indexes that already match the list
 * it is given.
 */
#include "model/signal_list.h"

#include <list>
#include <utility>

#include "base/archive.h"

namespace {

bool IsRow(const SignalPtrList& rows, int row) {
    return row >= 0 && row < static_cast<int>(rows.size());
}

// The new index of old, or old itself when the map does not cover it; -1 for a dropped port.
int Remapped(int old, const std::vector<int>& newIndex) {
    // With the map {0, -1, 1}, index 2 becomes 1, 1 becomes -1, and 7 or -1 stays as it is.
    if (old < 0 || static_cast<std::size_t>(old) >= newIndex.size())
        return old;
    return newIndex[static_cast<std::size_t>(old)];
}

}  // namespace

std::string PortPinName(const CPort& port) {
    // Each text up to its first NUL, as printf's "%s.%s" has it.
    std::string name = port.GetDeviceReferenceName().c_str();
    name += '.';
    name += port.GetPortName().c_str();
    return name;
}

void MoveSignalUp(SignalPtrList& rows, int row) {
    if (row > 0 && IsRow(rows, row))
        std::swap(rows[static_cast<std::size_t>(row)], rows[static_cast<std::size_t>(row - 1)]);
}

void MoveSignalDown(SignalPtrList& rows, int row) {
    // Both rows must exist, so the last row stays where it is.
    if (IsRow(rows, row) && IsRow(rows, row + 1))
        std::swap(rows[static_cast<std::size_t>(row)], rows[static_cast<std::size_t>(row + 1)]);
}

void SetGroupFormatAt(SignalPtrList& rows, int row, int format) {
    if (!IsRow(rows, row))
        return;
    if (auto* group = dynamic_cast<CGroup*>(rows[static_cast<std::size_t>(row)].get()))
        group->SetFormat(format);
}

void RefreshPinNames(SignalPtrList& rows, const PortPtrList& ports, const CDevice* device) {
    const auto rename = [&](CPin& pin) {
        const int index = pin.GetPortIndex();
        if (index < 0 || index >= static_cast<int>(ports.size()))
            return;
        const CPort& port = *ports[static_cast<std::size_t>(index)];
        // The list may hold ports of several devices; pins of the others keep their names.
        if (port.IsOwnedBy(device))
            pin.SetName(PortPinName(port));
    };
    for (const auto& signal : rows) {
        if (auto* pin = dynamic_cast<CPin*>(signal.get())) {
            rename(*pin);
        } else if (auto* group = dynamic_cast<CGroup*>(signal.get())) {
            std::list<CPin> members = group->GetPins();
            for (CPin& member : members) rename(member);
            group->SetPins(members);
        }
    }
}

bool RemapPortIndexes(CSignal& signal, const std::vector<int>& newIndex) {
    if (auto* pin = dynamic_cast<CPin*>(&signal)) {
        const int index = Remapped(pin->GetPortIndex(), newIndex);
        // A pin without a port already has -1 and passes; only an index that was not negative and
        // turns negative means a dropped port.
        if (index < 0 && pin->GetPortIndex() >= 0)
            return false;
        pin->SetPortIndex(index);
        return true;
    }
    auto* group = dynamic_cast<CGroup*>(&signal);
    if (!group)
        return true;
    // Works on a copy, so a dropped port found at the third member leaves the first two unchanged
    // in the group.
    std::list<CPin> members = group->GetPins();
    for (CPin& member : members) {
        const int index = Remapped(member.GetPortIndex(), newIndex);
        if (index < 0 && member.GetPortIndex() >= 0)
            return false;
        member.SetPortIndex(index);
    }
    group->SetPins(members);
    return true;
}

StoredPort StoredPort::From(const CPort& port) {
    return {port.GetDeviceName(), port.GetDeviceIndex(), port.GetPinName(), port.GetPortName()};
}

void StoredPort::Write(Archive& ar) const {
    ar.WriteString(deviceName);
    ar.WriteInt(chainIndex);
    ar.WriteString(pinName);
    ar.WriteString(portName);
}

// The record carries no version of its own, so the caller supplies the code page; the fields must
// be read in the order Write puts them.
void StoredPort::Read(Archive& ar, int codePage) {
    deviceName = ar.ReadString(codePage);
    chainIndex = ar.ReadInt();
    pinName = ar.ReadString(codePage);
    portName = ar.ReadString(codePage);
}
