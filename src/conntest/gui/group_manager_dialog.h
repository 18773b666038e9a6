#pragma once

#include <QDialog>

#include <functional>

#include "model/port.h"

class CGroupInfoTable;
class CProject;
class QPushButton;
class QTreeWidget;

// The choice of a group's name and member ports (most significant first) with the naming of
// the members: what Make and Edit of the group manager ask for.
class CGroupPickDialog : public QDialog {
    Q_OBJECT
public:
    CGroupPickDialog(const std::string& name, const PortPtrList& offered,
                     const PortPtrList& members, int namePriority, QWidget* parent = nullptr);
    std::string Name() const;
    // The checked ports in the offered order.
    PortPtrList Members() const;
    // 0 port names, 1 pin names.
    int NamePriority() const;
    void SetName(const std::string& name);
    void SetChecked(int offeredIndex, bool checked);
    void SetNamePriority(int priority);

private:
    void UpdateOk();

    PortPtrList m_offered;
    class QLineEdit* m_name;
    class QListWidget* m_ports;
    class QRadioButton* m_portNames;
    class QRadioButton* m_pinNames;
    QPushButton* m_ok;
};

// "Manage Group": the test's [GroupName] entries (group, members), changed at once by Make,
// Edit and Delete. Its place and size are kept like the Edit Pin List dialog's.
class CCTGroupManagerDialog : public QDialog {
    Q_OBJECT
public:
    CCTGroupManagerDialog(CGroupInfoTable& table, CProject& project, QWidget* parent = nullptr);

    // 0: members written with port names, else with pin names.
    void SetNamePriority(int priority) { m_namePriority = priority; }
    int NamePriority() const { return m_namePriority; }
    // True when an entry was made, edited or deleted.
    bool IsChanged() const { return m_changed; }
    // Tests run the group picker through the hook instead of exec().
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
