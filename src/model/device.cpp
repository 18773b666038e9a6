/*
 * Holds one device's names, chain state and ports, tells listeners about deletion and index
 * changes, and saves itself through an archive in three separate blocks, each led by a version
 * number. Port renames arrive as an alias table and pass through RenameInOrder, which stops at the
 * first entry that does not fit. ApplyPortNames then undoes the earlier ones, while loading keeps
 * them. An empty reference name stands for the default one derived from the chain index.
 */
#include "model/device.h"

#include "base/archive.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "model/port_name_index.h"
#include "model/string_ids.h"

namespace {

// Written at the head of each block. A changed layout needs a new number here and a branch in the
// loading code for the old one.
constexpr std::int32_t kDeviceVersion = 3;
constexpr std::int32_t kChainStateVersion = 1;
constexpr std::int32_t kPortNamesVersion = 2;

// Both messages get the same arguments in this order: table line, pin name, port name. Their texts
// must take them so.
void ShowRenameFailure(int id, const CPortAlias& alias) {
    Messages().Show(FormatString(id, alias.GetLine(), alias.GetPinName().c_str(),
                                 alias.GetPortName().c_str()),
                    MessageKind::Warning, MessageButtons::Ok, MessageAnswer::Ok);
}

}  // namespace

std::string DefaultReferenceName(int chainIndex) { return "Dev" + std::to_string(chainIndex); }

CDevice::CDevice(const std::string& name) { SetName(name); }

// Sends no delete notice; whoever drops the device calls NotifyDelete first, as CBoard does on
// removal.
CDevice::~CDevice() {
    m_deleteListeners.Clear();
    m_chainListeners.Clear();
    m_ports.clear();
}

void CDevice::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(kDeviceVersion);
        ar.WriteString(GetName());
        ar.WriteInt(m_chainIndex);
        ar.WriteString(m_bsdlFile);
        ar.WriteString(m_referenceName);
        return;
    }
    const std::int32_t version = ar.ReadInt();
    // Texts in blocks before version 3 are read as code page 932.
    const int codePage = version >= 3 ? kCodePageAnsi : kCodePage932;
    SetName(ar.ReadString(codePage));
    // Going through the setter tells chain listeners at once, before the BSDL file and reference
    // name have been read.
    SetChainIndex(ar.ReadInt());
    SetBSDLFile(ar.ReadString(codePage));
    // A version 1 block ends before this field; reading it anyway would consume data that belongs
    // to whatever follows.
    if (version >= 2) SetReferenceName(ar.ReadString(codePage));
}

void CDevice::NotifyDelete() {
    m_deleteListeners.Notify([this](CDeviceDeleteEventListener& l) { l.OnDeviceDelete(this); });
}

// Listeners are told even when the index stays the same, which CBoard::Renumber relies on.
void CDevice::SetChainIndex(const int& index) {
    m_chainIndex = index;
    m_chainListeners.Notify([this](CChangeChainEventListener& l) { l.OnChangeChain(this); });
}

// All or nothing: the current names are noted by port position and put back when an entry fails.
// If the third of three entries names an unknown pin, the first two renames are undone and changed
// ends false, though the message has been shown.
bool CDevice::ApplyPortNames(const CPortAliasTable& table, bool& changed) {
    std::vector<std::string> before;
    before.reserve(m_ports.size());
    for (const auto& port : m_ports) before.push_back(port->GetPortName());
    if (RenameInOrder(table, changed)) return true;
    for (std::size_t i = 0; i < m_ports.size(); ++i) m_ports[i]->SetPortName(before[i]);
    changed = false;
    return false;
}

// On failure the renames made so far stay and changed may be true; undoing them is the caller's
// choice.
bool CDevice::RenameInOrder(const CPortAliasTable& table, bool& changed) {
    changed = false;
    std::vector<const CPortAlias*> entries;
    // Device index -1 addresses any device, another value only the one at that chain index, so the
    // index must be set before a table is applied.
    for (const CPortAlias& alias : table)
        if (alias.GetDeviceIndex() == -1 || alias.GetDeviceIndex() == m_chainIndex)
            entries.push_back(&alias);
    // A table with nothing for this device counts as success.
    if (entries.empty()) return true;
    PortNameIndex names(m_ports, entries);
    for (const CPortAlias* alias : entries) {
        const std::shared_ptr<CPort> port = names.FindByPinName(alias->GetPinName());
        if (!port) {
            ShowRenameFailure(kIdsCantFindPinName, *alias);
            return false;
        }
        // Checked before renaming, so a clashing entry leaves its port untouched.
        if (names.IsUsedByOther(*port, alias->GetPortName())) {
            ShowRenameFailure(kIdsNameAlreadyUsed, *alias);
            return false;
        }
        if (names.Rename(*port, alias->GetPortName())) changed = true;
    }
    return true;
}

// Leaves out renames that differ from the original only in letter case, such as "clk" to "CLK".
// The result tells whether a port is renamed, so it can be true with an empty table.
bool CDevice::GetRenamedPorts(CPortAliasTable& table) const {
    table.Clear();
    if (!HasRenamedPorts()) return false;
    for (const auto& port : m_ports) {
        if (port->IsRenamed() && !EqualsNoCase(port->GetPortName(), port->GetOriginalName()))
            table.Add(CPortAlias(-1, port->GetPinName(), port->GetPortName()));
    }
    return true;
}

bool CDevice::RestorePortNames() {
    bool changed = false;
    // RestoreName stands left of the || so that it runs for every port; the other way round, the
    // loop would restore nothing after the first change.
    for (const auto& port : m_ports) changed = port->RestoreName() || changed;
    return changed;
}

bool CDevice::HasRenamedPorts() const {
    for (const auto& port : m_ports)
        if (port->IsRenamed()) return true;
    return false;
}

std::string CDevice::GetReferenceName() const {
    return m_referenceName.empty() ? DefaultReferenceName(m_chainIndex) : m_referenceName;
}

void CDevice::SetPorts(const PortPtrList& ports) {
    if (!m_ports.empty()) {
        // Delete listeners are told while the old ports still exist, although the device itself
        // stays. They therefore hear of a port replacement as well as of a removal; the first
        // filling sends nothing.
        NotifyDelete();
        m_ports.clear();
    }
    for (const auto& port : ports) AddPort(port);
}

std::shared_ptr<CPort> CDevice::FindPort(const CPort* port) const {
    for (const auto& p : m_ports)
        if (p.get() == port) return p;
    return nullptr;
}

std::string CDevice::GetDisplayText() const {
    // Takes the stored name, not GetReferenceName, so a default name is not shown. Reference "U1",
    // name "ABC", 5 bits and bypass give "U1:ABC IR:5bit Bypass"; a length of 0 shows as XXXX.
    std::string text = m_referenceName;
    if (!text.empty()) text += ":";
    text += GetName();
    text += m_irLength == 0 ? std::string(" IR:XXXX") : Format(" IR:%dbit", m_irLength);
    if (m_bypass) text += " Bypass";
    return text;
}

// The compare is exact, case included, and out is written only on a match.
bool CDevice::FindPortByPinName(const std::string& pin, std::shared_ptr<CPort>& out) const {
    for (const auto& port : m_ports) {
        if (port->GetPinName() == pin) {
            out = port;
            return true;
        }
    }
    return false;
}

bool CDevice::FindPortByPinAndPortName(const std::string& pin, const std::string& portName,
                                       std::shared_ptr<CPort>& out) const {
    for (const auto& port : m_ports) {
        if (port->GetPinName() == pin && port->GetPortName() == portName) {
            out = port;
            return true;
        }
    }
    return false;
}

void CDevice::AddDeleteListener(CDeviceDeleteEventListener* listener) {
    m_deleteListeners.Add(listener);
}

void CDevice::RemoveDeleteListener(CDeviceDeleteEventListener* listener) {
    m_deleteListeners.Remove(listener);
}

void CDevice::AddChainListener(CChangeChainEventListener* listener) {
    m_chainListeners.Add(listener);
}

void CDevice::RemoveChainListener(CChangeChainEventListener* listener) {
    m_chainListeners.Remove(listener);
}

void CDevice::SerializeChainState(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(kChainStateVersion);
        ar.WriteBool(m_bypass);
        ar.WriteInt(m_irLength);
        ar.WriteDword(m_idCode);
        ar.WriteBool(m_ignoreIDCode);
        return;
    }
    // Read only to step over the number; the fields below must keep the order in which they are
    // written.
    ar.ReadInt();
    m_bypass = ar.ReadBool();
    m_irLength = ar.ReadInt();
    m_idCode = ar.ReadDword();
    m_ignoreIDCode = ar.ReadBool();
}

void CDevice::SerializePortNames(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(kPortNamesVersion);
        ar.WriteString(m_portNameFile);
        ar.WriteBool(m_portNameFileUsed);
        const bool renamed = !m_ports.empty() && HasRenamedPorts();
        // The flag tells the loader whether a table follows.
        ar.WriteBool(renamed);
        if (renamed) {
            CPortAliasTable table;
            // Unlike GetRenamedPorts this keeps case-only renames, so they survive saving.
            CollectRenamedPorts(table);
            table.Serialize(ar);
        }
        return;
    }
    const std::int32_t version = ar.ReadInt();
    m_portNameFile = ar.ReadString(version >= 2 ? kCodePageAnsi : kCodePage932);
    m_portNameFileUsed = ar.ReadBool();
    if (ar.ReadBool()) {
        // Renames that still fit the rebuilt ports stay, up to the first that does not.
        CPortAliasTable table;
        // The whole table is read before any rename is tried, so a failing entry does not leave
        // the archive in the middle of the block.
        table.Serialize(ar);
        bool changed = false;
        RenameInOrder(table, changed);
    }
}

// A renamed port still holds its original name: after "PA0" became "LED", both are taken for other
// ports, as is its pin name.
bool CDevice::IsPortNameUsed(const CPort* port, const std::string& name) const {
    for (const auto& other : m_ports) {
        if (other.get() == port) continue;
        if (EqualsNoCase(other->GetOriginalName(), name) ||
            EqualsNoCase(other->GetPortName(), name) || EqualsNoCase(other->GetPinName(), name))
            return true;
    }
    return false;
}

void CDevice::CollectRenamedPorts(CPortAliasTable& table) const {
    table.Clear();
    // Saved with -1 instead of the chain index, so the entries still apply if the device has
    // another position when loaded.
    for (const auto& port : m_ports)
        if (port->IsRenamed()) table.Add(CPortAlias(-1, port->GetPinName(), port->GetPortName()));
}
