#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "model/port.h"

// Distinct ports in order, each found by identity in constant time: the position of every
// port is kept in step with the order through every change.
class IndexedPortList {
public:
    const PortPtrList& Ports() const { return m_ports; }
    std::size_t Size() const { return m_ports.size(); }
    // The position of the port; -1 when it is not in the list.
    int IndexOf(const CPort* port) const;
    // Appends a port not in the list yet; either way the result is its position.
    int Add(const std::shared_ptr<CPort>& port);
    void Reserve(std::size_t count);
    // Removes the port at a position in the list; the positions above it fall by one.
    void Erase(int index);
    void Clear();

private:
    PortPtrList m_ports;
    std::unordered_map<const CPort*, int> m_positions;
};
