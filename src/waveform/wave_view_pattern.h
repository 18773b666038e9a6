#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/indexed_port_list.h"
#include "model/named_item.h"
#include "model/port.h"
#include "model/project_object.h"
#include "model/signal.h"

class Archive;
class CBoard;
class CDevice;

// A waveform display pattern: rows (pins and groups, top first), the distinct ports they
// sample (a port's position is its port index, and the position of its value in each sample)
// and one use count per port: the number of pins and group members naming it. A port whose
// count would reach 0 leaves the pattern. Nothing here marks the project modified.
class CWaveViewPattern : public CModifiableNamedElement, public CProjectObject {
public:
    // Named "wave1".
    CWaveViewPattern();
    explicit CWaveViewPattern(const std::string& name);

    // One pin row "reference.port" per given port; a port already sampled counts once more.
    void AddPorts(const PortPtrList& ports);
    // A group row whose members name the given ports, each of which counts once more. False,
    // and nothing added, when a member is not a port of the pattern.
    bool AddGroup(const std::string& name, const PortPtrList& members, int format);
    // Releases the row's pins (a group's in member order), then removes the row; a row outside
    // the list is ignored.
    void RemoveSignalAt(int row);
    // One use less of the pin's port; at 0 the port leaves and the indexes above it fall by one
    // in every row. A pin naming no port of the pattern changes nothing.
    void ReleasePort(const CPin& pin);
    void MoveSignalUp(int row);
    void MoveSignalDown(int row);
    // Sets the notation of a group row; pin rows and rows outside the list stay.
    void SetGroupFormat(int row, int format);
    // Removes, as RemoveSignalAt, every row with a pin or member on a port of the device.
    void RemoveSignalsOfDevice(const CDevice* device);
    // Pins and group members on ports of the device become "reference.port" again.
    void RefreshSignalNames(const CDevice* device);

    const PortPtrList& GetPorts() const { return m_ports.Ports(); }
    const std::vector<std::int32_t>& GetUseCounts() const { return m_useCounts; }
    const SignalPtrList& GetSignals() const { return m_signals; }

    // The record, version 3: rows, ports (device name, chain index, pin name, shown name),
    // use counts, name. Loading goes into an empty pattern. With a board (the owning
    // project's), each port is found through it; rows that use a port that is not found are
    // dropped, the indexes of the others follow the ports kept, and the use counts are counted
    // from the rows (for a consistent record they are the stored ones). Without a board (the
    // viewer's pattern) no port is looked up: rows and use counts stay as stored and the port
    // list stays empty. Reads versions 1 to 3 (above 3 as 3; version 1 has no name).
    void Serialize(Archive& ar, const CBoard* board);

private:
    void Store(Archive& ar);
    void Load(Archive& ar, const CBoard* board);
    bool RefersToDevice(const CSignal& signal, const CDevice* device) const;
    // With a board: drops rows whose ports were not found and recounts the uses.
    void AdoptRows(SignalPtrList& rows, const std::vector<int>& placeOfStored);

    IndexedPortList m_ports;
    std::vector<std::int32_t> m_useCounts;
    SignalPtrList m_signals;
};
