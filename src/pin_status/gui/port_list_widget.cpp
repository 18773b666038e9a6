/*
 * Puts the rows of a pin status list into a table and turns clicks and drops into edits of the
 * rows or additions to the document. A click in the check column toggles at once, while the
 * direction and output columns open an editor if the rows allow it. The document calls back
 * through OnUpdate, which first saves pending edits unless only values changed, then rebuilds the
 * model and restores the selection. The model, the editors and the view all work on the same rows
 * object.
 */
#include "pin_status/gui/port_list_widget.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>
#include <QVBoxLayout>

#include "pin_status/gui/port_list_editors.h"
#include "pin_status/gui/port_list_model.h"
#include "pin_status/gui/port_list_window_host.h"
#include "pin_status/port_list_doc.h"

namespace {

// Smallest widths in pixels, in the order of PortListColumn. A new column needs its entry here, or
// its width starts from zero.
constexpr int kColumnWidths[kColumnCount] = {20, 45, 200, 50, 50, 50, 50, 50};

}  // namespace

CPortListView::CPortListView(CPortListDoc& doc, CPortListWindowHost& host, QWidget* parent)
    : QWidget(parent),
      m_doc(doc),
      m_host(host),
      m_rows(doc),
      m_model(new CPortListModel(m_rows, this)),
      m_editors(new CPortListEditors(m_rows, this)),
      m_table(new QTableView(this)) {
    m_table->setObjectName("1");
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_editors);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table opens no editor by itself; OnClickList calls edit() once the rows permit it.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(false);
    for (int column = 0; column < kColumnCount; ++column) {
        // The titles of the language in use fit.
        const QString title =
            m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // A title 40 pixels wide needs 56, so a column of 50 grows to 56, while the name column
        // stays at 200.
        const int needed = m_table->fontMetrics().horizontalAdvance(title) + 16;
        m_table->setColumnWidth(column, std::max(kColumnWidths[column], needed));
    }
    m_table->viewport()->setAcceptDrops(true);
    // Drag and drop events reach the viewport, not the table itself, so eventFilter has to listen
    // there.
    m_table->viewport()->installEventFilter(this);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selected row is Qt's current row: clicks and the keyboard move it alike.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Without a current cell the old row number stays.
                if (current.isValid())
                    m_selected = current.row();
            });
    connect(m_table, &QTableView::clicked, this,
            [this](const QModelIndex& index) { OnClickList(index.row(), index.column()); });
    connect(m_table, &QTableView::customContextMenuRequested, this, [this](const QPoint& point) {
        // The point is in viewport coordinates, as indexAt expects. A click below the last row
        // leaves the selection alone.
        const QModelIndex index = m_table->indexAt(point);
        if (index.isValid())
            SelectRow(index.row());
        if (onContextMenu)
            onContextMenu(m_table->viewport()->mapToGlobal(point));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    // Comes last because the document may call the view once it is registered, and those calls use
    // the table and the model.
    m_doc.AddView(this);
}

CPortListView::~CPortListView() {
    m_doc.RemoveView(this);
}

void CPortListView::OnUpdate(int hint, const CPortList*) {
    // After a run the ports hold the new values; before any other rebuild the cells' edits go
    // into the ports so that the new rows show them.
    if (hint != kPortListHintValues)
        m_rows.ApplyEditsToPorts();
    // Read before the rebuild, during which currentRowChanged may overwrite m_selected.
    const int selected = m_selected;
    m_model->Rebuild();
    // With row 5 selected and 4 rows left, row 3 becomes the selection; an empty list gives -1 and
    // nothing is selected.
    m_selected = std::min(selected, m_rows.Count() - 1);
    if (m_selected >= 0) {
        m_table->selectRow(m_selected);
        m_table->setCurrentIndex(m_model->index(m_selected, 0));
    }
}

void CPortListView::ApplyEditsToPorts() {
    m_rows.ApplyEditsToPorts();
}

void CPortListView::SelectRow(int row) {
    m_selected = row;
    if (row < 0 || row >= m_rows.Count()) {
        m_table->clearSelection();
        return;
    }
    m_table->selectRow(row);
    // The current cell has to move along with the highlight, or the arrow keys would continue from
    // the old row.
    m_table->setCurrentIndex(m_model->index(row, 0));
    m_table->scrollTo(m_model->index(row, 0));
}

void CPortListView::ShowLastRow() {
    m_table->scrollToBottom();
}

void CPortListView::DetachAllRows() {
    m_rows.DetachAllRows();
}

void CPortListView::DetachGroupRows(const SignalPtrList& groups) {
    m_rows.DetachGroupRows(groups);
}

void CPortListView::DetachPortRows(const PortPtrList& ports) {
    m_rows.DetachPortRows(ports);
}

void CPortListView::OnClickList(int row, int column) {
    if (row < 0 || row >= m_rows.Count())
        return;
    m_selected = row;
    const QModelIndex index = m_model->index(row, column);
    switch (column) {
        case kColumnCheck:
            if (m_rows.At(row).group)
                m_rows.ToggleGroupCheck(row);
            else
                m_rows.TogglePinCheck(row);
            // Toggling one row can also change its partners and the groups, so more than the
            // clicked cell needs a refresh.
            m_model->CellsChanged();
            break;
        case kColumnDirection:
            if (m_rows.CanEditDirection(row))
                m_table->edit(index);
            break;
        case kColumnOutput:
            if (m_rows.CanEditOutput(row))
                m_table->edit(index);
            break;
        default:
            break;
    }
}

void CPortListView::OnDrop() {
    PortPtrList ports;
    for (const auto& port : m_host.GetDragPorts()) {
        if (!port)
            continue;
        // An earlier port may already have brought this one in: if A and B share a control cell, A
        // adds both and B is skipped here.
        if (std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
        m_host.CollectPortsSharingControlCell(port, ports);
    }
    m_doc.AddPorts(ports);
    for (const auto& signal : m_host.GetDragGroups())
        if (const auto* group = dynamic_cast<const CGroup*>(signal.get()))
            m_doc.AddGroup(group->GetName(), m_host.GetPortsOfGroup(*group), group->GetFormat());
}

bool CPortListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_table->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Enter and move events derive from QDropEvent, so one cast serves both.
            auto* drag = static_cast<QDropEvent*>(event);
            if (!drag->mimeData()->hasFormat(kDragMimeType))
                return false;
            // Copy tells the source of the drag that its items stay where they are. accept() keeps
            // this action, whereas acceptProposedAction() would replace it.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasFormat(kDragMimeType))
                return false;
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The mime data only identifies the drag; the items come from the host's drag lists.
            OnDrop();
            return true;
        }
        default:
            // False hands the event on to the viewport, so painting and mouse input work as usual.
            return false;
    }
}
