/*
 * Holds a test's nets in display order and reads and writes them with their two pin lists. m_nets
 * gives the order, and m_firstOfNumber maps each number to the lowest index that has it, so
 * numbers may repeat and a lookup yields the first net. Whatever shifts positions or changes a
 * number has to bring that map up to date, either by patching entries or through Reindex(). The
 * signal lists of added nets are shared between the net and m_signalLists, and removing a net
 * releases both references.
 */
#include "conntest/net.h"

#include <algorithm>
#include <tuple>

#include "base/archive.h"
#include "conntest/pin_list_text.h"

namespace {

constexpr std::int32_t kElementListVersion = 2;
constexpr std::int32_t kNetVersion = 2;
// The smallest stored net: version, number, line, and two version-1 lists (an empty base
// record of 15 bytes, version and kind).
constexpr std::size_t kMinNetBytes = 12 + 2 * (15 + 8);

}  // namespace

void CNetElementList::Serialize(Archive& ar) {
    CCTBaseInfo::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteInt(kElementListVersion);
        ar.WriteInt(m_kind);
        ar.WriteInt(m_displayMode);
        return;
    }
    const std::int32_t version = ar.ReadInt();
    m_kind = ar.ReadInt();
    // Version 1 has no display mode, so the member keeps the value it had, -1 in a new list.
    if (version >= 2)
        m_displayMode = ar.ReadInt();
}

void CNetElementList::Reset() {
    SetText("");
    ClearErrorFlag();
    SetChanged(false);
}

void CNetElementList::ReplaceReferenceName(const std::string& oldName, const std::string& newName) {
    SetText(ReplaceReferenceInText(GetText(), oldName, newName, false));
}

void CNet::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(kNetVersion);
        ar.WriteInt(m_number);
        ar.WriteInt(m_line);
        ar.WriteInt(m_errorId);
        ar.WriteBool(m_error);
    } else {
        const std::int32_t version = ar.ReadInt();
        m_number = ar.ReadInt();
        m_line = ar.ReadInt();
        if (version >= 2) {
            m_errorId = ar.ReadInt();
            m_error = ar.ReadBool();
        }
    }
    m_output.Serialize(ar);
    m_input.Serialize(ar);
}

CNetsManager::NetPtr CNetsManager::AddNet(int after, std::int32_t number) {
    auto net = std::make_shared<CNet>();
    net->m_number = number;
    // Replaces the lists the constructor made with ones that m_signalLists also holds.
    net->m_output.m_signals = NewSignalList();
    net->m_input.m_signals = NewSignalList();
    // Appending shifts no net, so one IndexAt() is enough; an insertion moves all later nets and
    // needs the full rebuild. With 3 nets, after = 1 inserts at index 2, while after = 2 appends.
    if (after < 0 || after >= GetCount() - 1) {
        m_nets.push_back(net);
        IndexAt(GetCount() - 1);
    } else {
        m_nets.insert(m_nets.begin() + after + 1, net);
        Reindex();
    }
    return net;
}

bool CNetsManager::SetNumber(const CNet& net, std::int32_t number) {
    const int index = IndexOf(&net);
    if (index < 0)
        return false;
    // Unindex() finds the map entry through the net's current number, so it must run before the
    // new one is assigned.
    Unindex(index);
    m_nets[static_cast<std::size_t>(index)]->m_number = number;
    IndexAt(index);
    return true;
}

void CNetsManager::Reindex() {
    m_firstOfNumber.clear();
    for (int i = 0; i < GetCount(); ++i) IndexAt(i);
}

// Only the net named by the map entry has anything to give up. For the numbers 5, 7, 5, Unindex(0)
// moves the entry of 5 to index 2, whereas Unindex(2) changes nothing. The search can start behind
// index because the entry was the lowest one.
void CNetsManager::Unindex(int index) {
    const std::int32_t number = m_nets[static_cast<std::size_t>(index)]->m_number;
    const auto entry = m_firstOfNumber.find(number);
    if (entry == m_firstOfNumber.end() || entry->second != index)
        return;
    for (int i = index + 1; i < GetCount(); ++i)
        if (m_nets[static_cast<std::size_t>(i)]->m_number == number) {
            entry->second = i;
            return;
        }
    m_firstOfNumber.erase(entry);
}

void CNetsManager::IndexAt(int index) {
    // try_emplace leaves an existing entry alone; it is then lowered only if this net comes
    // earlier.
    const auto [entry, added] =
        m_firstOfNumber.try_emplace(m_nets[static_cast<std::size_t>(index)]->m_number, index);
    if (!added && index < entry->second)
        entry->second = index;
}

CNetsManager::NetPtr CNetsManager::GetAt(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_nets[static_cast<std::size_t>(index)];
}

int CNetsManager::IndexOfNumber(std::int32_t number) const {
    const auto entry = m_firstOfNumber.find(number);
    // The -1 can be passed straight on: GetAt(), MoveAt() and RemoveAt() all reject a negative
    // index.
    return entry == m_firstOfNumber.end() ? -1 : entry->second;
}

CNetsManager::NetPtr CNetsManager::FindByNumber(std::int32_t number) const {
    return GetAt(IndexOfNumber(number));
}

std::int32_t CNetsManager::GetMaxNumber() const {
    std::int32_t most = -1;
    for (const auto& net : m_nets) most = std::max(most, net->m_number);
    return most;
}

std::shared_ptr<SignalPtrList> CNetsManager::NewSignalList() {
    m_signalLists.push_back(std::make_shared<SignalPtrList>());
    return m_signalLists.back();
}

// Drops the manager's reference only; the list lives on while a net or a caller still holds it.
bool CNetsManager::RemoveSignalList(const SignalPtrList* list) {
    const auto it = std::find_if(m_signalLists.begin(), m_signalLists.end(),
                                 [list](const auto& l) { return l.get() == list; });
    if (it == m_signalLists.end())
        return false;
    m_signalLists.erase(it);
    return true;
}

int CNetsManager::IndexOf(const CNet* net) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_nets[static_cast<std::size_t>(i)].get() == net)
            return i;
    return -1;
}

bool CNetsManager::MoveUp(std::int32_t number) {
    return MoveAt(IndexOfNumber(number), -1);
}

bool CNetsManager::MoveDown(std::int32_t number) {
    return MoveAt(IndexOfNumber(number), 1);
}

bool CNetsManager::MoveAt(int index, int step) {
    const int other = index + step;
    if (index < 0 || index >= GetCount() || other < 0 || other >= GetCount())
        return false;
    NetPtr& here = m_nets[static_cast<std::size_t>(index)];
    NetPtr& there = m_nets[static_cast<std::size_t>(other)];
    std::swap(here, there);
    // Neighbours: a net that came first of its number still does, at its new place.
    if (here->m_number != there->m_number) {
        // After the swap, there is the net that left index and here the one that left other. For
        // the numbers 4, 9 with index 0 and step 1, the entry of 4 goes from 0 to 1 and that of 9
        // from 1 to 0. An entry that names a still earlier net of the number stays. With equal
        // numbers the lower place remains first, so nothing needs changing.
        for (const auto& [net, from, to] : {std::tuple{there.get(), index, other},
                                            std::tuple{here.get(), other, index}}) {
            int& first = m_firstOfNumber.at(net->m_number);
            if (first == from)
                first = to;
        }
    }
    return true;
}

bool CNetsManager::RemoveNet(std::int32_t number) {
    return RemoveAt(IndexOfNumber(number));
}

bool CNetsManager::RemoveAt(int index) {
    if (index < 0 || index >= GetCount())
        return false;
    const NetPtr net = m_nets[static_cast<std::size_t>(index)];
    // Without this, m_signalLists would keep the lists of a net that is gone.
    RemoveSignalList(net->m_output.m_signals.get());
    RemoveSignalList(net->m_input.m_signals.get());
    m_nets.erase(m_nets.begin() + index);
    // Every net behind the removed one has moved down by one index.
    Reindex();
    return true;
}

void CNetsManager::ReplaceReferenceName(const std::string& oldName, const std::string& newName) {
    for (const auto& net : m_nets) {
        net->m_output.ReplaceReferenceName(oldName, newName);
        net->m_input.ReplaceReferenceName(oldName, newName);
    }
}

void CNetsManager::RemoveAll() {
    m_nets.clear();
    m_firstOfNumber.clear();
    m_signalLists.clear();
}

void CNetsManager::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(GetCount());
        for (const auto& net : m_nets) net->Serialize(ar);
        return;
    }
    // The minimum passed for each net is 12 + 2 * (15 + 8) = 58 bytes.
    const std::size_t count = ar.ReadIntCount(kMinNetBytes);
    for (std::size_t i = 0; i < count; ++i) {
        // The new net is indexed under number 0 at first. That entry must go before Serialize()
        // overwrites the number, since Unindex() could no longer find it afterwards.
        const NetPtr net = AddNet(-1);
        // Read over the appended net, then indexed under the number read.
        Unindex(GetCount() - 1);
        try {
            net->Serialize(ar);
        } catch (...) {
            // A net that was read only in part stays in m_nets, so it is indexed under whatever
            // number it now has before the error goes on to the caller.
            IndexAt(GetCount() - 1);
            throw;
        }
        IndexAt(GetCount() - 1);
    }
}

// Compares case exactly and dereferences each element, so the list must hold no null.
std::shared_ptr<CSignal> FindSignalByName(const SignalPtrList& list, const std::string& name) {
    for (const auto& signal : list)
        if (signal->GetName() == name)
            return signal;
    return nullptr;
}
