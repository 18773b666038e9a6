#pragma once

#include <QTableView>

#include <functional>
#include <string>

#include "conntest/connection_test_view.h"

class CConnectionTestDoc;
class CConnectionTestListModel;
class QLineEdit;
class QMenu;

// The drag payload of the project tree: the items travel in the application's drag lists.
inline constexpr const char* kProjectItemsMime = "application/x-kelmora-project-items";

// The connection test's list: one line per display row. The last clicked cell (any mouse
// button) is the selection every command works on. A left click on an editable cell (pin
// lists on a net's first row, output and expected values) opens an editor over it: Enter
// commits a changed text, Escape and a click elsewhere discard it. Drops from the project
// tree add the dragged ports and groups to the pin list under the point, or make a net below
// the rows.
class CConnectionTestView : public QTableView, public IConnectionTestView {
    Q_OBJECT
public:
    struct Hooks {
        // The context menu's entries by command id (null: left out).
        std::function<QAction*(int)> action;
        // The text of what is being dragged: "ref.port " per port, "group " per group.
        std::function<std::string()> dropText;
        std::function<void(const std::string&)> titleChanged;
        // The remembered cell changed (commands follow it).
        std::function<void()> cellChanged;
    };

    CConnectionTestView(CConnectionTestDoc& doc, Hooks hooks, QWidget* parent = nullptr);
    ~CConnectionTestView() override;

    CConnectionTestListModel& ListModel() const { return *m_model; }
    QLineEdit& Editor() const { return *m_editor; }
    bool IsEditing() const;
    // The cell's whole text.
    QString GetItemText(int row, int column) const;
    // The context menu for the remembered cell (the caller owns it); null without a test.
    QMenu* MakeContextMenu();

    // The dragged items dropped at the point of the viewport; false when refused (a pin list
    // cell of a net's later row).
    bool DropAt(const QPoint& pos);

    void OnUpdate(int hint, const CConnectionTest* test) override;
    int GetCurSel() const override { return m_row < 0 ? -1 : m_row; }
    int GetCurColumn() const override { return m_column; }
    void SetCurSel(int row) override;
    void GetDropCell(int& row, int& column) const override;
    void OnTitleChanged(const std::string& title) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Remember(const QPoint& pos);
    void BeginInplaceEdit();
    // Enter: commits a changed text; any other end hides the editor only.
    void EndInplaceEdit(bool commit);
    bool IsEditable(int row, int column) const;

    CConnectionTestDoc& m_doc;
    Hooks m_hooks;
    CConnectionTestListModel* m_model;
    QLineEdit* m_editor;
    // Until the user sizes a column: the columns at their own widths, the pin list columns
    // (then the value columns) giving up what they need beyond the view's width, down to
    // their titles' widths; on a view narrower still, the pin lists down to a few characters.
    void FitColumnsToWidth();
    int MinimumColumnWidth(int column) const;

    bool m_fitting = false;
    bool m_sizedByUser = false;
    int m_row = -1;
    int m_column = -1;
    int m_dropRow = -1;
    int m_dropColumn = -1;
};
