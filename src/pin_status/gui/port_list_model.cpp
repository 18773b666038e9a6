/*
 * Presents the rows object to Qt views and passes edits back to it. No cell is stored here: data
 * reads the rows on demand and setData hands the text to the matching commit method. Whoever
 * changes the rows behind the model must therefore call CellsChanged, or Rebuild when the set of
 * rows changes, or the views keep showing the old state.
 */
#include "pin_status/gui/port_list_model.h"

#include <QColor>

#include "app/qt_text.h"
#include "model/string_ids.h"

namespace {

// One string id per column, in column order; 0 marks the check column, which has no title.
constexpr int kColumnTitles[kColumnCount] = {0,    2128,       2129,      2130,
                                             2131, kIdsOutput, kIdsInput, 2132};

}  // namespace

const QColor CPortListModel::kChangedColor{255, 200, 220};
const QColor CPortListModel::kBypassedColor{230, 230, 230};

CPortListModel::CPortListModel(CPortListRows& rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(rows) {}

// A valid parent means a child level, which a flat table does not have.
int CPortListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.Count();
}

int CPortListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CPortListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.Count())
        return {};
    const CPortListRows::Row& row = m_rows.At(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return index.column() == kColumnCheck ? QVariant()
                                                  : QVariant(ToQ(row.cells[index.column()]));
        case Qt::CheckStateRole:
            if (index.column() != kColumnCheck || row.check == kCheckNone)
                return {};
            return row.check == kCheckOn ? Qt::Checked : Qt::Unchecked;
        // The order of the tests differs on purpose of display: on a group row a change hides the
        // bypass colour, on a pin row the bypass colour hides a change.
        case Qt::BackgroundRole: {
            const bool changed = m_rows.IsChanged(index.row());
            const bool bypassed = m_rows.IsBypassed(index.row());
            if (row.group)
                return changed ? kChangedColor : bypassed ? kBypassedColor : QVariant();
            return bypassed ? kBypassedColor : changed ? kChangedColor : QVariant();
        }
        case Qt::ToolTipRole: {
            const std::string tip = m_rows.Tooltip(index.row(), index.column());
            return tip.empty() ? QVariant() : QVariant(ToQ(tip));
        }
        default:
            return {};
    }
}

QVariant CPortListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumnCount || kColumnTitles[section] == 0)
        return {};
    return Text(kColumnTitles[section]);
}

Qt::ItemFlags CPortListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == kColumnDirection && m_rows.CanEditDirection(index.row()))
        flags |= Qt::ItemIsEditable;
    if (index.column() == kColumnOutput && m_rows.CanEditOutput(index.row()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

// The output column takes two paths: a group's text is spread over its members, a pin's text goes
// into its own cell.
bool CPortListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const std::string text = FromQ(value.toString());
    bool done = false;
    if (index.column() == kColumnDirection)
        done = m_rows.CommitDirection(index.row(), text);
    else if (index.column() == kColumnOutput)
        done = m_rows.At(index.row()).group ? m_rows.CommitGroupValue(index.row(), text)
                                            : m_rows.CommitOutputValue(index.row(), text);
    // One commit can alter partner and group rows as well, so the whole table is announced.
    if (done)
        CellsChanged();
    return done;
}

// The rows may only change between these two calls, since views drop their indexes on a reset.
void CPortListModel::Rebuild() {
    beginResetModel();
    m_rows.Rebuild();
    endResetModel();
}

void CPortListModel::CellsChanged() {
    // An empty table has no last row to form an index from.
    if (m_rows.Count() > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_rows.Count() - 1, kColumnCount - 1));
}
