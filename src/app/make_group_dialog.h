#pragma once

#include <QDialog>

#include <memory>
#include <vector>

#include "model/port.h"

class CGroup;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// "Create Group": a name, the member ports in order (the first is the most significant bit)
// and the number format or the name display priority. The offered ports are listed by device
// chain index, then in natural order of their names; a port is either offered or a member.
// Controls carry their resource ids as object names.
class CMakeGroupDialog : public QDialog {
    Q_OBJECT
public:
    explicit CMakeGroupDialog(QWidget* parent = nullptr);
    // Editing: the group's name, format and priority; its members are taken in order from the
    // offered ports by their indexes when the ports are set.
    CMakeGroupDialog(const CGroup& group, QWidget* parent = nullptr);

    void SetPorts(const PortPtrList& ports);
    // The name priority controls in place of the format controls.
    void SetHideFormat(bool hide);

    QString Name() const;
    // 0 Hexadecimal, 1 Binary.
    int Format() const;
    // 0 port names, 1 pin names.
    int NamePriority() const;
    // After OK: the members in the member list's order.
    std::vector<CPort*> GetMembers() const { return m_members; }
    PortPtrList GetMemberPorts() const;

    void accept() override;
    void done(int result) override;

private:
    void Build();
    // Gives both lists' columns the same minimum width, at least rowWidth for their rows.
    void EqualListColumns(int rowWidth);
    void FillOffered();
    void AddSelected();
    void RemoveSelected();
    void MoveSelected(int step);
    void UpdateOk();

    const CGroup* m_edited = nullptr;
    PortPtrList m_offered;
    PortPtrList m_set;  // offered, not members, in set order
    std::vector<CPort*> m_members;
    QGridLayout* m_layout;
    QLineEdit* m_name;
    QListWidget* m_memberList;
    QListWidget* m_allPorts;
    QPushButton* m_ok;
    QRadioButton* m_hex;
    QRadioButton* m_binary;
    QRadioButton* m_portNames;
    QRadioButton* m_pinNames;
    std::vector<QWidget*> m_formatControls;
    std::vector<QWidget*> m_priorityControls;
};

// The order of the offered ports: device chain index, then natural order of the port names.
bool OfferedBefore(const std::shared_ptr<CPort>& a, const std::shared_ptr<CPort>& b);
