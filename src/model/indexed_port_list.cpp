/*
 * The vector owns the ports and the map finds their positions by raw pointer, so each change must
 * update both.
 */
#include "model/indexed_port_list.h"

int IndexedPortList::IndexOf(const CPort* port) const {
    const auto it = m_positions.find(port);
    return it == m_positions.end() ? -1 : it->second;
}

int IndexedPortList::Add(const std::shared_ptr<CPort>& port) {
    // A duplicate leaves the map untouched and returns its old position.
    const auto [it, added] = m_positions.try_emplace(port.get(), static_cast<int>(m_ports.size()));
    if (added)
        m_ports.push_back(port);
    return it->second;
}

void IndexedPortList::Reserve(std::size_t count) {
    m_ports.reserve(count);
    m_positions.reserve(count);
}

void IndexedPortList::Erase(int index) {
    const auto at = static_cast<std::size_t>(index);
    // Must come first: the vector erase shifts the slots and may free the port that is the key.
    m_positions.erase(m_ports[at].get());
    m_ports.erase(m_ports.begin() + index);
    for (std::size_t i = at; i < m_ports.size(); ++i)
        m_positions[m_ports[i].get()] = static_cast<int>(i);
}

void IndexedPortList::Clear() {
    m_ports.clear();
    m_positions.clear();
}
