/*
 * Turns the shown list into CSV text and saves it. SaveCsv walks the rows of GetSignals and builds
 * the complete text in memory, then hands it to one WriteFileAtomic call. A pin row reads its
 * texts straight from its port, while a group row goes through GetGroupTexts, which reads the
 * member ports and computes the values from StatusBytes. With no list shown there are no rows, so
 * the text is empty.
 */
#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "pin_status/port_list.h"
#include "pin_status/port_list_doc.h"

// The CSV export of the pin status list: one line per row, fields joined by "," without
// quoting, CR LF. Every number is formatted without the user's locale.

namespace {

// The fields joined by "," and CR LF.
std::string CsvLine(std::initializer_list<std::string_view> fields) {
    std::string line;
    // Empty before the first field only, so "a", "", "b" becomes "a,,b": an empty field keeps its
    // column.
    const char* separator = "";
    for (std::string_view field : fields) {
        line += separator;
        line += field;
        separator = ",";
    }
    line += "\r\n";
    return line;
}

}  // namespace

const char* CPortListDoc::PinStateText(const CPort& port) {
    return port.GetType() == kPortIn ? "DISABLE" : port.IsChecked() ? "TRUE" : "FALSE";
}

std::string CPortListDoc::FormatCsvPinRow(const CPort& port) const {
    const std::string name = port.GetDeviceReferenceName() + "." + port.GetPortName();
    return CsvLine({PinStateText(port), port.GetPinName(), name, port.GetTypeText(),
                    port.GetDirectionText(), port.GetOutputValueText(), port.GetInputValueText(),
                    port.GetControlCellText()});
}

CPortListDoc::GroupTexts CPortListDoc::GetGroupTexts(const CGroup& group) const {
    // With no member resolved to a port, allInputs stays true and the group reads as "DISABLE"
    // with output "-".
    bool allInputs = true;
    bool anyChecked = false;
    GroupTexts texts;
    for (const CPin& member : group.GetPins()) {
        const std::shared_ptr<CPort> port =
            m_list ? m_list->GetPortByIndex(member.GetPortIndex()) : nullptr;
        if (!port)
            continue;
        if (port->GetType() != kPortIn) {
            allInputs = false;
            anyChecked = anyChecked || port->IsChecked();
        }
        texts.members += port->GetPinName();
        texts.members += ' ';
    }
    // Only members that are not inputs count: one input and one checked output give "TRUE", the
    // same output unchecked gives "FALSE".
    texts.state = allInputs ? "DISABLE" : anyChecked ? "TRUE" : "FALSE";
    // A member naming no port (a stored port that did not resolve) leaves the values empty.
    texts.output.assign(allInputs ? 1 : 0, '-');
    // Both values are computed before a text is replaced, so std::invalid_argument from either
    // call leaves the output as set above and the input empty.
    try {
        const GroupValue out = group.GetOutputValue(StatusBytes(true));
        const GroupValue in = group.GetValue(StatusBytes(false));
        if (!allInputs)
            texts.output = CGroup::FormatValue(out, group.GetFormat());
        texts.input = CGroup::FormatValue(in, group.GetFormat());
    } catch (const std::invalid_argument&) {
    }
    return texts;
}

std::string CPortListDoc::FormatCsvGroupRow(const CGroup& group) const {
    const GroupTexts t = GetGroupTexts(group);
    return CsvLine(
        {t.state, ">>>", group.GetName(), ">>>", ">>>", t.output, t.input, ">>>", t.members});
}

std::vector<CPinStatus> CPortListDoc::StatusBytes(bool output) const {
    std::vector<CPinStatus> bytes;
    if (!m_list)
        return bytes;
    bytes.reserve(m_list->GetPorts().size());
    // Byte i belongs to port i of the list, whether or not a group contains it, because a pin
    // refers to its port by that index.
    for (const auto& port : m_list->GetPorts()) {
        const PINVALUE value = output ? port->GetOutputValue() : port->GetInputValue();
        bytes.push_back(MakePinStatus(port->GetDirection(), value));
    }
    return bytes;
}

bool CPortListDoc::SaveCsv(const std::filesystem::path& path) {
    std::string text;
    for (const auto& row : GetSignals()) {
        // A pin row whose index names no port gets no line, so the file can have fewer lines than
        // the list has rows.
        if (const auto* group = dynamic_cast<const CGroup*>(row.get())) {
            text += FormatCsvGroupRow(*group);
        } else if (const std::shared_ptr<CPort>* port = PortOfPinRow(*row)) {
            text += FormatCsvPinRow(**port);
        }
    }
    std::error_code ec;
    if (!WriteFileAtomic(path, text, ec)) {
        ShowError(CannotWriteMessage(path.string(), ec));
        return false;
    }
    return true;
}
