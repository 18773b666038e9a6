#pragma once

#include <QWidget>

#include <functional>

#include "pin_status/gui/port_list_rows.h"
#include "pin_status/port_list_view.h"

class CPortListDoc;
class CPortListEditors;
class CPortListModel;
class CPortListWindowHost;
class QTableView;

// The view of the pin status list window: the list as a table with its in-place editors,
// colours and tooltips; it accepts ports and groups dragged from the project tree.
class CPortListView : public QWidget, public IPortListView {
    Q_OBJECT
public:
    // The mime type of a drag from the project tree (the items travel in the drag lists).
    static constexpr const char* kDragMimeType = "application/x-kelmora-project-items";

    CPortListView(CPortListDoc& doc, CPortListWindowHost& host, QWidget* parent);
    ~CPortListView() override;

    // IPortListView.
    void OnUpdate(int hint, const CPortList* list) override;
    void ApplyEditsToPorts() override;
    int GetSelectedRow() const override { return m_selected; }
    void SelectRow(int row) override;
    void ShowLastRow() override;
    void DetachAllRows() override;
    void DetachGroupRows(const SignalPtrList& groups) override;
    void DetachPortRows(const PortPtrList& ports) override;

    // A click on a cell, as the user makes it.
    void OnClickList(int row, int column);
    // Adds the dragged ports (with their control-cell partners), then the dragged groups.
    void OnDrop();

    QTableView& Table() const { return *m_table; }
    CPortListModel& Model() const { return *m_model; }
    CPortListRows& Rows() { return m_rows; }
    // Asked for the context menu at a position of the table (the frame shows it).
    std::function<void(const QPoint& global)> onContextMenu;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CPortListDoc& m_doc;
    CPortListWindowHost& m_host;
    CPortListRows m_rows;
    CPortListModel* m_model;
    CPortListEditors* m_editors;
    QTableView* m_table;
    int m_selected = -1;
};
