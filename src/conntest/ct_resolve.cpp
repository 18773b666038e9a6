// Resolution of a connection test's texts against the project: device names, port name
// files, groups and pin lists, then the checks of each net.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "base/busy.h"
#include "base/files.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_host.h"
#include "conntest/ct_ids.h"
#include "conntest/pin_list_text.h"
#include "model/board.h"
#include "model/device.h"
#include "model/string_ids.h"

namespace {

// False for a port name file that is a link or no regular file, opened under its folder as
// a plain name; the project reads any other by its path (and reports one it cannot read).
bool IsLinkFree(const std::filesystem::path& path) {
    std::error_code ec;
    const int folder = OpenFolder(path.parent_path(), ec);
    if (folder < 0)
        return true;
    std::uint64_t size = 0;
    const int fd = OpenRegularFileAt(folder, path.filename().string(), size, ec);
    if (fd >= 0)
        ::close(fd);
    ::close(folder);
    // Passes when the file opened or when nothing stands under the name. Any other failure of the
    // open gives false, and the closes leave ec as the open set it.
    return fd >= 0 || ec == std::errc::no_such_file_or_directory;
}

}  // namespace

// Finds a device by the row's device name and has the host give it the row's reference name. A bad
// row is reported with its line and the loop goes on, so the result is true even when rows failed.
bool CConnectionTest::ResolveDeviceReferences() {
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    for (const auto& row : m_deviceNames.GetEntries()) {
        const std::string& reference = row->GetReferenceName();
        const std::string& deviceName = row->GetDeviceName();
        int id = 0;
        std::string detail;
        if (deviceName.empty()) {
            id = kIdsNoDeviceName;
        } else if (reference.empty()) {
            id = kIdsNoReferenceName;
        } else if (auto device = board ? board->FindDeviceByReference(deviceName) : nullptr;
                   !device) {
            // With no host or no board the lookup gives null and the row ends here, which is why
            // m_host can be used below without a test of its own.
            id = kIdsDeviceNotFound;
            detail = deviceName;
        } else if (!m_host->SetDeviceReferenceName(device, reference)) {
            id = kIdsRedundantReference;
            detail = reference;
        }
        if (id != 0)
            WriteError(FormatNetListError(id, row->GetLine(), detail));
    }
    return true;
}

// Here the reference name finds the device, so an empty one is reported as a missing device name.
// The first test that fails gives the row its one message.
bool CConnectionTest::ResolvePortNameFiles() {
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    for (const auto& row : m_portNameFiles.GetEntries()) {
        const std::string& reference = row->GetReferenceName();
        const std::string& file = row->GetFileName();
        int id = 0;
        std::string detail;
        if (reference.empty()) {
            id = kIdsNoDeviceName;
        } else if (file.empty()) {
            id = kIdsNoPortNameFile;
        } else if (auto device = board ? board->FindDeviceByReference(reference) : nullptr;
                   !device) {
            id = kIdsDeviceNotFound;
            detail = reference;
        } else if (const auto path = PortNameFilePath(file, m_netListPath); !path) {
            id = kIdsPortNameFileError;
            detail = file;
        } else if (!IsLinkFree(*path)) {
            id = kIdsPortNameFileError;
            detail = file;
        } else if (!m_host->LoadPortAliasFile(device, *path, detail, *this)) {
            id = kIdsPortNameFileError;
        }
        if (id != 0)
            WriteError(FormatNetListError(id, row->GetLine(), detail));
    }
    return true;
}

// Gives the port priority 1 when the token's name part is the pin name, letter case aside, else 0:
// for a pin named A5, a5 gives 1 and DATA0 gives 0. The port is shared, so the last token resolved
// for it decides.
void CConnectionTest::SetNamePriorityFromToken(CPort& port, const std::string& token) {
    std::string reference, name;
    SplitReference(token, reference, name);
    port.SetNamePriority(EqualsNoCase(name, port.GetPinName()) ? 1 : 0);
}

// Turns the group rows into groups of m_pinsAndGroups. A row that fails gets one message and makes
// no group, but the ports found before the failing member stay in m_ports with their name priority
// set.
bool CConnectionTest::ResolveGroups() {
    const CBoardLookupScope lookup(m_lookup, m_host ? m_host->GetBoard() : nullptr);
    for (const auto& row : m_groups.GetEntries()) {
        const std::string& name = row->GetName();
        const std::vector<std::string> tokens = SplitPinList(row->GetMembers());
        int id = 0;
        std::string detail;
        if (name.empty()) {
            id = kIdsNoGroupName;
            detail = name;
        } else if (tokens.empty()) {
            id = kIdsNoGroupMembers;
        } else if (m_pinsAndGroups.FindGroup(name)) {
            id = kIdsGroupDefinedTwice;
            detail = name;
        }
        PortPtrList ports;
        for (std::size_t i = 0; id == 0 && i < tokens.size(); ++i) {
            const std::string& token = tokens[i];
            // A member needs a dot after its first character. One without, such as BUS, is refused
            // as a group name, so a group holds pins alone and GetNetPorts has one level to open.
            if (token.find('.', 1) == std::string::npos) {
                id = kIdsGroupInGroup;
                detail = token;
            } else if (auto port = FindPort(token)) {
                SetNamePriorityFromToken(*port, token);
                m_ports.IndexOfOrAdd(port);
                ports.push_back(port);
            } else {
                id = kIdsPinNotFound;
                detail = token;
            }
        }
        if (id != 0) {
            WriteError(FormatNetListError(id, row->GetLine(), detail));
        } else {
            m_pinsAndGroups.AddGroup(name, ports, -1, m_ports);
        }
    }
    return true;
}

// The test's own group wins; otherwise the first project group with exactly that name is copied
// into the test. Null means no such group, a member without a port, or a group that could not be
// added.
std::shared_ptr<CGroup> CConnectionTest::FindOrImportGroup(const std::string& name) {
    if (auto group = m_pinsAndGroups.FindGroup(name))
        return group;
    if (!m_host)
        return nullptr;
    for (const auto& signal : m_host->GetSignals()) {
        const auto* projectGroup = dynamic_cast<const CGroup*>(signal.get());
        if (!projectGroup || projectGroup->GetName() != name)
            continue;
        PortPtrList ports;
        std::string members;
        for (const CPin& member : projectGroup->GetPins()) {
            // This index counts in the host's ports, not in m_ports, where the same port may stand
            // elsewhere. The ports are gathered in full before m_ports is touched, so a member
            // without a port ends the import with the test unchanged.
            auto port = m_host->GetPortAt(member.GetPortIndex());
            if (!port)
                return nullptr;
            ports.push_back(port);
            members += (members.empty() ? "" : " ") + member.GetName();
        }
        for (const auto& port : ports) m_ports.IndexOfOrAdd(port);
        auto group = m_pinsAndGroups.AddGroup(name, ports, m_nameDisplayMode, m_ports);
        if (!group)
            return nullptr;
        // The imported group also gets a row with its members as text, as ResolveGroups reads
        // them. It comes last so that a failed AddGroup leaves no row behind.
        const auto row = m_groups.Add();
        row->SetName(name);
        row->SetMembers(members);
        return group;
    }
    return nullptr;
}

// Rebuilds the list's signals from its text, in text order, and stops at the first token in error.
// The signals found until then stay in the list and m_pinCount keeps its former value, so test the
// error mark before using either.
void CConnectionTest::ResolvePinList(CNetElementList& list) {
    SignalPtrList& signals = *list.m_signals;
    signals.clear();
    list.ClearError();
    const std::vector<std::string> tokens = SplitPinList(list.GetText());
    int id = 0;
    if (tokens.empty())
        id = list.m_kind == kPinListOutput ? kIdsNoOutputPinList : kIdsNoInputPinList;
    std::int32_t pinCount = 0;
    for (std::size_t i = 0; id == 0 && i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token.find('.') == std::string::npos) {
            if (FindSignalByName(signals, token)) {
                id = kIdsGroupDefinedTwice;
            } else if (auto group = FindOrImportGroup(token)) {
                signals.push_back(group);
                // A group counts with its pins: a group of 8 followed by two single pins makes 10.
                pinCount += static_cast<std::int32_t>(group->GetPins().size());
            } else {
                id = kIdsGroupNotDefined;
            }
            continue;
        }
        // Compares names only. A port listed once alone and once within a group passes here and is
        // caught by HasRedundantPin, which compares the ports themselves.
        if (FindSignalByName(signals, token)) {
            id = kIdsRedundantPin;
            continue;
        }
        std::shared_ptr<CPin> pin = m_pinsAndGroups.FindPin(token);
        if (!pin) {
            const auto port = FindPort(token);
            if (!port) {
                id = kIdsPinNotFound;
                continue;
            }
            SetNamePriorityFromToken(*port, token);
            // A new pin refers to its port by index, so the port has to be in m_ports first. A pin
            // found above is used as it is, and its port's name priority is left alone.
            pin = m_pinsAndGroups.AddPin(token, m_ports.IndexOfOrAdd(port));
        }
        signals.push_back(pin);
        ++pinCount;
    }
    if (id == 0) {
        // Too many pins bring a message but no error mark: the list stays usable and keeps its
        // full count.
        list.m_pinCount = pinCount;
        // Values hold the last 64 pins: the pins before them are driven low and not compared.
        if (pinCount > kMaxPinListPins)
            WriteError(FormatNetListError(kIdsPinListOver64, list.GetLine(), list.GetText()));
        return;
    }
    list.SetError(id);
    WriteError(FormatNetListError(id, list.GetLine(), list.GetText()));
}

// Flattens the signals to ports in list order, with a group's pins in its place. Repeats are kept,
// as HasRedundantPin needs them; a pin whose index finds no port is left out, so the result can be
// shorter than the pin count.
PortPtrList CConnectionTest::GetNetPorts(const SignalPtrList& signals) const {
    PortPtrList ports;
    const auto add = [&](const CPin& pin) {
        if (auto port = m_ports.GetAt(pin.GetPortIndex()))
            ports.push_back(port);
    };
    for (const auto& signal : signals) {
        if (const auto* pin = dynamic_cast<const CPin*>(signal.get())) {
            add(*pin);
        } else if (const auto* group = dynamic_cast<const CGroup*>(signal.get())) {
            for (const CPin& member : group->GetPins()) add(member);
        }
    }
    return ports;
}

bool CConnectionTest::HasInputOnlyPinInOutputs(const PortPtrList& ports) {
    return std::any_of(ports.begin(), ports.end(),
                       [](const auto& port) { return port->GetType() == kPortIn; });
}

bool CConnectionTest::HasOutputOnlyPinInInputs(const PortPtrList& ports) {
    return std::any_of(ports.begin(), ports.end(), [](const auto& port) {
        return port->GetType() == kPortOut || port->GetType() == kPortOut3;
    });
}

bool CConnectionTest::HasRedundantPin(const PortPtrList& ports) {
    for (auto it = ports.begin(); it != ports.end(); ++it)
        if (std::find(std::next(it), ports.end(), *it) != ports.end())
            return true;
    return false;
}

bool CConnectionTest::HasPinInBothLists(const PortPtrList& outputs, const PortPtrList& inputs) {
    return std::any_of(outputs.begin(), outputs.end(), [&](const auto& port) {
        return std::find(inputs.begin(), inputs.end(), port) != inputs.end();
    });
}

// Looks for a control cell with some of its ports in the list and others not. If one cell enables
// P1, P2 and P3 and the outputs hold P1 and P3, driven becomes "P1, P3", missing becomes "P2", and
// the search ends there. When no such cell is found, driven is emptied.
bool CConnectionTest::FindPartlyDrivenControlCell(const PortPtrList& outputs,
                                                  std::string& driven,
                                                  std::string& missing) const {
    for (const auto& port : outputs) {
        const auto device = port->HasControlCell() ? port->LockDevice() : nullptr;
        if (!device)
            continue;
        driven.clear();
        missing.clear();
        // Without the lookup all ports of the device are walked, so the loop compares the cell
        // itself.
        const PortPtrList& peers = m_lookup
                                       ? m_lookup->PortsOnControlCell(*device, port->GetControlCell())
                                       : device->GetPorts();
        for (const auto& peer : peers) {
            if (peer->GetControlCell() != port->GetControlCell())
                continue;
            const bool listed = std::find(outputs.begin(), outputs.end(), peer) != outputs.end();
            std::string& names = listed ? driven : missing;
            names += (names.empty() ? "" : ", ") + peer->GetFullName();
        }
        if (!missing.empty())
            return true;
    }
    driven.clear();
    return false;
}

// The list keeps only the id of its error. What the message names is worked out again here: the
// net's number, or the ports from the signals still in the list.
std::string CConnectionTest::GetPinListErrorText(const CNet& net,
                                                 const CNetElementList& list) const {
    const std::int32_t id = list.GetErrorId();
    std::string driven, missing;
    switch (id) {
        case kIdsRedundantNetNumber:
            return FormatString(id, net.GetNumber());
        case kIdsSharedControlCell:
            FindPartlyDrivenControlCell(GetNetPorts(*list.m_signals), driven, missing);
            return FormatString(id, driven.c_str(), missing.c_str());
        default:
            return id != 0 ? LoadString(id) : std::string();
    }
}

// Resolves both lists of a net, then checks those that resolved. The first check to fail gives the
// id; the checks mark the lists without writing a message, and the result is true even with nets
// in error.
bool CConnectionTest::ValidateNets() {
    const CBoardLookupScope lookup(m_lookup, m_host ? m_host->GetBoard() : nullptr);
    std::unordered_set<std::int32_t> numbers;
    long long done = 0;
    for (const auto& net : m_nets.GetNets()) {
        ReportBusyAt(done++);
        CNetElementList& out = net->m_output;
        CNetElementList& in = net->m_input;
        ResolvePinList(out);
        ResolvePinList(in);
        // A later net of a number already taken is in error: the value rows are the first's.
        if (!numbers.insert(net->GetNumber()).second) {
            // Replaces an error ResolvePinList may have set; the checks below are skipped for this
            // net.
            out.SetError(kIdsRedundantNetNumber);
            in.SetError(kIdsRedundantNetNumber);
            continue;
        }
        if (!out.IsError()) {
            const PortPtrList ports = GetNetPorts(*out.m_signals);
            std::string driven, missing;
            if (HasInputOnlyPinInOutputs(ports)) {
                out.SetError(kIdsInputOnlyInOutputs);
            } else if (HasRedundantPin(ports)) {
                out.SetError(kIdsRedundantPin);
            } else if (FindPartlyDrivenControlCell(ports, driven, missing)) {
                // EXTEST enables a shared control cell for every port on it, or for none.
                out.SetError(kIdsSharedControlCell);
            }
        }
        if (!in.IsError()) {
            const PortPtrList ports = GetNetPorts(*in.m_signals);
            if (HasOutputOnlyPinInInputs(ports)) {
                in.SetError(kIdsOutputOnlyInInputs);
            } else if (HasRedundantPin(ports)) {
                in.SetError(kIdsRedundantPin);
            }
        }
        // Looked for only when both lists passed their own checks, so an earlier error is not
        // overwritten. The clash lies in the pair, so both lists are marked.
        if (!out.IsError() && !in.IsError() &&
            HasPinInBothLists(GetNetPorts(*out.m_signals), GetNetPorts(*in.m_signals))) {
            out.SetError(kIdsPinInBothLists);
            in.SetError(kIdsPinInBothLists);
        }
    }
    return true;
}
