/*
 * Keeps the project's port groups and the texts that name ports in step with the devices. A group
 * member carries two links to its port, a "reference.name" text and an index into the all-ports
 * list, and each can restore the other: ResolveSignals finds ports by text and makes new indexes,
 * while RefreshSignalNamesOfDevice finds ports by index and writes new texts. A change of port
 * names is passed on from here to wave patterns, port lists, groups and connection tests.
 */
#include <list>

#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "model/port_alias_file.h"
#include "model/signal_list.h"
#include "pin_status/port_list.h"
#include "project/element_list.h"
#include "project/project.h"
#include "project/string_ids.h"
#include "waveform/wave_view_pattern.h"

namespace {

// A member text split at its first full stop: reference and pin or port name. A text
// without one has an empty reference, which names no device.
struct MemberText {
    std::string reference;
    std::string name;
};

MemberText SplitMemberText(const std::string& text) {
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return {"", text};
    // Only the first full stop splits, so "U1.PA.3" gives "U1" and "PA.3", and a port name may
    // itself contain full stops.
    return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

void CProject::AddGroup(const std::string& name, const PortPtrList& members, int format) {
    m_signals.push_back(CreateGroup(name, members, format));
    SetModified();
}

void CProject::ReplaceGroup(const std::string& name, const PortPtrList& members, int format,
                            int position) {
    // A position outside the list is ignored and leaves the project unmodified.
    if (position < 0 || position >= static_cast<int>(m_signals.size()))
        return;
    // The entry becomes a new object, so FindSignal no longer finds the group by its former
    // address.
    m_signals[position] = CreateGroup(name, members, format);
    SetModified();
}

std::shared_ptr<CSignal> CProject::CreateGroup(const std::string& name, const PortPtrList& members,
                                               int format) {
    auto group = std::make_shared<CGroup>(name, format);
    group->SetNamePriority(0);
    std::list<CPin> pins;
    // Text and index are both taken now, in the order of the members; neither follows a later
    // rename or a rebuilt port list by itself.
    for (const auto& port : members) pins.emplace_back(PortPinName(*port), IndexOfPort(port.get()));
    group->SetPins(pins);
    return group;
}

// The index has meaning only against the all-ports list, the same one GetPortAt reads.
int CProject::IndexOfPort(const CPort* port) {
    return GetAllPortsList()->IndexOfPort(port);
}

int CProject::IndexOfPortPtr(const std::shared_ptr<CPort>& port) {
    return IndexOfPort(port.get());
}

std::shared_ptr<CSignal> CProject::FindSignal(const CSignal* signal) const {
    return FindByAddress(m_signals, signal);
}

void CProject::RemoveSignal(const std::shared_ptr<CSignal>& signal) {
    if (EraseEntry(m_signals, signal))
        SetModified();
}

std::shared_ptr<CPort> CProject::GetPortAt(int index) {
    return GetAllPortsList()->GetPortByIndex(index);
}

// Rebuilds each group from its member texts, keeping name, format and order. One member that can't
// be found drops the whole group, with a message; a group without members is kept.
void CProject::ResolveSignals(SignalPtrList& signals) {
    SignalPtrList resolved;
    for (const auto& signal : signals) {
        const auto* group = dynamic_cast<const CGroup*>(signal.get());
        if (!group) {
            // Only groups name ports by text; anything else stays as it is.
            resolved.push_back(signal);
            continue;
        }
        PortPtrList ports;
        bool complete = true;
        for (const CPin& member : group->GetPins()) {
            const MemberText text = SplitMemberText(member.GetName());
            auto port = FindPortByReference(text.reference, text.name);
            if (!port) {
                complete = false;
                break;
            }
            ports.push_back(port);
        }
        if (!complete) {
            Messages().Show(FormatString(kIdsDeletedDevicePort, group->GetName().c_str()),
                            MessageKind::Error, MessageButtons::Ok, MessageAnswer::Ok);
            continue;
        }
        resolved.push_back(CreateGroup(group->GetName(), ports, group->GetFormat()));
    }
    // Assigned only after the loop, which is still walking the old list until then.
    signals = std::move(resolved);
}

void CProject::RefreshSignals() {
    ResolveSignals(m_signals);
}

// Changes the texts only; the port indexes stay as they are.
void CProject::RenameReferenceInGroups(const std::string& oldA, const std::string& newA,
                                       const std::string& oldB, const std::string& newB) {
    for (const auto& signal : m_signals) {
        auto* group = dynamic_cast<CGroup*>(signal.get());
        if (!group)
            continue;
        std::list<CPin> pins = group->GetPins();
        for (CPin& pin : pins) {
            const MemberText text = SplitMemberText(pin.GetName());
            // Without this, a text with no reference would match an empty oldA or oldB.
            if (text.reference.empty())
                continue;
            // Both renames are tested against the original text in one pass, so two devices can
            // swap names: with U1 to U2 and U2 to U1, "U1.A" becomes "U2.A" and "U2.A" becomes
            // "U1.A". Two separate passes would turn both back into U1.
            if (EqualsNoCase(text.reference, oldA))
                pin.SetName(newA + "." + text.name);
            else if (EqualsNoCase(text.reference, oldB))
                pin.SetName(newB + "." + text.name);
        }
        group->SetPins(pins);
    }
}

void CProject::RefreshSignalNamesOfDevice(CDevice* device) {
    RefreshSignalNamesInWavePatterns(device);
    for (const auto& list : m_portLists) list->RefreshSignalNames(device);
    for (const auto& signal : m_signals) {
        auto* group = dynamic_cast<CGroup*>(signal.get());
        if (!group)
            continue;
        std::list<CPin> pins = group->GetPins();
        for (CPin& pin : pins) {
            // Relies on the stored index being current; a member whose index yields no port keeps
            // its old text.
            auto port = GetPortAt(pin.GetPortIndex());
            if (port && port->IsOwnedBy(device))
                pin.SetName(PortPinName(*port));
        }
        group->SetPins(pins);
    }
}

void CProject::RefreshSignalNamesInWavePatterns(CDevice* device) {
    for (const auto& pattern : m_wavePatterns) pattern->RefreshSignalNames(device);
}

void CProject::PropagateReferenceName(CDevice* device) {
    for (const auto& test : m_connectionTests) test->PropagateReferenceName(*device);
}

void CProject::RefreshConnectionTestTexts() {
    RefreshConnectionTestTextsExcept(nullptr);
}

// A null argument matches no test, so all are refreshed. Rebuild runs after both text refreshes.
void CProject::RefreshConnectionTestTextsExcept(const CConnectionTest* except) {
    for (const auto& test : m_connectionTests) {
        if (test.get() == except)
            continue;
        test->RefreshGroupMemberTexts();
        test->RefreshNetPinListTexts();
        test->Rebuild();
    }
}

std::shared_ptr<CPort> CProject::FindPortByReference(const std::string& reference,
                                                     const std::string& name) const {
    return m_board.FindPortByReference(reference, name);
}

// Returns false and keeps the old name if the new one is taken. Groups and connection tests are
// not told here; RenameReferenceInGroups and PropagateReferenceName do that.
bool CProject::SetDeviceReferenceName(const std::shared_ptr<CDevice>& device,
                                      const std::string& name) {
    if (m_board.IsReferenceNameUsed(name, device))
        return false;
    device->SetReferenceName(name);
    return true;
}

// True means the table was applied, even if no name changed. The errorText is filled only when
// reading fails and quiet is set.
bool CProject::LoadPortAliasFile(const std::shared_ptr<CDevice>& device,
                                 const std::filesystem::path& path, bool quiet,
                                 std::string* errorText, const CConnectionTest* loading) {
    CPortAliasTable table;
    CPortAliasFile file;
    if (!file.Read(path.string(), table)) {
        if (!quiet)
            ShowError(file.GetErrorMessage());
        else if (errorText)
            *errorText = file.GetErrorMessage();
        return false;
    }
    device->SetPortNameFile(path.string());
    bool changed = false;
    if (!device->ApplyPortNames(table, changed)) {
        device->RestorePortNames();
        return false;
    }
    // With no name changed, the project is not marked modified and no texts need refreshing.
    if (!changed)
        return true;
    device->SetPortNameFileUsed(true);
    SetModified();
    RefreshSignalNamesOfDevice(device.get());
    // The test passed as loading is skipped, so its texts are not refreshed by this call.
    RefreshConnectionTestTextsExcept(loading);
    return true;
}
