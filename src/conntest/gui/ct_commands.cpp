/*
 * Looks up the texts of the window's commands and decides which of them the context menu offers
 * for a cell. ContextMenuEntries works in two steps: it gathers the ids that suit the cell's
 * column and state, then walks kCtContextMenu and keeps the gathered ones. The order of the add
 * calls therefore has no effect on the menu. Prompt and tooltip share one string, split at its
 * newline.
 */
#include "conntest/gui/ct_commands.h"

#include <QStringList>

#include "base/string_table.h"
#include "conntest/connection_test.h"

namespace {

QString Part(int id, int index) {
    const QStringList parts = CtText(id).split('\n');
    // A string without a newline serves as both prompt and tooltip. The front part exists even for
    // an empty text, because split then returns one empty part.
    return index < parts.size() ? parts[index] : parts.front();
}

}  // namespace

QString CtText(int id) {
    return QString::fromStdString(LoadString(id));
}

QString CtMenuText(int id) {
    return CtText(1000000 + id);
}

QString CtPrompt(int id) {
    return Part(id, 0);
}

QString CtTooltip(int id) {
    return Part(id, 1);
}

std::vector<int> ContextMenuEntries(const CConnectionTest* test, int row, int column) {
    std::vector<int> keep;
    const auto shown = test ? test->GetTestPatterns().GetAt(row) : nullptr;
    const auto add = [&keep](int id, bool when = true) {
        if (when)
            keep.push_back(id);
    };
    if (!shown || column <= kColumnMark || column >= kColumnResult) {
        add(kCmdCtAddNet);
        add(kCmdCtGroups);
    } else {
        const CNet& net = *shown->m_net;
        const CCTDataPattern& values = *shown->m_dataPattern;
        const bool outputsBad = net.m_output.IsError();
        // An empty list gets neither entry. Otherwise the mode in use is left out: m_displayMode 0
        // offers only the pin names, 1 only the port names.
        const auto names = [&](const CNetElementList& list) {
            if (list.GetText().empty())
                return;
            add(kCmdCtShowPortNames, list.m_displayMode != 0);
            add(kCmdCtShowPinNames, list.m_displayMode != 1);
        };
        switch (column) {
            case kColumnNetNumber: {
                const auto& rows = test->GetTestPatterns();
                add(kCmdCtCreatePatterns, !outputsBad);
                add(kCmdCtLearnExpectedValues);
                add(kCmdCtConnectionTest);
                add(kCmdCtAddNet);
                add(kCmdCtDeleteNet);
                add(kCmdCtMoveNetUp, !rows.IsInFirstNet(row));
                add(kCmdCtMoveNetDown, !rows.IsInLastNet(row));
                add(kCmdCtGroups);
                break;
            }
            case kColumnOutputPins:
            case kColumnInputPins:
                if (shown->m_firstOfNet) {
                    add(kCmdCtCreatePatterns, !outputsBad);
                    add(column == kColumnOutputPins ? kCmdCtEditOutputPinList
                                                    : kCmdCtEditInputPinList);
                    add(kCmdCtGroups);
                    names(column == kColumnOutputPins ? net.m_output : net.m_input);
                } else {
                    add(kCmdCtGroups);
                }
                break;
            default: {
                const bool learnBad =
                    outputsBad || net.m_input.IsError() || values.m_output.IsError();
                add(kCmdCtLearnExpectedValues, !learnBad);
                // A bad expected value holds back only the test; learning stays on offer as long
                // as the pin lists and the output value are free of errors.
                add(kCmdCtConnectionTest, !learnBad && !values.m_expected.IsError());
                add(kCmdCtAddOutputPattern);
                add(kCmdCtDeleteOutputPattern);
                add(kCmdCtGroups);
                const CCTDataValue& value = column == kColumnOutputValue     ? values.m_output
                                            : column == kColumnExpectedValue ? values.m_expected
                                                                             : values.m_input;
                // Only the change to the other format is offered: a binary value gets Hex, a hex
                // value gets Binary.
                add(kCmdCtHex, value.m_format == kValueBinary);
                add(kCmdCtBinary, value.m_format == kValueHex);
                break;
            }
        }
    }
    // In menu order, the separator after Connection Test always.
    std::vector<int> ordered;
    // An id missing from kCtContextMenu is dropped here even if it was gathered above, so a new
    // entry needs both places.
    for (int id : kCtContextMenu)
        if (id == 0 || std::find(keep.begin(), keep.end(), id) != keep.end())
            ordered.push_back(id);
    return ordered;
}
