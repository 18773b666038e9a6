#pragma once

#include <QTreeView>

#include <functional>
#include <vector>

class CProjectTreeModel;
struct CTreeNode;

// The project tree control. Devices, ports and port groups can be selected together (Ctrl
// and Shift clicks) for dragging; a click on any other node selects that node alone, and a
// range never takes in the board node. The caret (current item) is the selected item of the
// view's operations.
class CProjectTree : public QTreeView {
    Q_OBJECT
public:
    explicit CProjectTree(QWidget* parent = nullptr);

    CProjectTreeModel* TreeModel() const;
    // The selected nodes in display order.
    std::vector<CTreeNode*> SelectedNodes() const;
    // Called when a drag of selected devices, ports or groups starts; false: nothing to drag.
    void SetDragHandler(std::function<bool()> handler) { m_drag = std::move(handler); }

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void startDrag(Qt::DropActions supported) override;

private:
    std::function<bool()> m_drag;
    bool m_pruning = false;
};
