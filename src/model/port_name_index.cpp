#include "model/port_name_index.h"

#include "base/strings.h"

std::size_t PortNameIndex::NoCaseHash::operator()(const std::string& text) const {
    std::size_t hash = 14695981039346656037ULL;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(ToUpperAscii(c))) * 1099511628211ULL;
    return hash;
}

bool PortNameIndex::NoCaseEqual::operator()(const std::string& a, const std::string& b) const {
    return EqualsNoCase(a, b);
}

PortNameIndex::PortNameIndex(const PortPtrList& ports) {
    m_byPin.reserve(ports.size());
    m_copies.reserve(ports.size());
    m_uses.reserve(3 * ports.size());
    for (const auto& port : ports) {
        m_byPin.try_emplace(port->GetPinName(), port);
        ++m_copies[port.get()];
        ++m_uses[port->GetOriginalName()];
        ++m_uses[port->GetPortName()];
        ++m_uses[port->GetPinName()];
    }
}

std::shared_ptr<CPort> PortNameIndex::FindByPinName(const std::string& pin) const {
    const auto it = m_byPin.find(pin);
    return it == m_byPin.end() ? nullptr : it->second;
}

bool PortNameIndex::IsUsedByOther(const CPort* port, const std::string& name) const {
    const auto uses = m_uses.find(name);
    if (uses == m_uses.end())
        return false;
    const auto copies = m_copies.find(port);
    if (copies == m_copies.end())
        return uses->second > 0;
    const int own = EqualsNoCase(port->GetOriginalName(), name) +
                    EqualsNoCase(port->GetPortName(), name) +
                    EqualsNoCase(port->GetPinName(), name);
    return uses->second > own * copies->second;
}

bool PortNameIndex::Rename(CPort& port, const std::string& name) {
    const std::string before = port.GetPortName();
    if (!port.Rename(name))
        return false;
    const auto copies = m_copies.find(&port);
    if (copies == m_copies.end())
        return true;
    m_uses[before] -= copies->second;
    m_uses[name] += copies->second;
    return true;
}
