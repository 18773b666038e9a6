/*
 * Presents a tree of CTreeNode objects to Qt's view classes. Reset takes ownership of a finished
 * tree, and each model index carries the raw pointer of its node, so NodeAt and IndexOf convert
 * between the two without a lookup table. The project node is the single top-level row, and there
 * is one column. Node pointers and indexes from before a Reset must not be used after it, because
 * the old nodes are destroyed.
 */
#include "app/project_tree_model.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QStyle>

#include <algorithm>

// Scans the parent's children for this node, so the cost grows with the number of siblings; the
// root counts as row 0.
int CTreeNode::Row() const {
    if (!parent)
        return 0;
    const auto& siblings = parent->children;
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [this](const auto& child) { return child.get() == this; });
    return static_cast<int>(it - siblings.begin());
}

// Appends a child that this node owns and returns a plain pointer to it. The pointer stays good as
// more children are added, since a growing vector moves the unique_ptrs and not the nodes.
CTreeNode* CTreeNode::Add(TreeNodeKind k, QString text, std::shared_ptr<void> held,
                          const void* at) {
    auto node = std::make_unique<CTreeNode>();
    node->kind = k;
    node->label = std::move(text);
    node->object = std::move(held);
    node->address = at;
    node->parent = this;
    children.push_back(std::move(node));
    return children.back().get();
}

TreeImage ImageOf(TreeNodeKind kind) {
    switch (kind) {
        case TreeNodeKind::Project:
            return TreeImage::Project;
        case TreeNodeKind::Probe:
            return TreeImage::Probe;
        case TreeNodeKind::WavePattern:
            return TreeImage::WavePattern;
        case TreeNodeKind::PinStatusList:
        case TreeNodeKind::ConnectionTest:
            return TreeImage::List;
        case TreeNodeKind::Script:
            return TreeImage::Script;
        case TreeNodeKind::PortGroup:
            return TreeImage::PortGroup;
        case TreeNodeKind::Device:
            return TreeImage::Device;
        case TreeNodeKind::Port:
            return TreeImage::Port;
        // The folder kinds and the board share the folder picture; a new kind gets it too until it
        // has a case here.
        default:
            return TreeImage::Folder;
    }
}

namespace {

QIcon IconOf(TreeImage image) {
    QStyle* style = QApplication::style();
    switch (image) {
        case TreeImage::Project:
            return style->standardIcon(QStyle::SP_DirHomeIcon);
        case TreeImage::Probe:
            return style->standardIcon(QStyle::SP_DriveNetIcon);
        case TreeImage::Folder:
            return style->standardIcon(QStyle::SP_DirIcon);
        case TreeImage::WavePattern:
            return style->standardIcon(QStyle::SP_MediaSeekForward);
        case TreeImage::List:
            return style->standardIcon(QStyle::SP_FileDialogDetailedView);
        case TreeImage::Device:
            return style->standardIcon(QStyle::SP_ComputerIcon);
        case TreeImage::Port:
            return style->standardIcon(QStyle::SP_ArrowRight);
        case TreeImage::PortGroup:
            return style->standardIcon(QStyle::SP_FileDialogListView);
        case TreeImage::Script:
            return style->standardIcon(QStyle::SP_FileIcon);
    }
    return {};
}

}  // namespace

CProjectTreeModel::CProjectTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

CProjectTreeModel::~CProjectTreeModel() = default;

void CProjectTreeModel::Reset(std::unique_ptr<CTreeNode> root) {
    beginResetModel();
    // The old nodes are destroyed here, between the two reset calls that make attached views drop
    // their indexes.
    m_root = std::move(root);
    endResetModel();
}

void CProjectTreeModel::SetLabel(CTreeNode* node, const QString& label) {
    // An equal label sends no signal, so repeated calls cause no repaint.
    if (!node || node->label == label)
        return;
    node->label = label;
    const QModelIndex at = IndexOf(node);
    Q_EMIT dataChanged(at, at);
}

CTreeNode* CProjectTreeModel::NodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<CTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex CProjectTreeModel::IndexOf(const CTreeNode* node) const {
    if (!node)
        return {};
    return createIndex(node->Row(), 0, const_cast<CTreeNode*>(node));
}

CTreeNode* CProjectTreeModel::Find(TreeNodeKind kind) const {
    std::vector<CTreeNode*> stack;
    if (m_root)
        stack.push_back(m_root.get());
    while (!stack.empty()) {
        CTreeNode* node = stack.back();
        stack.pop_back();
        if (node->kind == kind)
            return node;
        // Children are pushed in reverse so that the first is popped first: for A, B, C the pushes
        // are C, B, A, and A with its whole subtree is searched before B.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

QModelIndex CProjectTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    // An invalid parent stands for the invisible level above the root, which has row 0 when a tree
    // is set and no rows otherwise.
    if (!parent.isValid()) {
        if (!m_root || row != 0)
            return {};
        return createIndex(0, 0, m_root.get());
    }
    CTreeNode* node = NodeAt(parent);
    if (row >= static_cast<int>(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[row].get());
}

QModelIndex CProjectTreeModel::parent(const QModelIndex& child) const {
    CTreeNode* node = NodeAt(child);
    // The root gives an invalid index, which matches index() and rowCount() treating it as top
    // level; the three must agree or views misread the tree.
    if (!node || !node->parent)
        return {};
    return IndexOf(node->parent);
}

int CProjectTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return m_root ? 1 : 0;
    return static_cast<int>(NodeAt(parent)->children.size());
}

int CProjectTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CProjectTreeModel::data(const QModelIndex& index, int role) const {
    const CTreeNode* node = NodeAt(index);
    if (!node)
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return node->label;
        case Qt::DecorationRole:
            return IconOf(ImageOf(node->kind));
        case Qt::FontRole:
            if (node->kind == TreeNodeKind::Project) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        default:
            return {};
    }
}

bool CProjectTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    CTreeNode* node = NodeAt(index);
    if (!node || role != Qt::EditRole || !IsEditable(*node))
        return false;
    const QString text = value.toString();
    // The label and the view are updated before the handler runs, so the handler finds the node
    // with its new text.
    node->label = text;
    Q_EMIT dataChanged(index, index);
    if (m_rename)
        m_rename(*node, text);
    return true;
}

Qt::ItemFlags CProjectTreeModel::flags(const QModelIndex& index) const {
    const CTreeNode* node = NodeAt(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (IsEditable(*node))
        f |= Qt::ItemIsEditable;
    // CProjectTree::startDrag applies the same test to the current item, so both follow a change
    // to IsMultiSelectable.
    if (IsMultiSelectable(*node))
        f |= Qt::ItemIsDragEnabled;
    return f;
}

bool CProjectTreeModel::IsEditable(const CTreeNode& node) {
    return node.kind == TreeNodeKind::WavePattern || node.kind == TreeNodeKind::PinStatusList ||
           node.kind == TreeNodeKind::ConnectionTest;
}

bool CProjectTreeModel::IsMultiSelectable(const CTreeNode& node) {
    return node.kind == TreeNodeKind::Device || node.kind == TreeNodeKind::Port ||
           node.kind == TreeNodeKind::PortGroup;
}
