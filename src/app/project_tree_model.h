#pragma once

#include <QAbstractItemModel>

#include <functional>
#include <memory>
#include <vector>

class CProject;

// What a node of the project tree shows.
enum class TreeNodeKind {
    Project,
    Probe,
    WaveformFolder,
    PinStatusListFolder,
    ConnectionTestFolder,
    ScriptFolder,
    PortGroupFolder,
    Board,
    WavePattern,
    PinStatusList,
    ConnectionTest,
    Script,
    PortGroup,
    Device,
    Port,
};

// The images of the nine node pictures, in the order of the image list.
enum class TreeImage { Project, Probe, Folder, WavePattern, List, Device, Port, PortGroup, Script };

// One item of the tree as the last rebuild made it. It holds the model object it shows, so
// the tree never reaches an object the project released before the next rebuild.
struct CTreeNode {
    TreeNodeKind kind;
    QString label;
    std::shared_ptr<void> object;   // empty for folders and the board
    const void* address = nullptr;  // the object's address (the item data)
    CTreeNode* parent = nullptr;
    std::vector<std::unique_ptr<CTreeNode>> children;

    int Row() const;
    CTreeNode* Add(TreeNodeKind kind, QString label, std::shared_ptr<void> object,
                   const void* address);
};

TreeImage ImageOf(TreeNodeKind kind);

// The project tree's model: a rebuild replaces every node (the tree control's rebuild),
// labels stay as the rebuild set them until a label update. Renaming in place goes to the
// rename handler; only pattern, list and test nodes can be edited.
class CProjectTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using RenameHandler = std::function<void(CTreeNode& node, const QString& text)>;

    explicit CProjectTreeModel(QObject* parent = nullptr);
    ~CProjectTreeModel() override;

    // Replaces every node; a null root empties the tree.
    void Reset(std::unique_ptr<CTreeNode> root);
    void SetRenameHandler(RenameHandler handler) { m_rename = std::move(handler); }
    // Changes a node's label (the project node's " *").
    void SetLabel(CTreeNode* node, const QString& label);

    CTreeNode* Root() const { return m_root.get(); }
    CTreeNode* NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(const CTreeNode* node) const;
    // The first node of that kind, depth first; null when none.
    CTreeNode* Find(TreeNodeKind kind) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static bool IsEditable(const CTreeNode& node);
    // Devices, ports and port groups take part in multiple selection and dragging.
    static bool IsMultiSelectable(const CTreeNode& node);

private:
    std::unique_ptr<CTreeNode> m_root;
    RenameHandler m_rename;
};
