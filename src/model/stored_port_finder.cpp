/*
 * Resolves stored names in two steps: a map filled by the constructor gives the device's position,
 * and a hash table for that device, filled on demand, gives the port.
 */
#include "model/stored_port_finder.h"

#include <functional>

#include "model/board.h"
#include "model/signal_list.h"

std::size_t StoredPortFinder::NamesHash::operator()(const Names& names) const {
    const std::size_t pin = std::hash<std::string>{}(names.first);
    // A plain xor would turn every pair of equal names into zero; the added constant and shifts
    // prevent that.
    return pin ^ (std::hash<std::string>{}(names.second) + 0x9e3779b97f4a7c15ULL + (pin << 6) +
                  (pin >> 2));
}

StoredPortFinder::StoredPortFinder(const CBoard* board) : m_board(board) {
    if (!board)
        return;
    const DevicePtrList& devices = board->GetDevices();
    // try_emplace keeps an existing entry, so the first of several equal devices wins.
    for (std::size_t i = 0; i < devices.size(); ++i)
        m_devices.try_emplace({devices[i]->GetName(), devices[i]->GetChainIndex()}, i);
    m_ports.resize(devices.size());
}

std::shared_ptr<CPort> StoredPortFinder::Find(const StoredPort& stored) {
    const auto device = m_devices.find({stored.deviceName, stored.chainIndex});
    // A null board leaves m_devices empty, so the search ends here before m_board is used.
    if (device == m_devices.end())
        return {};
    std::unique_ptr<PortIndex>& index = m_ports[device->second];
    if (!index) {
        index = std::make_unique<PortIndex>();
        const PortPtrList& ports = m_board->GetDevices()[device->second]->GetPorts();
        index->reserve(ports.size());
        for (const auto& port : ports)
            index->try_emplace({port->GetPinName(), port->GetPortName()}, port);
    }
    const auto port = index->find({stored.pinName, stored.portName});
    return port == index->end() ? nullptr : port->second;
}
