#include "conntest/ct_signals.h"

#include <algorithm>
#include <list>

CCTPortManager::PortPtr CCTPortManager::GetAt(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_ports[static_cast<std::size_t>(index)];
}

int CCTPortManager::IndexOf(const CPort* port) const {
    const auto it = std::find_if(m_ports.begin(), m_ports.end(),
                                 [port](const PortPtr& p) { return p.get() == port; });
    return it == m_ports.end() ? -1 : static_cast<int>(it - m_ports.begin());
}

CCTPortManager::PortPtr CCTPortManager::Find(const CPort* port) const {
    return GetAt(IndexOf(port));
}

int CCTPortManager::AddTail(const PortPtr& port) {
    m_ports.push_back(port);
    return GetCount() - 1;
}

int CCTPortManager::IndexOfOrAdd(const PortPtr& port) {
    const int index = IndexOf(port.get());
    return index >= 0 ? index : AddTail(port);
}

std::shared_ptr<CGroup> CCTPinGroupManager::FindGroup(const std::string& name) const {
    for (const auto& signal : m_signals)
        if (signal->IsGroup() && signal->GetName() == name)
            return std::static_pointer_cast<CGroup>(signal);
    return nullptr;
}

std::shared_ptr<CPin> CCTPinGroupManager::FindPin(const std::string& name) const {
    for (const auto& signal : m_signals)
        if (!signal->IsGroup() && signal->GetName() == name)
            return std::static_pointer_cast<CPin>(signal);
    return nullptr;
}

std::shared_ptr<CPin> CCTPinGroupManager::AddPin(const std::string& name, int portIndex) {
    auto pin = std::make_shared<CPin>(name, portIndex);
    m_signals.push_back(pin);
    return pin;
}

std::shared_ptr<CPin> CCTPinGroupManager::CreatePin() {
    return AddPin("", -1);
}

std::shared_ptr<CGroup> CCTPinGroupManager::AddGroup(const std::string& name,
                                                     const PortPtrList& ports, int namePriority,
                                                     const CCTPortManager& portList) {
    std::list<CPin> members;
    for (const auto& port : ports) {
        CPin& member = members.emplace_back(port->GetPortName(), portList.IndexOf(port.get()));
        member.SetReserved(static_cast<std::uint32_t>(port->GetNamePriority()));
    }
    auto group = std::make_shared<CGroup>(name, kGroupHex);
    group->SetNamePriority(namePriority);
    group->SetPins(members);
    for (const auto& signal : m_signals) {
        if (!signal->IsGroup() || signal->GetName() != name)
            continue;
        auto other = std::static_pointer_cast<CGroup>(signal);
        if (std::equal(
                members.begin(), members.end(), other->GetPins().begin(), other->GetPins().end(),
                [](const CPin& a, const CPin& b) { return a.GetPortIndex() == b.GetPortIndex(); }))
            return other;
    }
    m_signals.push_back(group);
    return group;
}
