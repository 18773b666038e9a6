#pragma once

#include <QAbstractTableModel>

#include "pin_status/gui/port_list_rows.h"

// The pin status list as a Qt table: the rows' cells, check marks (column 0, toggled by the
// view's clicks, not by the item), colours of changed and bypassed rows, group tooltips.
// Editing the direction and output cells commits through the rows.
class CPortListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static const QColor kChangedColor;
    static const QColor kBypassedColor;

    CPortListModel(CPortListRows& rows, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Commits an editor's text (Qt::EditRole) into the cell.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The rows are built again from the list.
    void Rebuild();
    // Every cell may have changed (partners and groups follow an edit).
    void CellsChanged();

private:
    CPortListRows& m_rows;
};
