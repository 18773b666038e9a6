/*
 * Shapes how the project tree reacts to clicks and drags. A click passes through selectionCommand,
 * which picks the selection rule from the kind of node hit; selectionChanged then removes nodes
 * that may not share a selection, and startDrag asks the installed handler before a drag begins.
 * The view's model has to be a CProjectTreeModel, because TreeModel casts it without a check.
 */
#include "app/project_tree.h"

#include <QDrag>
#include <QMimeData>

#include <algorithm>

#include "app/project_tree_model.h"

CProjectTree::CProjectTree(QWidget* parent) : QTreeView(parent) {
    setObjectName("projectTree");
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    // CProjectView toggles expansion itself in its double-click slot; with Qt's toggle on as well,
    // one double click would undo itself.
    setExpandsOnDoubleClick(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

CProjectTreeModel* CProjectTree::TreeModel() const {
    return static_cast<CProjectTreeModel*>(model());
}

std::vector<CTreeNode*> CProjectTree::SelectedNodes() const {
    QModelIndexList rows =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList{};
    // Qt promises no display order for selected indexes, so they are sorted by the top of their
    // rows; rows scrolled off above have negative tops and still come first.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return visualRect(a).top() < visualRect(b).top();
    });
    std::vector<CTreeNode*> nodes;
    for (const QModelIndex& index : rows)
        if (CTreeNode* node = TreeModel()->NodeAt(index))
            nodes.push_back(node);
    return nodes;
}

QItemSelectionModel::SelectionFlags CProjectTree::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    // Ctrl and Shift have no effect on a node outside the multi-selectable kinds. Empty space has
    // no node and keeps Qt's rule.
    const CTreeNode* node = TreeModel() ? TreeModel()->NodeAt(index) : nullptr;
    if (node && !CProjectTreeModel::IsMultiSelectable(*node))
        return QItemSelectionModel::ClearAndSelect;
    return QTreeView::selectionCommand(index, event);
}

void CProjectTree::selectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    if (m_pruning || !selectionModel())
        return;
    // With several items selected, only devices, ports and groups may stay (a Shift range
    // over the board node leaves it out).
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    if (rows.size() < 2)
        return;
    // Each Deselect below calls selectionChanged again while the loop runs; the flag makes those
    // nested calls return early.
    m_pruning = true;
    for (const QModelIndex& index : rows) {
        const CTreeNode* node = TreeModel()->NodeAt(index);
        if (node && !CProjectTreeModel::IsMultiSelectable(*node))
            selectionModel()->select(index, QItemSelectionModel::Deselect);
    }
    m_pruning = false;
}

void CProjectTree::startDrag(Qt::DropActions supported) {
    const QModelIndex current = currentIndex();
    const CTreeNode* node = TreeModel()->NodeAt(current);
    if (!node || !CProjectTreeModel::IsMultiSelectable(*node))
        return;
    if (!m_drag || !m_drag())
        return;
    // The dragged ports and groups travel in the application's drag lists; the payload only
    // names the source so that the other windows accept the drop.
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData("application/x-kelmora-project-items", QByteArray());
    drag->setMimeData(data);
    drag->exec(supported & Qt::CopyAction ? Qt::CopyAction : supported);
}
