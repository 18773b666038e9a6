// The connection test's editing operations: cells, nets, output patterns, notation, name
// display and dropped pins. Each leaves the display rows rebuilt.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/strings.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_host.h"
#include "conntest/pin_list_text.h"
#include "model/board.h"

// Takes a snapshot of each net's ports and value rows, for DropValuesOfChangedNets to compare with
// later. The value rows are shared, so they outlive a rebuild of the display rows; the net is a
// bare pointer and may not.
std::vector<CConnectionTest::ResolvedNet> CConnectionTest::ResolvedNets() const {
    std::unordered_map<const CNet*, std::vector<std::shared_ptr<CCTDataPattern>>> rowsOf;
    for (const auto& row : m_testPatterns.GetRows())
        rowsOf[row->m_net.get()].push_back(row->m_dataPattern);
    std::vector<ResolvedNet> nets;
    for (const auto& net : m_nets.GetNets()) {
        // A net without display rows gets an empty list, because the map creates the missing entry
        // on access.
        nets.push_back({net.get(), GetNetPorts(*net->m_output.m_signals),
                        GetNetPorts(*net->m_input.m_signals), std::move(rowsOf[net.get()])});
    }
    return nets;
}

// Clears the values of nets whose pins now resolve to other ports than in the snapshot, since
// values entered or captured for the old ports do not fit the new ones.
void CConnectionTest::DropValuesOfChangedNets(const std::vector<ResolvedNet>& before) {
    // A list in error now (a device gone, a group undefined) keeps the values for its return.
    const auto changed = [this](const PortPtrList& old, const CNetElementList& list) {
        // Without old ports there is nothing to compare with, so values that were there before the
        // pins first resolved are kept.
        if (old.empty() || list.IsError())
            return false;
        const PortPtrList now = GetNetPorts(*list.m_signals);
        return !now.empty() && old != now;
    };
    // A net of the snapshot may have been deleted since. Its pointer is looked up here before it
    // is followed.
    std::unordered_set<const CNet*> held;
    for (const auto& net : m_nets.GetNets()) held.insert(net.get());
    for (const ResolvedNet& old : before) {
        if (!held.contains(old.net))
            continue;
        const CNet& net = *old.net;  // alive: the manager holds it
        const bool outputs = changed(old.outputs, net.m_output);
        if (!outputs && !changed(old.inputs, net.m_input))
            continue;
        // New output ports make all values of the row stale. If only the inputs changed, the
        // output values still match their pins and stay, while the expected, input and result
        // fields go.
        for (const auto& values : old.rows) {
            if (outputs)
                values->m_output.ClearText();
            values->m_expected.ClearText();
            values->m_input.ClearText();
            values->m_result.clear();
        }
        m_dataUpdated = true;
    }
}

// Rebuilds the display rows from the nets and the value rows. Row numbers taken before may mean
// other rows afterwards, so the operations that move or remove rows work out theirs again after
// this call.
void CConnectionTest::Refresh() {
    m_testPatterns.RemoveAll();
    ValidateNets();
    BuildRows();
    ApplyDataValues();
}

// Stores the text in the cell and clears the values that depended on its old content. A row
// outside the list changes nothing and still returns true.
bool CConnectionTest::SetCellText(int row, int column, const std::string& text) {
    const auto shown = m_testPatterns.GetAt(row);
    if (!shown)
        return true;
    CCTDataPattern& values = *shown->m_dataPattern;
    const auto clearNetRows = [&](bool outputs) {
        for (const auto& other : m_testPatterns.GetRows()) {
            // Matched by ordinal, not by number, because two nets may carry the same number and
            // the other one's values must stay.
            if (other->m_netOrdinal != shown->m_netOrdinal)
                continue;
            if (outputs)
                other->m_dataPattern->m_output.ClearText();
            other->m_dataPattern->m_expected.ClearText();
            other->m_dataPattern->m_input.ClearText();
            other->m_dataPattern->m_result.clear();
        }
    };
    switch (column) {
        case kColumnOutputPins:
        case kColumnInputPins: {
            CNetElementList& list =
                column == kColumnOutputPins ? shown->m_net->m_output : shown->m_net->m_input;
            list.Reset();
            list.SetText(text);
            list.SetChanged(true);
            // New pins affect every row of the net. If its rows are 3 to 5, new input pins clear
            // the expected, input and result fields of all three and leave their outputs.
            clearNetRows(column == kColumnOutputPins);
            break;
        }
        case kColumnOutputValue:
            values.m_output.ClearText();
            values.m_output.SetText(text);
            values.m_output.SetChanged(true);
            // The expected value, the captured input and the verdict belonged to the old output
            // pattern. An edit of the expected value below keeps the output and clears only the
            // input and the result.
            values.m_expected.ClearText();
            values.m_input.ClearText();
            values.m_result.clear();
            break;
        case kColumnExpectedValue:
            values.m_expected.ClearText();
            values.m_expected.SetText(text);
            values.m_expected.SetChanged(true);
            values.m_input.ClearText();
            values.m_result.clear();
            break;
        default:
            break;
    }
    Refresh();
    m_dataUpdated = true;
    return true;
}

// Adds a net with one value row.
void CConnectionTest::AddNet(int& row) {
    // Value rows can exist without a net, so their numbers count as well: with nets up to 4 and
    // value rows up to 6 the new net gets 7. With 5 or 6 it could take over rows that are not its
    // own.
    const std::int32_t number =
        std::max(m_nets.GetMaxNumber(), m_dataPatterns.GetMaxNetNumber()) + 1;
    std::shared_ptr<CNet> net;
    const auto shown = m_testPatterns.GetAt(row);
    if (m_testPatterns.GetCount() == 0) {
        net = m_nets.AddNet(-1, 1);
    } else {
        net = m_nets.AddNet(shown ? m_nets.IndexOfNumber(shown->m_net->GetNumber()) : -1, number);
    }
    // The number is read from the net, because the first net of an empty list gets 1 and not the
    // number worked out above.
    m_dataPatterns.Add(-1)->m_netNumber = net->GetNumber();
    Refresh();
    if (row == -1)
        row = m_testPatterns.GetCount() - 1;
    m_dataUpdated = true;
}

void CConnectionTest::DeleteNet(int& row) {
    const auto shown = m_testPatterns.GetAt(row);
    if (shown) {
        const CNet& net = *shown->m_net;
        // The rows of the number are not a net's own that repeats it.
        if (!net.RepeatsNumber())
            m_dataPatterns.RemoveByNetNumber(net.GetNumber());
        // Taken before the removal, as the net cannot be found afterwards. The same index then
        // means the net that followed.
        int index = m_nets.IndexOf(&net);
        m_nets.RemoveAt(index);
        Refresh();
        // After the last of three nets, index 2, is deleted, the selection falls back to index 1.
        // When no net is left the index becomes -1, and so does the row.
        if (index >= m_nets.GetCount())
            index = m_nets.GetCount() - 1;
        row = index < 0 ? -1 : FirstRowOfNetAt(index);
    } else {
        Refresh();
    }
    m_dataUpdated = true;
}

// Compares the nets themselves, as numbers may repeat. Returns -1 for an index outside the nets or
// a net without display rows.
int CConnectionTest::FirstRowOfNetAt(int index) const {
    const auto net = m_nets.GetAt(index);
    for (int i = 0; net && i < m_testPatterns.GetCount(); ++i)
        if (m_testPatterns.GetAt(i)->m_net == net)
            return i;
    return -1;
}

// Returns the index of the row's net if it can change places with its neighbour, else -1. With the
// numbers 1, 2, 2 the second net can move up, but the third cannot. MoveNet and the two Can
// methods share this test, so they agree.
int CConnectionTest::NetIndexToPass(int row, bool up) const {
    const auto shown = m_testPatterns.GetAt(row);
    if (!shown)
        return -1;
    const int index = m_nets.IndexOf(shown->m_net.get());
    const auto other = m_nets.GetAt(up ? index - 1 : index + 1);
    // The rows of a number follow the first net of it: two nets of one number keep their order.
    return other && other->GetNumber() != shown->m_net->GetNumber() ? index : -1;
}

void CConnectionTest::MoveNet(int& row, bool up) {
    const int index = NetIndexToPass(row, up);
    if (index < 0) {
        Refresh();
        m_dataUpdated = true;
        return;
    }
    const auto net = m_nets.GetAt(index);
    // The place of the row within its net, which has to be taken before the move. If net A has
    // rows 0 and 1 and net B rows 2 to 4, row 3 has offset 1; once B has moved up it starts at 0,
    // and the selection becomes row 1.
    const int offset = row - FirstRowOfNetAt(index);
    m_nets.MoveAt(index, up ? -1 : 1);
    Refresh();
    row = FirstRowOfNetAt(m_nets.IndexOf(net.get())) + offset;
    m_dataUpdated = true;
}

void CConnectionTest::MoveNetUp(int& row) {
    MoveNet(row, true);
}

void CConnectionTest::MoveNetDown(int& row) {
    MoveNet(row, false);
}

bool CConnectionTest::CanMoveNetUp(int row) const {
    return NetIndexToPass(row, true) >= 0;
}

bool CConnectionTest::CanMoveNetDown(int row) const {
    return NetIndexToPass(row, false) >= 0;
}

// Pin lists are shown and edited on the first row of a net, as in PinListCell.
bool CConnectionTest::CanEditPinList(int row) const {
    const auto shown = m_testPatterns.GetAt(row);
    return shown && shown->m_firstOfNet;
}

CNetElementList* CConnectionTest::GetOutputPinList(int row) const {
    const auto shown = m_testPatterns.GetAt(row);
    return shown ? &shown->m_net->m_output : nullptr;
}

// Adds an empty value row right behind the selected one. The row is passed by value, so the
// selection stays where it was.
void CConnectionTest::AddOutputPattern(int row) {
    if (const auto shown = m_testPatterns.GetAt(row)) {
        auto& own = shown->m_net->m_ownRows;
        const auto at = std::find(own.begin(), own.end(), shown->m_dataPattern);
        // A value row is kept either in the net's own list or in the common one, and the new row
        // has to go into the same list to appear beside it.
        if (at != own.end()) {
            const auto added = own.insert(at + 1, std::make_shared<CCTDataPattern>());
            (*added)->m_netNumber = shown->m_net->GetNumber();
        } else {
            const int index = m_dataPatterns.Find(shown->m_dataPattern.get());
            m_dataPatterns.Add(index + 1)->m_netNumber = shown->m_dataPattern->m_netNumber;
        }
    }
    Refresh();
    m_dataUpdated = true;
}

void CConnectionTest::DeleteOutputPattern(int& row) {
    if (const auto shown = m_testPatterns.GetAt(row)) {
        // Both lists are tried, as the row may be in either. The display row still holds the value
        // row after this erase, so the pointer passed on next is valid.
        std::erase(shown->m_net->m_ownRows, shown->m_dataPattern);
        m_dataPatterns.Remove(shown->m_dataPattern.get());
    }
    Refresh();
    // The display rows, not the value rows: value rows of no net are never shown.
    if (row >= m_testPatterns.GetCount())
        row = m_testPatterns.GetCount() - 1;
    m_dataUpdated = true;
}

// Gives the value behind a cell, or null for a row outside the list and for columns that hold no
// value. The pointer leads into the value row itself, so a change through it is a change of the
// data.
CCTDataValue* CConnectionTest::ValueAt(int row, int column) const {
    const auto shown = m_testPatterns.GetAt(row);
    if (!shown)
        return nullptr;
    switch (column) {
        case kColumnOutputValue:
            return &shown->m_dataPattern->m_output;
        case kColumnExpectedValue:
            return &shown->m_dataPattern->m_expected;
        case kColumnInputValue:
            return &shown->m_dataPattern->m_input;
        default:
            return nullptr;
    }
}

namespace {

bool CanShowAs(const CCTDataValue& value, std::int32_t format) {
    // Relies on the two formats adding up to 3, so that 3 - format is the other one. A value
    // already in the wanted format is refused, one not parsed yet is accepted.
    if (value.IsError() || (value.m_format != kValueNotParsed && value.m_format != 3 - format))
        return false;
    // A hex digit covers four bits and cannot show that only some of them are don't care; binary
    // can.
    return format != kValueHex || !value.m_partialDontCare;
}

}  // namespace

bool CConnectionTest::CanDisplayHex(int row, int column) const {
    // Row -1 stands for the whole test, whose notation must be unset or the other one.
    if (row == -1)
        return m_notation == kNotationNone || m_notation == kNotationBinary;
    const CCTDataValue* value = ValueAt(row, column);
    return value && CanShowAs(*value, kValueHex);
}

bool CConnectionTest::CanDisplayBinary(int row, int column) const {
    if (row == -1)
        return m_notation == kNotationNone || m_notation == kNotationHex;
    const CCTDataValue* value = ValueAt(row, column);
    return value && CanShowAs(*value, kValueBinary);
}

bool CConnectionTest::DisplayHex(int row, int column) {
    return DisplayIn(row, column, kValueHex);
}

bool CConnectionTest::DisplayBinary(int row, int column) {
    return DisplayIn(row, column, kValueBinary);
}

// Row -1 changes the notation of the test and of each shown value that allows it; the others stay
// as they are. A single cell leaves the notation of the test alone.
bool CConnectionTest::DisplayIn(int row, int column, std::int32_t format) {
    const auto convert = [format](CCTDataValue& value) {
        if (!CanShowAs(value, format))
            return;
        // Set before the text is written, because FormatValueText is given nothing but the value.
        // An empty value takes the format too, but has no text to rewrite.
        value.m_format = format;
        if (!value.GetText().empty())
            FormatValueText(value);
    };
    if (row == -1) {
        m_notation = format == kValueHex ? kNotationHex : kNotationBinary;
        for (const auto& shown : m_testPatterns.GetRows())
            for (CCTDataValue* value :
                 {&shown->m_dataPattern->m_output, &shown->m_dataPattern->m_expected,
                  &shown->m_dataPattern->m_input})
                convert(*value);
        m_dataUpdated = true;
    } else if (CCTDataValue* value = ValueAt(row, column)) {
        // Showing an input value in another notation does not count as a change of the data.
        if (column != kColumnInputValue)
            m_dataUpdated = true;
        convert(*value);
    } else {
        return true;
    }
    Refresh();
    return true;
}

CNetElementList* CConnectionTest::PinListCell(int row, int column) const {
    const auto shown = m_testPatterns.GetAt(row);
    if (!shown || !shown->m_firstOfNet)
        return nullptr;
    if (column == kColumnOutputPins)
        return &shown->m_net->m_output;
    if (column == kColumnInputPins)
        return &shown->m_net->m_input;
    return nullptr;
}

bool CConnectionTest::CanShowNames(int row, int column, std::int32_t mode) const {
    // -1 (none chosen) or the other mode.
    const auto allowed = [mode](std::int32_t current) { return current != mode; };
    if (row == -1)
        return allowed(m_nameDisplayMode);
    const CNetElementList* list = PinListCell(row, column);
    return list && !list->GetText().empty() && allowed(list->m_displayMode);
}

bool CConnectionTest::CanShowPortNames(int row, int column) const {
    return CanShowNames(row, column, 0);
}

bool CConnectionTest::CanShowPinNames(int row, int column) const {
    return CanShowNames(row, column, 1);
}

// Does not rebuild the rows: they refer to the nets, so the new texts show as soon as the view
// reads the cells again.
bool CConnectionTest::ShowNames(int row, int column, std::int32_t mode) {
    const auto convert = [&](CNetElementList& list) {
        list.m_displayMode = mode;
        if (ConvertPinListNames(list))
            m_dataUpdated = true;
    };
    if (row == -1) {
        m_nameDisplayMode = mode;
        for (const auto& net : m_nets.GetNets()) {
            convert(net->m_output);
            convert(net->m_input);
        }
    } else if (CNetElementList* list = PinListCell(row, column)) {
        convert(*list);
    }
    return true;
}

// Rewrites the list's names in its display mode, separated by single spaces. Returns false only
// for an empty list.
bool CConnectionTest::ConvertPinListNames(CNetElementList& list) {
    if (list.GetText().empty())
        return false;
    std::string text;
    for (const std::string& token : SplitPinList(list.GetText())) {
        std::string converted = token;
        // The search starts at 1, so a leading dot does not count. Tokens without a later dot, or
        // for which no port is found, are copied unchanged.
        if (token.find('.', 1) != std::string::npos) {
            if (const auto port = FindPort(token)) {
                // This sets the priority on the port object, not just for this list; GetFullName
                // is called after it to get the chosen name.
                port->SetNamePriority(list.m_displayMode);
                converted = port->GetFullName();
            }
        }
        text += converted + ' ';
    }
    list.SetText(std::string(TrimView(text, " ")));
    return true;
}

// Adds the dropped text to the pin list under the drop, or makes a new net of it when there is no
// such row. A cell that is not a pin list refuses the drop and nothing changes.
bool CConnectionTest::DropPins(int& row, int column, const std::string& text) {
    if (m_testPatterns.GetAt(row)) {
        CNetElementList* list = PinListCell(row, column);
        if (!list)
            return false;
        std::string joined = list->GetText() + ' ' + std::string(TrimView(text, " \t"));
        // Removes the space left in front when the list was empty. If there is nothing but spaces,
        // the search finds no position and the whole text is erased.
        joined.erase(0, joined.find_first_not_of(' '));
        return SetCellText(row, column, joined);
    }
    // AddNet moves the row to the new net only if it is -1, so a row beyond the end has to be
    // reset first.
    row = -1;
    AddNet(row);
    return SetCellText(row, column <= kColumnOutputPins ? kColumnOutputPins : kColumnInputPins,
                       text);
}

// Counts n from 1. If the rows have the ordinals 1, 1, 2, 2, 2, then n = 2 gives first = 2 and
// count = 3. On failure both stay 0.
bool CConnectionTest::GetNetRows(int n, int& first, int& count) const {
    first = 0;
    count = 0;
    const auto net = n >= 1 ? m_nets.GetAt(n - 1) : nullptr;
    if (!net)
        return false;
    const int start = FirstRowOfNetAt(n - 1);
    if (start < 0)
        return false;
    first = start;
    const std::int32_t ordinal = m_testPatterns.GetAt(start)->m_netOrdinal;
    for (int i = start;
         i < m_testPatterns.GetCount() && m_testPatterns.GetAt(i)->m_netOrdinal == ordinal; ++i)
        ++count;
    return true;
}
