/*
 * Edits and stores the rows of a waveform display together with the ports they sample. Rows name
 * ports by index, so rows, ports and use counts have to change in step: adding a row raises
 * counts, removing one lowers them, and a port without uses is erased along with its count while
 * the rows are renumbered. Loading gathers rows and ports first and joins them afterwards, because
 * a stored index means something only once it is known where each stored port ended up.
 */
#include "waveform/wave_view_pattern.h"

#include <algorithm>
#include <utility>

#include "base/archive.h"
#include "model/signal_list.h"
#include "model/stored_port_finder.h"

namespace {

constexpr std::int32_t kPatternVersion = 3;

}  // namespace

CWaveViewPattern::CWaveViewPattern() : CWaveViewPattern("wave1") {}

CWaveViewPattern::CWaveViewPattern(const std::string& name) {
    SetName(name);
}

void CWaveViewPattern::AddPorts(const PortPtrList& ports) {
    for (const auto& port : ports) {
        if (!port)
            continue;
        int index = m_ports.IndexOf(port.get());
        if (index < 0) {
            // The zero pushed next must land at the index returned here, or counts and ports drift
            // apart. Giving the same new port twice yields two rows, one port and a count of 2.
            index = m_ports.Add(port);
            m_useCounts.push_back(0);
        }
        ++m_useCounts[static_cast<std::size_t>(index)];
        m_signals.push_back(std::make_shared<CPin>(PortPinName(*port), index));
    }
}

bool CWaveViewPattern::AddGroup(const std::string& name, const PortPtrList& members, int format) {
    std::list<CPin> pins;
    for (const auto& port : members) {
        // Every member is checked before anything changes, so a failed call leaves rows and counts
        // as they were. A null member fails the call, whereas AddPorts skips it.
        const int index = port ? m_ports.IndexOf(port.get()) : -1;
        if (index < 0)
            return false;
        pins.emplace_back(PortPinName(*port), index);
    }
    auto group = std::make_shared<CGroup>(name, format);
    group->SetPins(pins);
    // A port named twice in the group counts twice, matching the one release per member in
    // RemoveSignalAt.
    for (const CPin& pin : pins) ++m_useCounts[static_cast<std::size_t>(pin.GetPortIndex())];
    m_signals.push_back(std::move(group));
    return true;
}

void CWaveViewPattern::ReleasePort(const CPin& pin) {
    const int index = pin.GetPortIndex();
    if (index < 0 || index >= static_cast<int>(m_ports.Size()))
        return;
    // With counts {2, 1}, the first release of port 0 leaves {1, 1} and ends here. The second
    // erases the port, leaving {1}, and rows that named port 1 now name port 0.
    if (--m_useCounts[static_cast<std::size_t>(index)] > 0)
        return;
    m_ports.Erase(index);
    m_useCounts.erase(m_useCounts.begin() + index);
    for (const auto& signal : m_signals) signal->OnPortRemoved(index);
}

void CWaveViewPattern::RemoveSignalAt(int row) {
    if (row < 0 || row >= static_cast<int>(m_signals.size()))
        return;
    const std::shared_ptr<CSignal> signal = m_signals[static_cast<std::size_t>(row)];
    // Releasing renumbers the members still to come in place; each is read when released.
    ForEachPin(*signal, [this](const CPin& pin) { ReleasePort(pin); });
    // The row leaves the list only after its pins are released: ReleasePort renumbers through
    // m_signals, and a group's later members need the new indexes too.
    m_signals.erase(m_signals.begin() + row);
}

void CWaveViewPattern::MoveSignalUp(int row) {
    ::MoveSignalUp(m_signals, row);
}

void CWaveViewPattern::MoveSignalDown(int row) {
    ::MoveSignalDown(m_signals, row);
}

void CWaveViewPattern::SetGroupFormat(int row, int format) {
    SetGroupFormatAt(m_signals, row, format);
}

bool CWaveViewPattern::RefersToDevice(const CSignal& signal, const CDevice* device) const {
    bool refers = false;
    ForEachPin(signal, [&](const CPin& pin) {
        const int index = pin.GetPortIndex();
        if (index >= 0 && index < static_cast<int>(m_ports.Size()) &&
            m_ports.Ports()[static_cast<std::size_t>(index)]->IsOwnedBy(device))
            refers = true;
    });
    return refers;
}

void CWaveViewPattern::RemoveSignalsOfDevice(const CDevice* device) {
    for (int row = 0; row < static_cast<int>(m_signals.size());) {
        if (RefersToDevice(*m_signals[static_cast<std::size_t>(row)], device)) {
            RemoveSignalAt(row);
        } else {
            // Advances only when nothing was removed, since a removal moves the next row into this
            // place.
            ++row;
        }
    }
}

void CWaveViewPattern::RefreshSignalNames(const CDevice* device) {
    RefreshPinNames(m_signals, m_ports.Ports(), device);
}

void CWaveViewPattern::Serialize(Archive& ar, const CBoard* board) {
    if (ar.IsStoring()) {
        Store(ar);
    } else {
        Load(ar, board);
    }
}

// Load reads in this same order, so the two must change together.
void CWaveViewPattern::Store(Archive& ar) {
    ar.WriteInt(kPatternVersion);
    ar.WriteInt(static_cast<std::int32_t>(m_signals.size()));
    for (const auto& signal : m_signals) WriteSignalEntry(ar, *signal);
    ar.WriteInt(static_cast<std::int32_t>(m_ports.Size()));
    for (const auto& port : m_ports.Ports()) StoredPort::From(*port).Write(ar);
    ar.WriteInt(static_cast<std::int32_t>(m_useCounts.size()));
    for (std::int32_t count : m_useCounts) ar.WriteInt(count);
    ar.WriteString(GetName());
}

void CWaveViewPattern::AdoptRows(SignalPtrList& rows, const std::vector<int>& placeOfStored) {
    const int portCount = static_cast<int>(m_ports.Size());
    for (auto& row : rows) {
        // With stored ports A, B and C and B not found, placeOfStored is {0, -1, 1}: a pin on 2
        // moves to 1, and a row using 1 is dropped whole.
        if (!RemapPortIndexes(*row, placeOfStored))
            continue;
        bool inRange = true;
        ForEachPin(*row, [&](const CPin& pin) {
            if (pin.GetPortIndex() < 0 || pin.GetPortIndex() >= portCount)
                inRange = false;
        });
        if (inRange)
            m_signals.push_back(std::move(row));
    }
    m_useCounts.assign(m_ports.Size(), 0);
    for (const auto& signal : m_signals)
        ForEachPin(*signal, [this](const CPin& pin) {
            ++m_useCounts[static_cast<std::size_t>(pin.GetPortIndex())];
        });
    // Runs from the last index down, so erasing a port does not shift those still to be checked.
    // Ports used only by dropped rows leave here.
    for (int index = portCount - 1; index >= 0; --index) {
        if (m_useCounts[static_cast<std::size_t>(index)] > 0)
            continue;
        m_ports.Erase(index);
        m_useCounts.erase(m_useCounts.begin() + index);
        for (const auto& signal : m_signals) signal->OnPortRemoved(index);
    }
}

void CWaveViewPattern::Load(Archive& ar, const CBoard* board) {
    const std::int32_t version = ar.ReadInt();
    const int codePage = version >= 3 ? kCodePageAnsi : kCodePage932;

    SignalPtrList rows;
    std::vector<int> placeOfStored;
    bool adopted = false;
    const auto adopt = [&] {
        if (adopted)
            return;
        // Set before the work, so the catch block cannot adopt a second time when reading the name
        // fails.
        adopted = true;
        if (board) {
            AdoptRows(rows, placeOfStored);
        } else {
            for (auto& row : rows) m_signals.push_back(std::move(row));
        }
    };
    try {
        const std::size_t rowCount = ar.ReadIntCount(kMinStoredSignalBytes);
        for (std::size_t i = 0; i < rowCount; ++i) rows.push_back(ReadSignalEntry(ar));

        const std::size_t portCount = ar.ReadIntCount(kMinStoredPortBytes);
        placeOfStored.reserve(portCount);
        m_ports.Reserve(m_ports.Size() + portCount);
        StoredPortFinder finder(board);
        for (std::size_t i = 0; i < portCount; ++i) {
            StoredPort stored;
            stored.Read(ar, codePage);
            const std::shared_ptr<CPort> port = finder.Find(stored);
            if (!port) {
                // Holds the place of the missing port, so that entry i still belongs to stored
                // port i.
                placeOfStored.push_back(-1);
                continue;
            }
            placeOfStored.push_back(m_ports.Add(port));
        }

        const std::size_t countCount = ar.ReadIntCount(4);
        std::vector<std::int32_t> counts;
        for (std::size_t i = 0; i < countCount; ++i) counts.push_back(ar.ReadInt());
        adopt();
        // With a board the stored counts are read only to get past them to the name; AdoptRows has
        // already counted afresh.
        if (!board)
            m_useCounts = std::move(counts);

        if (version >= 2)
            SetName(ar.ReadString(codePage));
    } catch (...) {
        // A record that breaks off still hands over the rows read so far, and the error then goes
        // on to the caller.
        adopt();
        throw;
    }
}
