#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/indexed_port_list.h"
#include "model/named_item.h"
#include "model/port.h"
#include "model/signal.h"

class Archive;
class CBoard;
class CDevice;

// Check marks read from a stored list, in file order, for the ports found.
using PortCheckMarks = std::vector<std::pair<std::shared_ptr<CPort>, bool>>;

// A named pin status list: the distinct ports it shows (a port's position is its port index)
// and its rows, pins and groups whose port indexes point into those ports. The values that
// the rows show belong to the shared ports. Nothing here marks the project modified.
class CPortList : public CModifiableNamedElement {
public:
    // A position in the ports: the port index; kNoPosition before the first or after the last.
    using Position = int;
    static constexpr Position kNoPosition = -1;

    explicit CPortList(const std::string& name);
    // Empties the rows, then the ports.
    ~CPortList() override;

    // Appends each port not yet in the list with one pin row "reference.port".
    virtual void AddPorts(const PortPtrList& ports);
    virtual Position GetFirstPortPosition() const;
    // The port at pos; pos moves to the next (or previous) port.
    virtual std::shared_ptr<CPort> GetNextPort(Position& pos) const;
    virtual std::shared_ptr<CPort> GetPortAt(Position pos) const;
    virtual std::shared_ptr<CPort> GetPrevPort(Position& pos) const;
    // By identity; found and pos (either may be null) receive the list's pointer and place.
    virtual bool FindPort(const CPort* port, std::shared_ptr<CPort>* found = nullptr,
                          Position* pos = nullptr) const;
    virtual void MoveSignalUp(int row);
    virtual void MoveSignalDown(int row);
    virtual int GetSignalCount() const { return static_cast<int>(m_signals.size()); }
    virtual int GetPortCount() const { return static_cast<int>(m_ports.Size()); }
    virtual const PortPtrList& GetPorts() const { return m_ports.Ports(); }
    // For each group given, the first row holding that very object leaves; pins are ignored.
    virtual void RemoveGroups(const SignalPtrList& groups);
    virtual void RemovePorts(const PortPtrList& ports);
    // Removes the port's pin rows and every group row using it, then the port; the indexes
    // above it fall by one.
    virtual void RemovePort(const CPort* port);
    // Empties the rows, then the ports; the name stays.
    virtual void RemoveAll();
    // A group row whose members, named by their shown port names, are the given ports (which
    // must be in the list already), unless an equal group (same name, same member indexes in
    // order) is a row already. False when nothing was added: an equal group exists or a
    // member is not in the list.
    virtual bool AddGroup(const std::string& name, const PortPtrList& members, int format);
    // By identity; the port count when absent.
    virtual int IndexOfPort(const CPort* port) const;
    // Empty outside 0 <= index < port count.
    virtual std::shared_ptr<CPort> GetPortByIndex(int index) const;
    // Sets the notation of a group row; pin rows and rows outside the list stay.
    virtual void SetGroupFormat(int row, int format);
    // Pin rows and group members whose port belongs to the device become "reference.port".
    void RefreshSignalNames(const CDevice* device);
    const SignalPtrList& GetSignals() const { return m_signals; }

    // The record, version 2: name, ports (device name, chain index, pin name, shown name,
    // check mark), rows. Loading goes into an empty list and finds each port through the board
    // (none is found without one); a found port takes the stored check mark. Rows that use a
    // port that is not found are dropped and the indexes of the others follow the ports kept.
    // Reads versions 0 to 2 (above 2 as 2); an archive that ends early leaves what was read.
    virtual void Serialize(Archive& ar, const CBoard* board);
    // Loading as Serialize, except that the ports keep their check marks: the stored ones are
    // appended to marks, for a caller that sets them once all it reads has been read.
    void Load(Archive& ar, const CBoard* board, PortCheckMarks& marks);

private:
    void Store(Archive& ar);

    IndexedPortList m_ports;
    SignalPtrList m_signals;
};
