/*
 * Keeps a working copy of the port list as table rows, where marks and texts are edited before
 * they reach the ports. Rebuild fills the rows from the list, the toggle and commit methods change
 * only the rows, and ApplyEditsToPorts writes marks and edited cells back. Pins driven through the
 * same control cell are kept in step, and group rows are recomputed from their members' rows. A
 * row whose signal was detached stays in place but is passed over until the next Rebuild.
 */
#include "pin_status/gui/port_list_rows.h"

#include <algorithm>
#include <cctype>

#include "base/string_table.h"
#include "model/device.h"
#include "model/string_ids.h"
#include "pin_status/port_list.h"
#include "pin_status/port_list_doc.h"

namespace {

bool IsBidirectional(int type) {
    return type == kPortInOut || type == kPortInOut3;
}

const std::string& InputText() {
    return LoadString(kIdsInput);
}
const std::string& OutputText() {
    return LoadString(kIdsOutput);
}

// "0", "1" and "Z" as a level; other texts leave the value.
bool LevelOfText(const std::string& text, PINVALUE& level) {
    if (text == "0")
        level = kPinLow;
    else if (text == "1")
        level = kPinHigh;
    else if (text == "Z")
        level = kPinHighZ;
    else
        return false;
    return true;
}

const char* TypeTooltip(int type) {
    switch (type) {
        case kPortIn:
            return "I, ";
        case kPortOut:
            return "O, ";
        case kPortOut3:
            return "O3, ";
        case kPortInOut3:
            return "I/O3, ";
        default:
            return "I/O, ";
    }
}

}  // namespace

// The plain pointer does not keep the list alive, so use it only within a call and do not store
// it.
const CPortList* CPortListRows::List() const {
    return m_doc.GetPortList().get();
}

// Gives null for a group, a detached row, a row out of range or a missing list, so callers also
// use it as the test for a pin row. Excluding groups first is what makes the cast to CPin valid.
std::shared_ptr<CPort> CPortListRows::PortOf(int row) const {
    if (row < 0 || row >= Count() || !List())
        return nullptr;
    const Row& r = At(row);
    if (!r.signal || r.group)
        return nullptr;
    return List()->GetPortByIndex(static_cast<const CPin*>(r.signal.get())->GetPortIndex());
}

// Throws away marks and texts not yet written to the ports; call ApplyEditsToPorts first if they
// matter.
void CPortListRows::Rebuild() {
    m_rows.clear();
    const CPortList* list = List();
    if (!list)
        return;
    m_rows.reserve(list->GetSignals().size());
    for (const auto& signal : list->GetSignals()) {
        Row row;
        row.signal = signal;
        row.group = signal->IsGroup();
        if (row.group) {
            SetGroupRow(row, static_cast<const CGroup&>(*signal));
        } else if (auto port =
                       list->GetPortByIndex(static_cast<const CPin&>(*signal).GetPortIndex())) {
            SetPinRow(row, *port);
        }
        // A pin whose port is not found still gets its row, so row numbers stay equal to positions
        // in the list's signals.
        m_rows.push_back(std::move(row));
    }
}

void CPortListRows::SetPinRow(Row& row, const CPort& port) const {
    const std::string state = CPortListDoc::PinStateText(port);
    row.check = state == "TRUE" ? kCheckOn : state == "FALSE" ? kCheckOff : kCheckNone;
    // The model reads cells by column number, so this order must follow the column constants; the
    // first cell is the check column and holds no text.
    row.cells = {"",
                 port.GetPinName(),
                 port.GetDeviceReferenceName() + "." + port.GetPortName(),
                 port.GetTypeText(),
                 port.GetDirectionText(),
                 port.GetOutputValueText(),
                 port.GetInputValueText(),
                 port.GetControlCellText()};
}

void CPortListRows::SetGroupRow(Row& row, const CGroup& group) const {
    const CPortListDoc::GroupTexts texts = m_doc.GetGroupTexts(group);
    row.check = texts.state == "TRUE" ? kCheckOn : texts.state == "FALSE" ? kCheckOff : kCheckNone;
    row.cells = {"", ">>>", group.GetName(), ">>>", ">>>", texts.output, texts.input, ">>>"};
}

bool CPortListRows::IsBidirectionalRow(int row) const {
    const auto port = PortOf(row);
    return port && IsBidirectional(port->GetType());
}

bool CPortListRows::CanToggle(int row) const {
    return row >= 0 && row < Count() && At(row).signal && At(row).check != kCheckNone;
}

bool CPortListRows::CanEditDirection(int row) const {
    return IsBidirectionalRow(row) && At(row).check == kCheckOn;
}

// A checked group can always be edited, since its value is sorted out per member later. A
// bidirectional pin shown as input cannot: its output is not driven until the direction changes.
bool CPortListRows::CanEditOutput(int row) const {
    if (row < 0 || row >= Count() || !At(row).signal || At(row).check != kCheckOn)
        return false;
    if (At(row).group)
        return true;
    return !(IsBidirectionalRow(row) && At(row).cells[kColumnDirection] == InputText());
}

// "Z" needs a control cell that can switch the driver off. Bidirectional pins do not get it here,
// because they reach "Z" by being set to input.
std::vector<std::string> CPortListRows::OutputChoices(int row) const {
    std::vector<std::string> choices{"0", "1"};
    const auto port = PortOf(row);
    if (port && (port->GetType() == kPortOut || port->GetType() == kPortOut3) &&
        port->HasControlCell())
        choices.push_back("Z");
    return choices;
}

// Partners share a control cell, so switching one driver switches them all. The device is compared
// too, since the same cell number in another device is a different cell.
std::vector<int> CPortListRows::PartnersOf(int row) const {
    std::vector<int> partners;
    const auto port = PortOf(row);
    if (!port || !port->HasControlCell())
        return partners;
    for (int other = 0; other < Count(); ++other) {
        const auto p = other == row ? nullptr : PortOf(other);
        if (p && p->HasControlCell() && p->GetControlCell() == port->GetControlCell() &&
            p->GetDeviceIndex() == port->GetDeviceIndex())
            partners.push_back(other);
    }
    return partners;
}

// Returns the first row of the port, or -1 when no attached pin row shows it.
int CPortListRows::PinRowOfIndex(int portIndex) const {
    for (int row = 0; row < Count(); ++row) {
        const Row& r = At(row);
        if (r.signal && !r.group &&
            static_cast<const CPin*>(r.signal.get())->GetPortIndex() == portIndex)
            return row;
    }
    return -1;
}

// The row must be in range. Only the first edit loads the port's drive texts; a second one finds
// the flag set and keeps what the first one changed.
CPortListRows::Row& CPortListRows::BeginEdit(int row) {
    Row& r = m_rows[static_cast<std::size_t>(row)];
    if (r.edited)
        return r;
    r.edited = true;
    // An edit starts from what the port is set to drive, not from what a scan showed.
    if (const auto port = PortOf(row)) {
        r.cells[kColumnDirection] = port->GetDriveDirectionText();
        r.cells[kColumnOutput] = port->GetDriveValueText();
    }
    return r;
}

void CPortListRows::SetCheck(int row, int check) {
    Row& r = m_rows[static_cast<std::size_t>(row)];
    r.check = check;
    // A pin checked drives what its row shows.
    r.edited = r.edited || check == kCheckOn;
}

// One pass is enough: partners of a partner share the same cell and device, so they are already in
// this row's list.
void CPortListRows::PropagateCheck(int row, int check) {
    for (int partner : PartnersOf(row)) SetCheck(partner, check);
}

// Touches only groups that contain the port. A group is on as soon as one member is on: marks on,
// off, off give on.
void CPortListRows::RefreshGroupChecks(int portIndex) {
    const CPortList* list = List();
    for (Row& row : m_rows) {
        if (!row.signal || !row.group)
            continue;
        const auto& group = static_cast<const CGroup&>(*row.signal);
        const auto& pins = group.GetPins();
        if (std::none_of(pins.begin(), pins.end(),
                         [&](const CPin& pin) { return pin.GetPortIndex() == portIndex; }))
            continue;
        // The members' rows carry the marks the user sees; a member without a row has its
        // port's.
        const bool anyChecked = std::any_of(pins.begin(), pins.end(), [&](const CPin& pin) {
            if (const int pinRow = PinRowOfIndex(pin.GetPortIndex()); pinRow >= 0)
                return At(pinRow).check == kCheckOn;
            const auto port = list->GetPortByIndex(pin.GetPortIndex());
            return port && port->IsChecked();
        });
        row.check = anyChecked ? kCheckOn : kCheckOff;
    }
}

void CPortListRows::TogglePinCheck(int row) {
    if (!CanToggle(row) || At(row).group)
        return;
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    SetCheck(row, r.check == kCheckOn ? kCheckOff : kCheckOn);
    // r refers to the row SetCheck has just changed, so this passes on the new mark, not the old
    // one.
    PropagateCheck(row, r.check);
    RefreshGroupChecks(static_cast<const CPin*>(r.signal.get())->GetPortIndex());
    m_doc.MarkProjectModified();
}

void CPortListRows::ToggleGroupCheck(int row) {
    if (!CanToggle(row) || !At(row).group)
        return;
    Row& r = m_rows[static_cast<std::size_t>(row)];
    r.check = r.check == kCheckOn ? kCheckOff : kCheckOn;
    // The copy is needed because RefreshGroupChecks can rewrite r.check inside the loop. When a
    // group with two checked members is switched off, the refresh after the first member finds the
    // second still on and turns the group row on again; reading r.check then would check the
    // second member.
    const int check = r.check;
    for (const CPin& member : static_cast<const CGroup*>(r.signal.get())->GetPins()) {
        for (int pinRow = 0; pinRow < Count(); ++pinRow) {
            const Row& p = At(pinRow);
            const auto port = PortOf(pinRow);
            // Input-only pins have nothing to drive and keep their mark.
            if (!port || port->GetType() == kPortIn ||
                static_cast<const CPin*>(p.signal.get())->GetPortIndex() != member.GetPortIndex())
                continue;
            SetCheck(pinRow, check);
            PropagateCheck(pinRow, check);
            RefreshGroupChecks(member.GetPortIndex());
            break;
        }
    }
    // The refresh reads the ports' stored marks; the group itself shows what was clicked.
    m_rows[static_cast<std::size_t>(row)].check = check;
    m_doc.MarkProjectModified();
}

// Setting input puts "Z" in the output cell and setting output puts "0", for the row and its
// partners. An O3 partner of an I/O pin set to input also shows "Z" but keeps its direction text,
// as it is not bidirectional.
bool CPortListRows::CommitDirection(int row, const std::string& text) {
    if (!IsBidirectionalRow(row))
        return false;
    Row& r = BeginEdit(row);
    // Read after BeginEdit, so the new text is compared with the direction the port is set to
    // drive and not with a scanned one.
    const std::string before = r.cells[kColumnDirection];
    r.cells[kColumnDirection] = text;
    if (before != text) {
        const bool toInput = text == InputText();
        const std::string output = toInput ? "Z" : "0";
        r.cells[kColumnOutput] = output;
        for (int partner : PartnersOf(row)) {
            Row& p = BeginEdit(partner);
            if (IsBidirectionalRow(partner))
                p.cells[kColumnDirection] = text;
            p.cells[kColumnOutput] = output;
        }
    }
    RefreshGroupOutputTexts();
    return true;
}

bool CPortListRows::CommitOutputValue(int row, const std::string& text) {
    if (row < 0 || row >= Count() || At(row).group || !PortOf(row))
        return false;
    Row& r = BeginEdit(row);
    const bool wasZ = r.cells[kColumnOutput] == "Z";
    const bool isZ = text == "Z";
    r.cells[kColumnOutput] = text;
    // Partners follow only when the driver is switched on or off. From "0" to "1" they stay as
    // they are; from "Z" to "1" they get "0", and bidirectional ones turn to output.
    if (wasZ != isZ) {
        for (int partner : PartnersOf(row)) {
            Row& p = BeginEdit(partner);
            p.cells[kColumnOutput] = isZ ? text : "0";
            if (IsBidirectionalRow(partner))
                p.cells[kColumnDirection] = isZ ? InputText() : OutputText();
        }
    }
    RefreshGroupOutputTexts();
    return true;
}

// Hexadecimal "1Z" gives value 0x10 and a mask with bits 0 to 3 cleared, so those four pins are
// left alone. A digit too large for the notation, such as "2" in binary, fails, and the outputs
// may then be half filled. An empty text gives value 0 with the full mask.
bool CPortListRows::ParseGroupValueText(const std::string& text, int format, std::uint64_t& value,
                                        std::uint64_t& mask) {
    const int bitsPerDigit = format == kGroupHex ? 4 : 1;
    const std::uint64_t digitMask = (std::uint64_t{1} << bitsPerDigit) - 1;
    value = 0;
    mask = ~std::uint64_t{0};
    // Digits from the right: the rightmost holds bit 0 (or bits 0 to 3).
    int shift = 0;
    for (auto it = text.rbegin(); it != text.rend(); ++it, shift += bitsPerDigit) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*it)));
        int digit = -1;
        if (c == 'Z') {
            // Digit 0 lets "Z" pass the range check below; the cleared mask bits are what set it
            // apart from a real 0.
            digit = 0;
            if (shift < 64)
                mask &= ~(digitMask << shift);
        } else if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0 || digit > static_cast<int>(digitMask))
            return false;
        // Shifting a 64-bit value by 64 or more is undefined, so digits further left are checked
        // but add nothing.
        if (shift < 64)
            value |= static_cast<std::uint64_t>(digit) << shift;
    }
    return true;
}

bool CPortListRows::CommitGroupValue(int row, const std::string& text) {
    if (row < 0 || row >= Count() || !At(row).group || !At(row).signal)
        return false;
    const auto& group = static_cast<const CGroup&>(*At(row).signal);
    std::uint64_t value = 0, mask = 0;
    // Parsing comes first, so a text that is refused changes no row.
    if (!ParseGroupValueText(text, group.GetFormat(), value, mask))
        return false;
    DistributeGroupValue(group, value, mask);
    RefreshGroupOutputTexts();
    return true;
}

void CPortListRows::DistributeGroupValue(const CGroup& group, std::uint64_t value,
                                         std::uint64_t mask) {
    const auto& pins = group.GetPins();
    // The last pin takes bit 0. Value 5 (binary 101) on checked output pins A, B, C gives C "1", B
    // "0" and A "1".
    for (auto it = pins.rbegin(); it != pins.rend(); ++it) {
        const int pinRow = PinRowOfIndex(it->GetPortIndex());
        if (pinRow < 0)
            continue;
        const bool bit = value & 1;
        const bool drive = mask & 1;
        // Both shifts come before the checks below, so an unchecked or masked member still uses up
        // its bit and the others keep their places.
        value >>= 1;
        mask >>= 1;
        if (!drive || At(pinRow).check != kCheckOn)
            continue;
        Row& r = BeginEdit(pinRow);
        // Tested after BeginEdit, so the direction is the one set to drive; an input member keeps
        // its output cell.
        if (r.cells[kColumnDirection] != InputText())
            r.cells[kColumnOutput] = bit ? "1" : "0";
    }
}

void CPortListRows::RefreshGroupOutputTexts() {
    const CPortList* list = List();
    if (!list)
        return;
    // One status per port, placed by port index as the groups' pins refer to it; filling it from
    // the cells makes groups show edits the ports do not have yet.
    std::vector<CPinStatus> statuses(list->GetPorts().size(), 0);
    for (int row = 0; row < Count(); ++row) {
        const auto port = PortOf(row);
        if (!port)
            continue;
        const int index = static_cast<const CPin*>(At(row).signal.get())->GetPortIndex();
        // Only the first row of a port counts, the same one PinRowOfIndex gives the other methods.
        if (PinRowOfIndex(index) != row)
            continue;
        const std::string& out = At(row).cells[kColumnOutput];
        const bool binary = !out.empty() && out.find_first_not_of("01") == std::string::npos;
        // Only texts made of 0 and 1 reach stoul, so it cannot throw; "1" gives 1 and "Z" takes
        // the fallback 3.
        int valueOfCell = binary ? static_cast<int>(std::stoul(out.substr(0, 4), nullptr, 2)) : 3;
        if (IsBidirectional(port->GetType())) {
            if (At(row).cells[kColumnDirection] == InputText())
                statuses[static_cast<std::size_t>(index)] = MakePinStatus(0, kPinHighZ);
            else
                statuses[static_cast<std::size_t>(index)] =
                    MakePinStatus(1, binary ? valueOfCell : 0);
        } else {
            statuses[static_cast<std::size_t>(index)] =
                MakePinStatus(port->GetDirection(), valueOfCell);
        }
    }
    for (Row& row : m_rows) {
        // A group whose output shows "-" has no value to recompute and keeps it.
        if (!row.signal || !row.group || row.cells[kColumnOutput] == "-")
            continue;
        const auto& group = static_cast<const CGroup&>(*row.signal);
        try {
            row.cells[kColumnOutput] =
                CGroup::FormatValue(group.GetOutputValue(statuses), group.GetFormat());
        } catch (const std::invalid_argument&) {
        }
    }
}

// The check mark is written for every shown pin row that is not input-only, the direction and
// output only for edited rows. Clearing the flag makes a second call write no cells again.
void CPortListRows::ApplyEditsToPorts() {
    for (int row = 0; row < Count(); ++row) {
        Row& r = m_rows[static_cast<std::size_t>(row)];
        // The list may have changed since the rows were built, so a signal no longer in it is
        // passed over.
        if (!IsShownSignal(r.signal.get()) || r.group)
            continue;
        const auto port = PortOf(row);
        if (!port || port->GetType() == kPortIn)
            continue;
        port->SetChecked(r.check == kCheckOn);
        // A row not edited shows what a scan read; the port keeps what it was set to drive.
        if (!r.edited)
            continue;
        r.edited = false;
        if (IsBidirectional(port->GetType())) {
            if (r.cells[kColumnDirection] == InputText())
                port->SetDirection(0);
            else if (r.cells[kColumnDirection] == OutputText())
                port->SetDirection(1);
        }
        PINVALUE level;
        // The level is unset until LevelOfText returns true; with any other text the port keeps
        // its output value.
        if (LevelOfText(r.cells[kColumnOutput], level))
            port->SetOutputValue(level);
    }
}

bool CPortListRows::IsShownSignal(const CSignal* signal) const {
    const CPortList* list = List();
    if (!signal || !list)
        return false;
    const auto& rows = list->GetSignals();
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::shared_ptr<CSignal>& s) { return s.get() == signal; });
}

// Only the signal is released. The row itself stays, so the numbers of the rows after it do not
// shift before the next Rebuild.
void CPortListRows::DetachGroupRows(const SignalPtrList& groups) {
    for (Row& row : m_rows)
        for (const auto& group : groups)
            if (row.signal == group)
                row.signal.reset();
}

// Ports are found through the list by index, so call this while the list still holds them at their
// old positions.
void CPortListRows::DetachPortRows(const PortPtrList& ports) {
    for (int row = 0; row < Count(); ++row) {
        const auto port = PortOf(row);
        if (port && std::find(ports.begin(), ports.end(), port) != ports.end())
            m_rows[static_cast<std::size_t>(row)].signal.reset();
    }
}

void CPortListRows::DetachAllRows() {
    for (Row& row : m_rows) row.signal.reset();
}

// A pin row asks the document by its row number, which holds only while rows and list are in step.
// A group counts as changed when the row of at least one member is.
bool CPortListRows::IsChanged(int row) const {
    if (row < 0 || row >= Count() || !At(row).signal)
        return false;
    if (!At(row).group)
        return m_doc.IsValueChanged(row);
    for (const CPin& member : static_cast<const CGroup*>(At(row).signal.get())->GetPins())
        for (int pinRow = 0; pinRow < Count(); ++pinRow) {
            const Row& p = At(pinRow);
            if (p.signal && !p.group &&
                static_cast<const CPin*>(p.signal.get())->GetPortIndex() == member.GetPortIndex() &&
                m_doc.IsValueChanged(pinRow))
                return true;
        }
    return false;
}

// One bypassed member is enough for a group. A port without a device to lock counts as not
// bypassed.
bool CPortListRows::IsBypassed(int row) const {
    const CPortList* list = List();
    if (row < 0 || row >= Count() || !At(row).signal || !list)
        return false;
    const auto bypassed = [](const std::shared_ptr<CPort>& port) {
        const auto device = port ? port->LockDevice() : nullptr;
        return device && device->IsBypass();
    };
    if (!At(row).group)
        return bypassed(PortOf(row));
    const auto& pins = static_cast<const CGroup*>(At(row).signal.get())->GetPins();
    return std::any_of(pins.begin(), pins.end(), [&](const CPin& pin) {
        return bypassed(list->GetPortByIndex(pin.GetPortIndex()));
    });
}

std::string CPortListRows::Tooltip(int row, int column) const {
    const CPortList* list = List();
    if (row < 0 || row >= Count() || !At(row).signal || !At(row).group || !list)
        return {};
    std::string text;
    for (const CPin& member : static_cast<const CGroup*>(At(row).signal.get())->GetPins()) {
        const auto port = list->GetPortByIndex(member.GetPortIndex());
        if (!port)
            continue;
        switch (column) {
            case kColumnPin:
                text += port->GetPinName() + ", ";
                break;
            case kColumnName:
                text += port->GetDeviceReferenceName() + "." + port->GetPortName() + ", ";
                break;
            case kColumnType:
                text += TypeTooltip(port->GetType());
                break;
            case kColumnDirection:
                if (port->GetDirection() == 0)
                    text += "I, ";
                else if (port->GetDirection() == 1)
                    text += "O, ";
                break;
            case kColumnControlCell:
                text += std::to_string(port->GetControlCell()) + ", ";
                break;
            default:
                break;
        }
    }
    // Entries end in a comma and a blank, and only the last blank is cut: pins A1 and B2 give "A1,
    // B2,". The test matters because pop_back on an empty string is undefined.
    if (!text.empty())
        text.pop_back();
    return text;
}
