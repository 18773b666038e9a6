/*
 * Answers port lookups from hash tables in place of repeated walks over the board. The constructor
 * enters the devices under upper-case names; a device's port tables are filled when it is first
 * asked for and then reused. Later renames are therefore not seen.
 */
#include "conntest/board_lookup.h"

#include "base/strings.h"
#include "model/board.h"
#include "model/device.h"

CBoardLookup::CBoardLookup(const CBoard& board) {
    // A device answers to its default name and to its reference name, the first one wins.
    for (const auto& device : board.GetDevices()) {
        m_devices.try_emplace(ToUpperAscii(DefaultReferenceName(device->GetChainIndex())), device);
        m_devices.try_emplace(ToUpperAscii(device->GetReferenceName()), device);
    }
}

std::shared_ptr<CPort> CBoardLookup::FindPort(const std::string& reference,
                                              const std::string& name) {
    const auto device = m_devices.find(ToUpperAscii(reference));
    if (device == m_devices.end())
        return nullptr;
    // With only a key, try_emplace makes an empty table or returns the existing one. A device
    // without ports is thus walked only once too.
    const auto [table, made] = m_ports.try_emplace(device->second.get());
    if (made) {
        for (const auto& port : device->second->GetPorts()) {
            // An earlier port's port name beats a later port's equal pin name.
            table->second.try_emplace(ToUpperAscii(port->GetPinName()), port);
            table->second.try_emplace(ToUpperAscii(port->GetPortName()), port);
        }
    }
    const auto port = table->second.find(ToUpperAscii(name));
    return port == table->second.end() ? nullptr : port->second;
}

const std::vector<std::shared_ptr<CPort>>& CBoardLookup::PortsOnControlCell(const CDevice& device,
                                                                          int cell) {
    const auto [table, made] = m_cells.try_emplace(&device);
    if (made)
        for (const auto& port : device.GetPorts())
            table->second[port->GetControlCell()].push_back(port);
    // Gives the returned reference something lasting to refer to.
    static const std::vector<std::shared_ptr<CPort>> kNone;
    const auto ports = table->second.find(cell);
    return ports == table->second.end() ? kNone : ports->second;
}
