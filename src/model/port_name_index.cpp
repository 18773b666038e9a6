/*
 * Answers rename questions from two hash tables built once, instead of searching the ports each
 * time. The constructor seeds both tables from the entries, then walks the ports to fill them.
 * Rename keeps the use counts in step, so a later IsUsedByOther sees the new names.
 */
#include "model/port_name_index.h"

#include "base/strings.h"
#include "model/port_alias.h"

std::size_t PortNameIndex::NoCaseHash::operator()(const std::string& text) const {
    std::size_t hash = 14695981039346656037ULL;
    // Folds case before mixing, because unordered_map needs names that NoCaseEqual finds equal to
    // have equal hashes.
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(ToUpperAscii(c))) * 1099511628211ULL;
    return hash;
}

bool PortNameIndex::NoCaseEqual::operator()(const std::string& a, const std::string& b) const {
    return EqualsNoCase(a, b);
}

PortNameIndex::PortNameIndex(const PortPtrList& ports,
                             const std::vector<const CPortAlias*>& entries) {
    // Keys come first: the loop over the ports fills only pins and names already present, and
    // CountUses ignores any other name.
    for (const CPortAlias* entry : entries) {
        m_byPin.try_emplace(entry->GetPinName());
        m_uses.try_emplace(entry->GetPortName(), 0);
    }
    for (const auto& port : ports) {
        const auto first = m_byPin.find(port->GetPinName());
        if (first != m_byPin.end()) {
            if (!first->second.port)
                first->second.port = port;
            if (first->second.port == port)
                ++first->second.copies;
        }
        CountUses(port->GetOriginalName(), 1);
        CountUses(port->GetPortName(), 1);
        CountUses(port->GetPinName(), 1);
    }
}

std::shared_ptr<CPort> PortNameIndex::FindByPinName(const std::string& pin) const {
    const auto first = m_byPin.find(pin);
    return first == m_byPin.end() ? nullptr : first->second.port;
}

bool PortNameIndex::IsUsedByOther(const CPort& port, const std::string& name) const {
    const auto uses = m_uses.find(name);
    if (uses == m_uses.end())
        return false;
    // A port listed twice whose original and shown names match, but not its pin name, gives own 2
    // and copies 2; 4 uses are then all its own, and a fifth belongs to another port.
    const int own = EqualsNoCase(port.GetOriginalName(), name) +
                    EqualsNoCase(port.GetPortName(), name) + EqualsNoCase(port.GetPinName(), name);
    return uses->second > own * CopiesOf(port);
}

bool PortNameIndex::Rename(CPort& port, const std::string& name) {
    // Copied before the rename, since the old name's count must drop by the port's copies
    // afterwards.
    const std::string before = port.GetPortName();
    if (!port.Rename(name))
        return false;
    const int copies = CopiesOf(port);
    CountUses(before, -copies);
    CountUses(name, copies);
    return true;
}

int PortNameIndex::CopiesOf(const CPort& port) const {
    const auto first = m_byPin.find(port.GetPinName());
    return first != m_byPin.end() && first->second.port.get() == &port ? first->second.copies : 0;
}

void PortNameIndex::CountUses(const std::string& name, int count) {
    const auto uses = m_uses.find(name);
    if (uses != m_uses.end())
        uses->second += count;
}
