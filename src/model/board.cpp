/*
 * Keeps the devices of a chain as an ordered list of shared pointers and edits, compares and
 * searches it. Adding and appending leave the chain indices alone, while a removal or a move ends
 * in Renumber, which gives each device its position and so wakes its chain listeners. Lookups by
 * reference build default names from those indices, so they are right only while the indices are
 * current. Searches run from the front and stop at the first match.
 */
#include "model/board.h"

#include <algorithm>
#include <utility>

#include "base/strings.h"

std::shared_ptr<CDevice> CBoard::AddNewDevice(const std::string& name) {
    auto device = std::make_shared<CDevice>(name);
    m_devices.push_back(device);
    return device;
}

void CBoard::Renumber() {
    // Every device, changed or not, so that every chain listener hears of it.
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        m_devices[i]->SetChainIndex(static_cast<int>(i));
}

void CBoard::RemoveDevice(const std::shared_ptr<CDevice>& device) {
    auto it = std::find(m_devices.begin(), m_devices.end(), device);
    if (it != m_devices.end()) {
        // The copy keeps the device alive until its listeners are told. It is also needed because
        // the argument may refer to the very list entry that erase overwrites.
        const std::shared_ptr<CDevice> removed = *it;
        m_devices.erase(it);
        removed->NotifyDelete();
    }
    Renumber();
}

void CBoard::MoveDeviceAndGetNeighbourNames(const std::shared_ptr<CDevice>& device, bool down,
                                            std::string& neighbourBefore,
                                            std::string& neighbourAfter) {
    auto it = std::find(m_devices.begin(), m_devices.end(), device);
    if (it == m_devices.end()) return;
    const std::size_t pos = static_cast<std::size_t>(it - m_devices.begin());
    // With three devices, position 2 cannot go down (3 >= 3) and position 0 cannot go up, which
    // also keeps the unsigned pos - 1 from wrapping.
    if (down ? pos + 1 >= m_devices.size() : pos == 0) return;
    const std::size_t other = down ? pos + 1 : pos - 1;
    const std::shared_ptr<CDevice> neighbour = m_devices[other];
    // Read before the swap because a default name follows the index: an unnamed neighbour at 2
    // gives "Dev2" here and "Dev1" after device 1 moved down.
    neighbourBefore = neighbour->GetReferenceName();
    std::swap(m_devices[pos], m_devices[other]);
    Renumber();
    neighbourAfter = neighbour->GetReferenceName();
}

bool CBoard::IsFirstDevice(const std::shared_ptr<CDevice>& device) const {
    if (m_devices.empty()) return true;
    if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end()) return true;
    return m_devices.front() == device;
}

bool CBoard::IsLastDevice(const std::shared_ptr<CDevice>& device) const {
    if (m_devices.empty()) return true;
    if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end()) return true;
    return m_devices.back() == device;
}

void CBoard::AppendDevices(const DevicePtrList& devices, const int& irLength) {
    m_devices.insert(m_devices.end(), devices.begin(), devices.end());
    // The given length replaces the old one; nothing is summed here.
    m_irLength = irLength;
}

// Reference names, chain indices and the chain's own IR length are not compared, so chains
// differing only in these count as the same.
bool CBoard::IsSameChain(const DevicePtrList& other) const {
    if (other.size() != m_devices.size()) return false;
    for (std::size_t i = 0; i < other.size(); ++i) {
        const CDevice& b = *m_devices[i];
        const CDevice& o = *other[i];
        if (o.GetName() != b.GetName() || o.GetBSDLIRLength() != b.GetBSDLIRLength() ||
            o.GetBSDLIDCode() != b.GetBSDLIDCode() || o.GetBSDLFile() != b.GetBSDLFile() ||
            o.GetPackage() != b.GetPackage())
            return false;
    }
    return true;
}

void CBoard::RemoveAllDevices() {
    // The front is fetched anew each round, so no iterator has to survive a listener that changes
    // the list.
    while (!m_devices.empty()) {
        const std::shared_ptr<CDevice> first = m_devices.front();
        m_devices.erase(m_devices.begin());
        first->NotifyDelete();
    }
}

bool CBoard::FindPort(const std::string& deviceName, const int& chainIndex,
                      const std::string& pinName, const std::string& portName,
                      std::shared_ptr<CPort>& out) const {
    for (const auto& device : m_devices) {
        // The first device that fits decides: if it lacks the port, the result is false and out
        // keeps its value.
        if (device->GetName() == deviceName && device->GetChainIndex() == chainIndex)
            return device->FindPortByPinAndPortName(pinName, portName, out);
    }
    return false;
}

std::shared_ptr<CPort> CBoard::FindPortByReference(const std::string& reference,
                                                   const std::string& name) const {
    const auto device = FindDeviceByReference(reference);
    if (!device) return nullptr;
    for (const auto& port : device->GetPorts()) {
        if (EqualsNoCase(port->GetPinName(), name) || EqualsNoCase(port->GetPortName(), name))
            return port;
    }
    return nullptr;
}

std::shared_ptr<CDevice> CBoard::FindDeviceByReference(const std::string& text) const {
    for (const auto& device : m_devices) {
        // Both names of one device are tried before the next, so a device at 0 named "Dev1" wins
        // over the unnamed one at 1.
        if (EqualsNoCase(DefaultReferenceName(device->GetChainIndex()), text) ||
            EqualsNoCase(device->GetReferenceName(), text))
            return device;
    }
    return nullptr;
}

bool CBoard::IsReferenceNameUsed(const std::string& name,
                                 const std::shared_ptr<CDevice>& except) const {
    if (name.empty()) return false;
    for (const auto& device : m_devices) {
        if (device != except && EqualsNoCase(device->GetReferenceName(), name)) return true;
    }
    return false;
}

bool CBoard::ResetReferenceName(const std::shared_ptr<CDevice>& device) {
    if (IsReferenceNameUsed(DefaultReferenceName(device->GetChainIndex()), device)) return false;
    // An empty stored name makes GetReferenceName derive the default, which then follows later
    // moves.
    device->SetReferenceName("");
    return true;
}
