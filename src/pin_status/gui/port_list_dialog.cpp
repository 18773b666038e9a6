/*
 * Offers groups and ports as a check tree and hands back what was ticked. The setters supply the
 * data, exec builds the model once through BuildTree, clicks arrive in setData, and accept reads
 * the checks back with Collect. The model owns its nodes through two roots, and its indexes carry
 * raw Node pointers; these stay valid because nodes live on the heap and none is added or removed
 * after construction. setData keeps every ancestor of a checked item checked, and Collect relies
 * on that to skip whole branches.
 */
#include "pin_status/gui/port_list_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "base/string_table.h"
#include "model/device.h"
#include "pin_status/pin_status_ids.h"
#include "pin_status/port_list.h"

namespace {

constexpr int kIdsPortGroup = 2125;
constexpr int kIdsBoard = 2126;
constexpr int kIdsDelete = 2127;
constexpr int kIdsAddPortCaption = 1200401;

// The tree's images: one for both roots, one each for groups, devices and ports.
QIcon ImageOf(CPortPickTree::Node::Kind kind) {
    QStyle* style = QApplication::style();
    switch (kind) {
        case CPortPickTree::Node::GroupsRoot:
        case CPortPickTree::Node::PortsRoot:
            return style->standardIcon(QStyle::SP_DirIcon);
        case CPortPickTree::Node::Group:
            return style->standardIcon(QStyle::SP_FileDialogListView);
        case CPortPickTree::Node::Device:
            return style->standardIcon(QStyle::SP_ComputerIcon);
        case CPortPickTree::Node::Port:
            return style->standardIcon(QStyle::SP_FileIcon);
    }
    return {};
}

std::unique_ptr<CPortPickTree::Node> NewNode(CPortPickTree::Node::Kind kind, const QString& text) {
    auto node = std::make_unique<CPortPickTree::Node>();
    node->kind = kind;
    node->text = text;
    return node;
}

}  // namespace

CPortPickTree::CPortPickTree(const CPortList& source, const SignalPtrList& groups, bool link,
                             QObject* parent)
    : QAbstractItemModel(parent), m_source(source), m_link(link) {
    auto groupsRoot = NewNode(Node::GroupsRoot, Text(kIdsPortGroup));
    for (const auto& signal : groups) {
        auto node = NewNode(Node::Group, ToQ(signal->GetName()));
        node->parent = groupsRoot.get();
        node->group = signal;
        groupsRoot->children.push_back(std::move(node));
    }
    auto portsRoot = NewNode(Node::PortsRoot, Text(kIdsBoard));
    for (const auto& port : source.GetPorts()) {
        // Ports of one device need not be adjacent in the source, so the device nodes made so far
        // are searched for each port.
        Node* device = nullptr;
        for (const auto& child : portsRoot->children)
            if (child->deviceIndex == port->GetDeviceIndex())
                device = child.get();
        if (!device) {
            // A port whose device cannot be had still gets a node; its label then ends in empty
            // brackets, such as "U1:()" for the reference name U1.
            const auto owner = port->LockDevice();
            const std::string text = port->GetDeviceReferenceName() + ":(" +
                                     (owner ? owner->GetName() : std::string()) + ")";
            auto node = NewNode(Node::Device, ToQ(text));
            node->parent = portsRoot.get();
            node->deviceIndex = port->GetDeviceIndex();
            // The pointer is taken before the node is moved into the list; the move transfers
            // ownership but leaves the node at its address.
            device = node.get();
            portsRoot->children.push_back(std::move(node));
        }
        auto node = NewNode(Node::Port, ToQ(port->GetDescription()));
        node->parent = device;
        node->port = port;
        device->children.push_back(std::move(node));
    }
    // The order is fixed: GroupsRoot() reads position 0 and PortsRoot() position 1.
    m_roots.push_back(std::move(groupsRoot));
    m_roots.push_back(std::move(portsRoot));
}

// Null stands for the invisible top level, whose children are m_roots; index and rowCount depend
// on this.
CPortPickTree::Node* CPortPickTree::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex CPortPickTree::IndexOf(const Node& node) const {
    // Nodes do not store their row, so it is found by searching the parent's children, or the
    // roots for a node without a parent.
    const auto& siblings = node.parent ? node.parent->children : m_roots;
    for (std::size_t row = 0; row < siblings.size(); ++row)
        if (siblings[row].get() == &node)
            return createIndex(static_cast<int>(row), 0, const_cast<Node*>(&node));
    return {};
}

QModelIndex CPortPickTree::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = NodeOf(parent);
    const auto& children = p ? p->children : m_roots;
    // The range test must come before the vector access below; an invalid index is the model's
    // answer to a bad position.
    if (column != 0 || row < 0 || row >= static_cast<int>(children.size()))
        return {};
    return createIndex(row, 0, children[static_cast<std::size_t>(row)].get());
}

QModelIndex CPortPickTree::parent(const QModelIndex& child) const {
    const Node* node = NodeOf(child);
    return node && node->parent ? IndexOf(*node->parent) : QModelIndex();
}

int CPortPickTree::rowCount(const QModelIndex& parent) const {
    const Node* p = NodeOf(parent);
    return static_cast<int>(p ? p->children.size() : m_roots.size());
}

int CPortPickTree::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CPortPickTree::data(const QModelIndex& index, int role) const {
    const Node* node = NodeOf(index);
    if (!node)
        return {};
    if (role == Qt::DisplayRole)
        return node->text;
    if (role == Qt::CheckStateRole)
        return node->checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DecorationRole)
        return ImageOf(node->kind);
    return {};
}

Qt::ItemFlags CPortPickTree::flags(const QModelIndex& index) const {
    // Without this flag the view would draw the check box but ignore clicks on it.
    return QAbstractItemModel::flags(index) | Qt::ItemIsUserCheckable;
}

void CPortPickTree::Changed(Node& node) {
    const QModelIndex index = IndexOf(node);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
}

void CPortPickTree::SetCheck(Node& node, bool checked) {
    // Unchanged nodes send no dataChanged, so a click repaints only what it altered.
    if (node.checked == checked)
        return;
    node.checked = checked;
    Changed(node);
}

void CPortPickTree::SetChildren(Node& node, bool checked) {
    for (const auto& child : node.children) {
        SetCheck(*child, checked);
        // The descent goes on even if the child's own state was already right: a device can be
        // checked while only some of its ports are.
        SetChildren(*child, checked);
    }
}

void CPortPickTree::CheckControlCellSiblings(Node& node, bool checked) {
    // Devices and roots need no linking, since SetChildren has already given all their ports the
    // same state.
    if (node.kind != Node::Port || !node.port->HasControlCell())
        return;
    // Siblings share a device node, so equal control cell numbers on different devices are never
    // linked.
    for (const auto& sibling : node.parent->children)
        if (sibling.get() != &node && sibling->port->HasControlCell() &&
            sibling->port->GetControlCell() == node.port->GetControlCell())
            SetCheck(*sibling, checked);
}

bool CPortPickTree::HasCheckedChild(const Node& node) {
    for (const auto& child : node.children)
        if (child->checked || HasCheckedChild(*child))
            return true;
    return false;
}

bool CPortPickTree::setData(const QModelIndex& index, const QVariant& value, int role) {
    Node* node = NodeOf(index);
    if (!node || role != Qt::CheckStateRole)
        return false;
    // A partly checked value counts as cleared.
    const bool checked = value.toInt() == Qt::Checked;
    SetCheck(*node, checked);
    SetChildren(*node, checked);
    const bool underGroups = node->kind == Node::GroupsRoot || node->kind == Node::Group;
    // Linked ports must change before the walk up the tree. If A and B share a cell and are the
    // only checked ports, clearing A clears B here, and the device is then found to have nothing
    // checked and is cleared too.
    if (m_link && !underGroups)
        CheckControlCellSiblings(*node, checked);
    for (Node* up = node->parent; up; up = up->parent) {
        if (checked) {
            SetCheck(*up, true);
        } else {
            // Once an ancestor still has something checked below it, so do all those above it, and
            // the walk can stop.
            if (HasCheckedChild(*up))
                break;
            SetCheck(*up, false);
        }
    }
    return true;
}

void CPortPickTree::Collect(bool addMode, PortPtrList& ports, SignalPtrList& groups) const {
    for (const auto& device : PortsRoot().children) {
        // A checked port implies a checked device, so no port is lost by skipping this branch.
        if (!device->checked)
            continue;
        for (const auto& port : device->children)
            if (port->checked)
                ports.push_back(port->port);
    }
    for (const auto& node : GroupsRoot().children) {
        if (!node->checked)
            continue;
        groups.push_back(node->group);
        const auto* group = dynamic_cast<const CGroup*>(node->group.get());
        // In delete mode a checked group is returned as a group only, and its member ports are not
        // added.
        if (!addMode || !group)
            continue;
        for (const CPin& member : group->GetPins()) {
            // Members are looked up in the offered source list, and those it does not hold are
            // left out.
            const auto port = m_source.GetPortByIndex(member.GetPortIndex());
            if (!port)
                continue;
            // The member comes first, then its partners in source order, whatever m_link says.
            // Nothing is filtered here: a port that is checked under its device and also belongs
            // to a checked group is appended twice.
            PortPtrList forMember{port};
            if (port->HasControlCell())
                for (const auto& other : m_source.GetPorts())
                    if (other != port && other->HasControlCell() &&
                        other->GetControlCell() == port->GetControlCell() &&
                        other->HasSameDevice(*port))
                        forMember.push_back(other);
            ports.insert(ports.end(), forMember.begin(), forMember.end());
        }
    }
}

CPortListDialog::CPortListDialog(const std::string& title, bool link, QWidget* parent)
    : QDialog(parent), m_title(title), m_link(link), m_tree(new QTreeView(this)) {
    setObjectName("324");
    setWindowTitle(title.empty() ? Text(kIdsAddPortCaption) : ToQ(title));
    m_tree->setObjectName(kTreeName);
    m_tree->setHeaderHidden(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    resize(360, 420);
}

CPortListDialog::~CPortListDialog() = default;

void CPortListDialog::SetPortSource(const std::shared_ptr<CPortList>& source) {
    // Call this before BuildTree. The tree refers to the list by reference, this pointer keeps the
    // list alive, and a later source does not rebuild the tree.
    m_source = source;
}

void CPortListDialog::SetGroups(const SignalPtrList& signals) {
    // Groups are added to those of earlier calls. Null signals are dropped here because the tree's
    // constructor dereferences each one.
    for (const auto& signal : signals)
        if (signal && signal->IsGroup())
            m_groups.push_back(signal);
}

void CPortListDialog::BuildTree() {
    // A second call keeps the existing model with its checks. Without a source there is no model,
    // and GetSelectedPorts() stays null.
    if (m_model || !m_source)
        return;
    m_model = new CPortPickTree(*m_source, m_groups, m_link, this);
    m_tree->setModel(m_model);
    m_tree->expand(m_model->IndexOf(m_model->GroupsRoot()));
    m_tree->expand(m_model->IndexOf(m_model->PortsRoot()));
    m_selected = std::make_shared<CPortList>("SelectedPorts");
}

bool CPortListDialog::IsDeleteMode() const {
    // The search is case-sensitive and uses the string table's text, so a caller's title must
    // contain that very string to select delete mode.
    return m_title.find(LoadString(kIdsDelete)) != std::string::npos;
}

int CPortListDialog::exec() {
    BuildTree();
    return QDialog::exec();
}

void CPortListDialog::accept() {
    // BuildTree creates the model and m_selected together, so testing the model covers both.
    if (m_model) {
        PortPtrList ports;
        // Collect appends to its lists, so groups from an earlier acceptance must be removed
        // first.
        m_checkedGroups.clear();
        m_model->Collect(!IsDeleteMode(), ports, m_checkedGroups);
        m_selected->AddPorts(ports);
    }
    // This ends exec and announces the acceptance, so the results have to be in place before it.
    QDialog::accept();
}
