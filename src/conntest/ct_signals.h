#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/port.h"
#include "model/signal.h"

// The project ports that a test's resolved pins and group members refer to; a pin's port
// index is a position here.
class CCTPortManager {
public:
    using PortPtr = std::shared_ptr<CPort>;

    // Empty outside the list.
    PortPtr GetAt(int index) const;
    // The pointer held for that port object; empty when not held.
    PortPtr Find(const CPort* port) const;
    // -1 when not held.
    int IndexOf(const CPort* port) const;
    // The new position.
    int AddTail(const PortPtr& port);
    // The port's position, appending it first when it is not held yet.
    int IndexOfOrAdd(const PortPtr& port);
    int GetCount() const { return static_cast<int>(m_ports.size()); }
    const PortPtrList& GetPorts() const { return m_ports; }
    void RemoveAll();

private:
    PortPtrList m_ports;
    std::unordered_map<const CPort*, int> m_indexes;  // port -> its position
};

// The pins and groups a test made by resolution, or one of its working lists. Signals are
// found by the names they were added with.
class CCTPinGroupManager {
public:
    // The group (the pin) named exactly name; pins (groups) are not considered.
    std::shared_ptr<CGroup> FindGroup(const std::string& name) const;
    std::shared_ptr<CPin> FindPin(const std::string& name) const;
    // A new pin with that name and port index, appended.
    std::shared_ptr<CPin> AddPin(const std::string& name, int portIndex);
    // A new unnamed pin naming no port, appended.
    std::shared_ptr<CPin> CreatePin();
    // A hexadecimal group of the name priority whose members, named by the ports' shown
    // names with the ports' name priorities as their stored words, index the ports in
    // portList (-1 for a port it does not hold). A group of the same name and member indexes
    // is not added again: that one is returned.
    std::shared_ptr<CGroup> AddGroup(const std::string& name, const PortPtrList& ports,
                                     int namePriority, const CCTPortManager& portList);
    const SignalPtrList& GetSignals() const { return m_signals; }
    void RemoveAll();

private:
    SignalPtrList m_signals;
    // Name -> the first pin of it; name -> its groups in the order added.
    std::unordered_map<std::string, std::shared_ptr<CPin>> m_pins;
    std::unordered_map<std::string, std::vector<std::shared_ptr<CGroup>>> m_groups;
};
