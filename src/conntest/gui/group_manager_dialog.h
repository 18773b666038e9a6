#pragma once

#include <QDialog>

#include <functional>
#include <memory>

#include "model/port.h"

class CGroup;
class CGroupInfoTable;
class CMakeGroupDialog;
class CProject;
class QPushButton;
class QTreeWidget;

// "Manage Group": the test's [GroupName] entries (group, members), changed at once by Make,
// Edit and Delete; Make and Edit choose the members, in order, in the program's Create Group
// dialog. Its place and size are kept like the Edit Pin List dialog's.
class CCTGroupManagerDialog : public QDialog {
    Q_OBJECT
public:
    CCTGroupManagerDialog(CGroupInfoTable& table, CProject& project, QWidget* parent = nullptr);

    // 0: members written with port names, else with pin names.
    void SetNamePriority(int priority) { m_namePriority = priority; }
    // True when an entry was made, edited or deleted.
    bool IsChanged() const { return m_changed; }
    // Tests run the Create Group dialog through the hook instead of exec().
    void SetDialogHook(std::function<void(QDialog&)> hook) { m_dialogHook = std::move(hook); }

    QTreeWidget& List() const { return *m_list; }
    void OnMake();
    void OnEdit();
    void OnDelete();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillList();
    void UpdateButtons();
    int Run(QDialog& dialog);
    // The Create Group dialog for the group (name, name priority, members by their index in
    // the project's ports), offering every port of the project, without format controls.
    std::unique_ptr<CMakeGroupDialog> MakeGroupDialog(const CGroup& group);
    // " ref.name" per port, the leading blank removed.
    std::string MemberText(const PortPtrList& ports) const;
    PortPtrList AllPorts() const;

    CGroupInfoTable& m_table;
    CProject& m_project;
    int m_namePriority = 0;
    bool m_changed = false;
    bool m_shown = false;
    QTreeWidget* m_list;
    QPushButton* m_edit;
    QPushButton* m_delete;
    std::function<void(QDialog&)> m_dialogHook;
};
