/*
 * Presents the document's test to a Qt table view as texts, colours and tool tips. Texts come from
 * the document, while colours and tips are worked out here from the pattern and net behind the
 * row. Nothing but the row count is kept, so cells are read afresh on each request, but a changed
 * number of rows shows only after Reload. Rows without a pattern give white cells and empty tips.
 */
#include "conntest/gui/ct_list_model.h"

#include "base/string_table.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_doc.h"
#include "conntest/ct_ids.h"

namespace {

constexpr int kColumns = 8;
// The string ids of the headers by column; 0 stands for a column without a title.
const int kHeaders[kColumns] = {0, 2112, 2113, 2114, 2115, 2116, 2117, 2118};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CConnectionTestListModel::CConnectionTestListModel(const CConnectionTestDoc& doc, QObject* parent)
    : QAbstractTableModel(parent), m_doc(doc) {
    Reload();
}

const CConnectionTest* CConnectionTestListModel::Test() const {
    return m_doc.GetConnectionTest().get();
}

void CConnectionTestListModel::Reload() {
    beginResetModel();
    // The count is stored between the two reset calls because Qt expects a model's size to change
    // only inside them. Reading it from the document in rowCount would let the view see a new size
    // too early.
    m_rows = m_doc.GetRowCount();
    endResetModel();
}

int CConnectionTestListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int CConnectionTestListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString CConnectionTestListModel::CellText(int row, int column) const {
    return Q(m_doc.GetCellText(row, column));
}

QColor CConnectionTestListModel::StateColor(const CCTBaseInfo& item) {
    // The error is tested first, so an item that is both wrong and edited shows the error colour.
    if (item.IsError())
        return kCtErrorColor;
    return item.IsChanged() ? kCtChangedColor : QColor(Qt::white);
}

QColor CConnectionTestListModel::CellColor(int row, int column) const {
    const CConnectionTest* test = Test();
    const auto shown = test ? test->GetTestPatterns().GetAt(row) : nullptr;
    if (!shown)
        return Qt::white;
    const CCTDataPattern& values = *shown->m_dataPattern;
    // Pin columns take their colour from the net, so all rows of a net show the same one; the
    // value and result columns depend on the row's own pattern.
    switch (column) {
        case kColumnOutputPins:
            return StateColor(shown->m_net->m_output);
        case kColumnInputPins:
            return StateColor(shown->m_net->m_input);
        case kColumnOutputValue:
            return StateColor(values.m_output);
        case kColumnExpectedValue:
            return StateColor(values.m_expected);
        case kColumnInputValue:
            return StateColor(values.m_input);
        case kColumnResult:
            // Only the exact texts "NG" and "OK" are coloured; any other result, such as an empty
            // one, stays white.
            if (values.m_result == "NG")
                return kCtNgColor;
            return values.m_result == "OK" ? kCtOkColor : QColor(Qt::white);
        default:
            return Qt::white;
    }
}

QString CConnectionTestListModel::CellToolTip(int row, int column) const {
    const CConnectionTest* test = Test();
    const auto shown = test ? test->GetTestPatterns().GetAt(row) : nullptr;
    // A row is found only when there is a test, so past this check test can be used without asking
    // again.
    if (!shown)
        return {};
    const CNet& net = *shown->m_net;
    const auto errorOr = [](const CCTBaseInfo& item, const QString& otherwise) {
        const std::int32_t id = item.GetErrorId();
        return id != 0 ? Q(LoadString(id)) : otherwise;
    };
    // The tip is the error text if the list has an error id, else the pin labels. A list without
    // an error but with more than kMaxPinListPins pins gets the warning as a first line above its
    // labels; at exactly that number there is none.
    const auto pinList = [&](const CNetElementList& list, const std::string& labels) {
        QString tip = list.GetErrorId() != 0 ? Q(test->GetPinListErrorText(net, list)) : Q(labels);
        if (!list.IsError() && list.m_pinCount > kMaxPinListPins)
            tip = Q(LoadString(kIdsPinListOver64)) + '\n' + tip;
        return tip;
    };
    const CCTDataPattern& values = *shown->m_dataPattern;
    switch (column) {
        case kColumnNetNumber:
            return QString::number(shown->m_netOrdinal);
        case kColumnOutputPins:
            return pinList(net.m_output, m_doc.GetOutputPinLabels(row));
        case kColumnInputPins:
            return pinList(net.m_input, m_doc.GetInputPinLabels(row));
        case kColumnOutputValue:
            return errorOr(values.m_output, Q(values.m_output.GetText()));
        case kColumnExpectedValue:
            return errorOr(values.m_expected, Q(values.m_expected.GetText()));
        case kColumnInputValue:
            return errorOr(values.m_input, Q(values.m_input.GetText()));
        case kColumnResult:
            return Q(LoadString(kIdsResultToolTip));
        default:
            return {};
    }
}

QVariant CConnectionTestListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return CellText(index.row(), index.column());
        case Qt::BackgroundRole:
            return CellColor(index.row(), index.column());
        case Qt::ToolTipRole: {
            const QString tip = CellToolTip(index.row(), index.column());
            // An empty tip is reported as no data for the role, not as an empty string.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        default:
            return {};
    }
}

QVariant CConnectionTestListModel::headerData(int section, Qt::Orientation orientation,
                                              int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns)
        return {};
    // Column 0 answers with an empty title, which the view also measures when it works out the
    // column's least width.
    return kHeaders[section] ? Q(LoadString(kHeaders[section])) : QString();
}
