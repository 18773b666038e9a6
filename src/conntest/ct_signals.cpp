/*
 * Keeps ordered lists beside hash maps, so that ports are found by address, and pins and groups by
 * name, without a search through the list. The adding methods update both, and RemoveAll clears
 * both, as an entry left in a map would lead to something no longer listed. AddGroup ties the two
 * classes together by turning ports into their CCTPortManager positions.
 */
#include "conntest/ct_signals.h"

#include <algorithm>
#include <list>

CCTPortManager::PortPtr CCTPortManager::GetAt(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_ports[static_cast<std::size_t>(index)];
}

int CCTPortManager::IndexOf(const CPort* port) const {
    const auto found = m_indexes.find(port);
    return found == m_indexes.end() ? -1 : found->second;
}

CCTPortManager::PortPtr CCTPortManager::Find(const CPort* port) const {
    // A port not held gives -1, which GetAt answers with an empty pointer.
    return GetAt(IndexOf(port));
}

int CCTPortManager::AddTail(const PortPtr& port) {
    m_ports.push_back(port);
    // A port added twice gets a second position, but IndexOf keeps giving the first, as
    // try_emplace leaves an existing entry alone.
    m_indexes.try_emplace(port.get(), GetCount() - 1);
    return GetCount() - 1;
}

void CCTPortManager::RemoveAll() {
    m_ports.clear();
    m_indexes.clear();
}

int CCTPortManager::IndexOfOrAdd(const PortPtr& port) {
    const int index = IndexOf(port.get());
    return index >= 0 ? index : AddTail(port);
}

std::shared_ptr<CGroup> CCTPinGroupManager::FindGroup(const std::string& name) const {
    const auto found = m_groups.find(name);
    // The vector has a front: AddGroup puts a first group into it in the same call that creates
    // it.
    return found == m_groups.end() ? nullptr : found->second.front();
}

std::shared_ptr<CPin> CCTPinGroupManager::FindPin(const std::string& name) const {
    const auto found = m_pins.find(name);
    return found == m_pins.end() ? nullptr : found->second;
}

std::shared_ptr<CPin> CCTPinGroupManager::AddPin(const std::string& name, int portIndex) {
    auto pin = std::make_shared<CPin>(name, portIndex);
    m_signals.push_back(pin);
    // A repeated name is listed again, but FindPin goes on returning the first pin.
    m_pins.try_emplace(name, pin);
    return pin;
}

void CCTPinGroupManager::RemoveAll() {
    m_signals.clear();
    m_pins.clear();
    m_groups.clear();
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
    std::vector<std::shared_ptr<CGroup>>& named = m_groups[name];
    for (const auto& other : named) {
        // Order and length count: indexes 3, 1 and 1, 3 make two groups. The name priority is not
        // compared, so the group returned keeps its own.
        if (std::equal(
                members.begin(), members.end(), other->GetPins().begin(), other->GetPins().end(),
                [](const CPin& a, const CPin& b) { return a.GetPortIndex() == b.GetPortIndex(); }))
            return other;
    }
    m_signals.push_back(group);
    named.push_back(group);
    return group;
}
