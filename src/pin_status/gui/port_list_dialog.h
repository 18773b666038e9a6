#pragma once

#include <QAbstractItemModel>
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "model/port.h"
#include "model/signal.h"

class CPortList;
class QTreeView;

// The check tree of the port picker: the root "Port Group" with the offered groups, the root
// "Board" with a node per device (in the order its first port appears) and its ports. Checking
// an item checks everything below and above it; clearing clears below and every item above
// that has nothing checked left. With linking, the ports of one device on one control cell
// are checked and cleared together.
class CPortPickTree : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Node {
        enum Kind { GroupsRoot, Group, PortsRoot, Device, Port } kind = Port;
        QString text;
        bool checked = false;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        std::shared_ptr<CSignal> group;
        std::shared_ptr<CPort> port;
        int deviceIndex = -1;
    };

    CPortPickTree(const CPortList& source, const SignalPtrList& groups, bool link, QObject* parent);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A click on a check box: the item's new state and what follows from it.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The checked ports (board first, then, in add mode, the checked groups' members with
    // their control-cell partners) and the checked groups, in tree order.
    void Collect(bool addMode, PortPtrList& ports, SignalPtrList& groups) const;

    const Node& GroupsRoot() const { return *m_roots[0]; }
    const Node& PortsRoot() const { return *m_roots[1]; }
    QModelIndex IndexOf(const Node& node) const;

private:
    Node* NodeOf(const QModelIndex& index) const;
    void SetCheck(Node& node, bool checked);
    void SetChildren(Node& node, bool checked);
    void CheckControlCellSiblings(Node& node, bool checked);
    static bool HasCheckedChild(const Node& node);
    void Changed(Node& node);

    const CPortList& m_source;
    bool m_link;
    std::vector<std::unique_ptr<Node>> m_roots;
};

// The port picker ("Add Port", or with a title "Delete Ports"): returns the checked ports as a
// list named "SelectedPorts" and the checked groups.
class CPortListDialog : public QDialog {
    Q_OBJECT
public:
    // Object names after the control ids.
    static constexpr const char* kTreeName = "1001";

    CPortListDialog(const std::string& title, bool link, QWidget* parent = nullptr);
    ~CPortListDialog() override;

    void SetPortSource(const std::shared_ptr<CPortList>& source);
    // The groups among the signals are offered.
    void SetGroups(const SignalPtrList& signals);
    // Builds the tree; called by exec, or by tests before they click.
    void BuildTree();

    // Delete mode: the title holds the text of "Delete" (2127).
    bool IsDeleteMode() const;
    const std::shared_ptr<CPortList>& GetSelectedPorts() const { return m_selected; }
    const SignalPtrList& GetSelectedGroups() const { return m_checkedGroups; }

    QTreeView& Tree() const { return *m_tree; }
    CPortPickTree* TreeModel() const { return m_model; }

    int exec() override;
    void accept() override;

private:
    std::string m_title;
    bool m_link;
    std::shared_ptr<CPortList> m_source;
    SignalPtrList m_groups;
    std::shared_ptr<CPortList> m_selected;
    SignalPtrList m_checkedGroups;
    QTreeView* m_tree;
    CPortPickTree* m_model = nullptr;
};
