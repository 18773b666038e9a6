#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/port.h"
#include "model/signal.h"

class Archive;
class CDevice;

// Operations shared by the holders of a port list and rows over it (pin status lists and
// waveform patterns): rows are pins and groups whose port indexes point into the ports.

// Calls f on the signal's pin, or on every member of its group, in member order.
template <typename F>
void ForEachPin(const CSignal& signal, F&& f) {
    if (const auto* pin = dynamic_cast<const CPin*>(&signal)) {
        f(*pin);
    } else if (const auto* group = dynamic_cast<const CGroup*>(&signal)) {
        for (const CPin& member : group->GetPins()) f(member);
    }
}

// "reference.port": the port's device reference name and its shown name.
std::string PortPinName(const CPort& port);

// Exchange the row with the one above (below); rows outside the list change nothing.
void MoveSignalUp(SignalPtrList& rows, int row);
void MoveSignalDown(SignalPtrList& rows, int row);
// The notation of a group row; pin rows and rows outside the list stay.
void SetGroupFormatAt(SignalPtrList& rows, int row, int format);
// Every pin and group member whose port (its index into ports) belongs to the device is named
// PortPinName again; group names stay.
void RefreshPinNames(SignalPtrList& rows, const PortPtrList& ports, const CDevice* device);

// Points the signal's port indexes (a pin's, or every member's of a group) at the places the
// ports took when their list was rebuilt: an index i with 0 <= i < newIndex.size() becomes
// newIndex[i]; other indexes stay. False, with the signal unchanged, when an index maps to a
// negative place (its port was dropped).
bool RemapPortIndexes(CSignal& signal, const std::vector<int>& newIndex);

// A port as the project's element records store it: device name, chain index, pin name,
// shown name. Strings of old versions are 8-bit in codePage.
struct StoredPort {
    std::string deviceName;
    std::int32_t chainIndex = 0;
    std::string pinName;
    std::string portName;

    static StoredPort From(const CPort& port);
    void Write(Archive& ar) const;
    void Read(Archive& ar, int codePage);
};
// The smallest stored port: three empty 8-bit strings and a DWORD.
inline constexpr std::size_t kMinStoredPortBytes = 7;
// The smallest stored row: the group byte and a version-1 pin record.
inline constexpr std::size_t kMinStoredSignalBytes = 14;
