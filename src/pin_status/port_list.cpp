/*
 * Keeps the distinct ports of a named list next to the rows that show them, and stores and loads
 * both. Rows refer to ports by index, so adding a port appends its pin row with the new last
 * index, and removing one drops the rows using it before the remaining indexes are shifted.
 * Loading follows the same idea: rows are read with the indexes of the file and then remapped to
 * the places their ports took here. Check marks are set on the shared ports only after reading has
 * ended.
 */
#include "pin_status/port_list.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/archive.h"
#include "model/device.h"
#include "model/signal_list.h"
#include "model/stored_port_finder.h"

namespace {

// Store writes this number. Load compares what it reads with 1 for the presence of rows and with 2
// for the text encoding.
constexpr std::int32_t kPortListVersion = 2;
// A stored port and its check mark.
constexpr std::size_t kMinPortBytes = kMinStoredPortBytes + 1;

}  // namespace

CPortList::CPortList(const std::string& name) {
    SetName(name);
}

CPortList::~CPortList() {
    RemoveAll();
}

void CPortList::AddPorts(const PortPtrList& ports) {
    for (const auto& port : ports) {
        // A port given twice in one call gets one row too, since the first round has already added
        // it.
        if (!port || FindPort(port.get()))
            continue;
        m_ports.Add(port);
        // The port was just appended, so its index is the last one: with 3 ports before, the new
        // pin points at index 3.
        m_signals.push_back(std::make_shared<CPin>(PortPinName(*port), GetPortCount() - 1));
    }
}

CPortList::Position CPortList::GetFirstPortPosition() const {
    return m_ports.Size() == 0 ? kNoPosition : 0;
}

std::shared_ptr<CPort> CPortList::GetNextPort(Position& pos) const {
    std::shared_ptr<CPort> port = GetPortAt(pos);
    // In a list of 3 ports, position 1 moves to 2 and position 2 to kNoPosition, which ends the
    // walk. A position outside the list yields null and ends it as well.
    pos = (port && pos + 1 < GetPortCount()) ? pos + 1 : kNoPosition;
    return port;
}

std::shared_ptr<CPort> CPortList::GetPortAt(Position pos) const {
    return GetPortByIndex(pos);
}

std::shared_ptr<CPort> CPortList::GetPrevPort(Position& pos) const {
    std::shared_ptr<CPort> port = GetPortAt(pos);
    // Position 0 still returns its port and then ends the walk.
    pos = (port && pos > 0) ? pos - 1 : kNoPosition;
    return port;
}

bool CPortList::FindPort(const CPort* port, std::shared_ptr<CPort>* found, Position* pos) const {
    const int index = IndexOfPort(port);
    // IndexOfPort answers the port count for an absent port, so a test for -1 would miss it.
    if (index >= GetPortCount())
        return false;
    if (found)
        *found = m_ports.Ports()[static_cast<std::size_t>(index)];
    if (pos)
        *pos = index;
    return true;
}

void CPortList::MoveSignalUp(int row) {
    ::MoveSignalUp(m_signals, row);
}

void CPortList::MoveSignalDown(int row) {
    ::MoveSignalDown(m_signals, row);
}

void CPortList::RemoveGroups(const SignalPtrList& groups) {
    for (const auto& group : groups) {
        if (!group || !group->IsGroup())
            continue;
        // Compares pointers, so an equal group held in another object does not match. The member
        // ports stay in the list.
        auto it = std::find(m_signals.begin(), m_signals.end(), group);
        if (it != m_signals.end())
            m_signals.erase(it);
    }
}

void CPortList::RemovePorts(const PortPtrList& ports) {
    // Do not pass the list that GetPorts() returns: each removal shrinks it while this loop runs
    // over it.
    for (const auto& port : ports) RemovePort(port.get());
}

void CPortList::RemovePort(const CPort* port) {
    const int index = IndexOfPort(port);
    // Finds the port through the pin's index, which is right only while m_ports has its old order.
    // The rows must therefore go before the port is erased.
    const auto names = [&](const CPin& pin) {
        return GetPortByIndex(pin.GetPortIndex()).get() == port;
    };
    std::erase_if(m_signals, [&](const std::shared_ptr<CSignal>& signal) {
        if (auto* pin = dynamic_cast<const CPin*>(signal.get()))
            return names(*pin);
        auto* group = dynamic_cast<const CGroup*>(signal.get());
        return group && std::any_of(group->GetPins().begin(), group->GetPins().end(), names);
    });
    if (index >= GetPortCount())
        return;
    m_ports.Erase(index);
    // Removing index 2 of 5 turns indexes 3 and 4 in the remaining rows into 2 and 3. Without this
    // step those rows would show the wrong port.
    for (const auto& signal : m_signals) signal->OnPortRemoved(index);
}

void CPortList::RemoveAll() {
    m_signals.clear();
    m_ports.Clear();
}

bool CPortList::AddGroup(const std::string& name, const PortPtrList& members, int format) {
    std::list<CPin> pins;
    for (const auto& port : members) {
        // Returns before any row was touched, so a refused group leaves the list as it was.
        if (!port || !FindPort(port.get()))
            return false;
        pins.emplace_back(port->GetPortName(), IndexOfPort(port.get()));
    }
    auto group = std::make_shared<CGroup>(name, format);
    group->SetPins(pins);
    for (const auto& signal : m_signals) {
        const auto* other = dynamic_cast<const CGroup*>(signal.get());
        // The sizes must match before std::equal runs, since it reads as many members from the
        // other group as pins has.
        if (!other || other->GetName() != name || other->GetPins().size() != pins.size())
            continue;
        // Order counts: members 4, 1 and members 1, 4 make two groups. The format is not compared,
        // so the same group in another notation is refused.
        if (std::equal(
                pins.begin(), pins.end(), other->GetPins().begin(),
                [](const CPin& a, const CPin& b) { return a.GetPortIndex() == b.GetPortIndex(); }))
            return false;
    }
    m_signals.push_back(std::move(group));
    return true;
}

int CPortList::IndexOfPort(const CPort* port) const {
    const int index = m_ports.IndexOf(port);
    return index < 0 ? GetPortCount() : index;
}

std::shared_ptr<CPort> CPortList::GetPortByIndex(int index) const {
    // Covers kNoPosition as well as the port count that IndexOfPort gives for an absent port.
    if (index < 0 || index >= GetPortCount())
        return nullptr;
    return m_ports.Ports()[static_cast<std::size_t>(index)];
}

void CPortList::SetGroupFormat(int row, int format) {
    SetGroupFormatAt(m_signals, row, format);
}

void CPortList::RefreshSignalNames(const CDevice* device) {
    RefreshPinNames(m_signals, m_ports.Ports(), device);
}

void CPortList::Serialize(Archive& ar, const CBoard* board) {
    if (ar.IsStoring()) {
        Store(ar);
        return;
    }
    PortCheckMarks marks;
    // Goes through the marks in file order, so the later one wins if a port occurs twice.
    const auto setMarks = [&] {
        for (const auto& [port, checked] : marks) port->SetChecked(checked);
    };
    try {
        Load(ar, board, marks);
    } catch (...) {
        // Ports read before the failure still get their stored marks; the exception then goes on
        // to the caller.
        setMarks();
        throw;
    }
    setMarks();
}

void CPortList::Store(Archive& ar) {
    // Load reads the fields in this same order, so a change here needs a new version number and a
    // matching branch there.
    ar.WriteInt(kPortListVersion);
    ar.WriteString(GetName());
    ar.WriteInt(GetPortCount());
    for (const auto& port : m_ports.Ports()) {
        StoredPort::From(*port).Write(ar);
        ar.WriteBool(port->IsChecked());
    }
    ar.WriteInt(GetSignalCount());
    for (const auto& signal : m_signals) WriteSignalEntry(ar, *signal);
}

void CPortList::Load(Archive& ar, const CBoard* board, PortCheckMarks& marks) {
    const std::int32_t version = ar.ReadInt();
    const int codePage = version >= 2 ? kCodePageAnsi : kCodePage932;
    SetName(ar.ReadString(codePage));

    // The place each stored port took in this list, -1 for one that was not found. Rows are
    // remapped through it, also when the archive ends early.
    std::vector<int> placeOfStored;
    SignalPtrList rows;
    const auto keepRows = [&] {
        // If the second of three stored ports was not found, an empty list gets the places 0, -1,
        // 1: a row on port 2 moves to 1 and a row on port 1 is dropped.
        for (auto& row : rows)
            if (RemapPortIndexes(*row, placeOfStored))
                m_signals.push_back(std::move(row));
    };
    try {
        const std::size_t portCount = ar.ReadIntCount(kMinPortBytes);
        placeOfStored.reserve(portCount);
        m_ports.Reserve(m_ports.Size() + portCount);
        StoredPortFinder finder(board);
        for (std::size_t i = 0; i < portCount; ++i) {
            StoredPort stored;
            stored.Read(ar, codePage);
            const bool checked = ar.ReadBool();
            const std::shared_ptr<CPort> port = finder.Find(stored);
            if (!port) {
                // A missing port needs its entry too, because rows name ports by their position in
                // the file.
                placeOfStored.push_back(-1);
                continue;
            }
            marks.emplace_back(port, checked);
            placeOfStored.push_back(m_ports.Add(port));
        }
        // Version 0 holds no rows, so such a list comes back with its ports only.
        if (version >= 1) {
            const std::size_t rowCount = ar.ReadIntCount(kMinStoredSignalBytes);
            rows.reserve(rowCount);
            for (std::size_t i = 0; i < rowCount; ++i) rows.push_back(ReadSignalEntry(ar));
        }
    } catch (...) {
        // Rows read before the failure are still remapped and kept; if it struck among the ports,
        // there are none yet.
        keepRows();
        throw;
    }
    keepRows();
}
