// What the Edit Pin List dialog offers and shows for a pin list, the text it makes of the
// chosen signals, and the port labels of a pin list.
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_host.h"
#include "conntest/pin_list_text.h"
#include "model/board.h"

namespace {

// Makes entries such as "U1.PA0 (12)". SetPinListFromDialog takes this form apart again by the
// first dot and the last " (", so the two have to change together.
std::string PortEntryName(const CPort& port) {
    return port.GetDeviceReferenceName() + '.' + port.GetPortName() + " (" + port.GetPinName() +
           ')';
}

}  // namespace

// Fills the list in a fixed order: the test's groups, the host's signals, the test's own ports,
// then the host's other ports. The returned reference is to a member that the next call empties
// and refills, so a caller must not count on its contents after that.
const SignalPtrList& CConnectionTest::GetPinListSignals(bool forOutput) {
    m_offeredSignals.RemoveAll();
    const auto add = [this](const std::string& name, std::uint32_t word) {
        const auto entry = m_offeredSignals.CreatePin();
        entry->SetName(name);
        entry->SetReserved(word);
    };
    for (const auto& signal : m_pinsAndGroups.GetSignals())
        if (signal->IsGroup())
            add(signal->GetName(), signal->GetReserved());
    if (m_host) {
        // A group of the test hides a host signal of the same name, so that the name is not
        // offered twice.
        for (const auto& signal : m_host->GetSignals())
            if (!m_pinsAndGroups.FindGroup(signal->GetName()))
                add(signal->GetName(), signal->GetReserved());
    }
    for (const auto& port : m_ports.GetPorts())
        add(PortEntryName(*port), static_cast<std::uint32_t>(port->GetNamePriority()));
    if (m_host) {
        for (const auto& port : m_host->GetAllPorts()) {
            // Ports of the test were added above. They are recognised by pointer, not by name.
            if (m_ports.IndexOf(port.get()) >= 0)
                continue;
            const int type = port->GetType();
            // Outputs cannot use a port that is input only, nor inputs one that is output only;
            // bidirectional ports pass both ways. The test's own ports above are offered without
            // this filter.
            if (forOutput ? type == kPortIn : (type == kPortOut || type == kPortOut3))
                continue;
            add(PortEntryName(*port), static_cast<std::uint32_t>(port->GetNamePriority()));
        }
    }
    return m_offeredSignals.GetSignals();
}

// Uses a list of its own, so the offered signals stay valid while the row's signals are shown
// beside them. A row that does not exist gives an empty list.
const SignalPtrList& CConnectionTest::GetPinListSignalsOfRow(int row, bool forOutput) {
    m_editedSignals.RemoveAll();
    if (const auto shown = m_testPatterns.GetAt(row))
        ParsePinListSignals(forOutput ? shown->m_net->m_output : shown->m_net->m_input,
                            m_editedSignals);
    return m_editedSignals.GetSignals();
}

void CConnectionTest::ParsePinListSignals(const CNetElementList& list,
                                          CCTPinGroupManager& target) const {
    target.RemoveAll();
    for (const std::string& token : SplitPinList(list.GetText())) {
        const auto entry = target.CreatePin();
        // A name without a dot is looked up as a group. A group that is found brings its own
        // spelling and word; an unknown name is kept as typed, with all bits of the word set.
        if (token.find('.') == std::string::npos) {
            const auto group = m_pinsAndGroups.FindGroup(token);
            entry->SetName(group ? group->GetName() : token);
            entry->SetReserved(group ? group->GetReserved() : static_cast<std::uint32_t>(-1));
            continue;
        }
        const auto port = FindPort(token);
        // A reference that matches no port stays in the list as typed, so it is not lost when the
        // list is edited.
        if (!port) {
            entry->SetName(token);
            continue;
        }
        std::string reference, name;
        SplitReference(token, reference, name);
        entry->SetName(PortEntryName(*port));
        // Records how the port was written: 1 if the part after the reference is the pin name, 0
        // if it is the port name. For port PA0 on pin 12, "U1.12" gives 1 and "U1.PA0" gives 0.
        entry->SetReserved(EqualsNoCase(name, port->GetPinName()) ? 1 : 0);
    }
}

void CConnectionTest::SetPinListFromDialog(int row, bool forOutput, const SignalPtrList& chosen,
                                           int nameMode) {
    std::string text;
    for (const auto& signal : chosen) {
        const std::string& name = signal->GetName();
        const std::size_t dot = name.find('.');
        // A port entry is "ref.port (pin)"; port names may hold parentheses themselves, so
        // the pin is the part in the last " (...)".
        const std::size_t open = name.rfind(" (");
        text += ' ';
        if (dot == std::string::npos || open == std::string::npos || open < dot) {
            // A group, or a project pin named "ref.port": taken whole.
            text += name;
        } else if (nameMode == 0) {
            text += name.substr(0, open + 1);
        } else {
            const std::size_t close = name.find(')', open + 2);
            // In the example, the dot is at 2, " (" at 6 and ")" at 10: the first 3 characters
            // give "U1.", and 10 - 6 - 2 = 2 characters from position 8 give "12".
            text += name.substr(0, dot + 1) + (close == std::string::npos
                                                   ? std::string()
                                                   : name.substr(open + 2, close - open - 2));
        }
    }
    // Each name was added with a space before it, so the leading one goes. With nothing chosen the
    // search finds no character, and the erase leaves the text empty.
    text.erase(0, text.find_first_not_of(' '));
    SetCellText(row, forOutput ? kColumnOutputPins : kColumnInputPins, text);
}

// Writes labels such as "U1.PA0(12)" with a space between them. Unlike the dialog's entries they
// have no space before the parenthesis, so SetPinListFromDialog could not split them.
std::string CConnectionTest::FormatPortLabels(const SignalPtrList& signals) const {
    std::string text;
    for (const auto& port : GetNetPorts(signals))
        text += port->GetDeviceReferenceName() + '.' + port->GetPortName() + '(' +
                port->GetPinName() + ") ";
    return std::string(TrimView(text, " "));
}

std::string CConnectionTest::GetOutputPinLabels(int row) const {
    const auto shown = m_testPatterns.GetAt(row);
    return shown ? FormatPortLabels(*shown->m_net->m_output.m_signals) : std::string();
}

std::string CConnectionTest::GetInputPinLabels(int row) const {
    const auto shown = m_testPatterns.GetAt(row);
    return shown ? FormatPortLabels(*shown->m_net->m_input.m_signals) : std::string();
}
