/*
 * Lists a test's groups and edits them directly in the table it was given, so closing the dialog
 * undoes nothing. Each change goes through the same steps: update the table, set m_changed, and
 * refill the list, which also resets the buttons. Making and editing share a nested dialog that
 * works on ports, so member text is turned into port positions on the way in and back into text on
 * the way out. The name style chosen there is remembered for the next one.
 */
#include "conntest/gui/group_manager_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <list>

#include "app/make_group_dialog.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/dialog_geometry.h"
#include "conntest/name_tables.h"
#include "conntest/pin_list_text.h"
#include "model/signal.h"
#include "pin_status/port_list.h"
#include "project/project.h"

CCTGroupManagerDialog::CCTGroupManagerDialog(CGroupInfoTable& table, CProject& project,
                                             QWidget* parent)
    : QDialog(parent),
      m_table(table),
      m_project(project),
      m_list(new QTreeWidget(this)),
      m_edit(new QPushButton(CtText(1368002), this)),
      m_delete(new QPushButton(CtText(1368003), this)) {
    setWindowTitle(CtText(1368000));
    m_list->setObjectName("1067");
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({CtText(2121), CtText(2122)});
    m_list->header()->resizeSection(0, 100);
    m_list->header()->resizeSection(1, 300);
    auto* make = new QPushButton(CtText(1368001), this);
    make->setObjectName("1064");
    m_edit->setObjectName("1065");
    m_delete->setObjectName("1066");
    auto* ok = new QPushButton(CtText(1366008), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* side = new QVBoxLayout;
    side->addWidget(make);
    side->addWidget(m_edit);
    side->addWidget(m_delete);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_list, 1);
    top->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    connect(make, &QPushButton::clicked, this, &CCTGroupManagerDialog::OnMake);
    connect(m_edit, &QPushButton::clicked, this, &CCTGroupManagerDialog::OnEdit);
    connect(m_delete, &QPushButton::clicked, this, &CCTGroupManagerDialog::OnDelete);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this,
            &CCTGroupManagerDialog::UpdateButtons);
    // Filling comes last, as it ends in UpdateButtons and so sets the first state of Edit and
    // Delete.
    FillList();
    resize(520, 320);
}

// The tree must keep the order of the table's entries and stay unsorted, because OnEdit and
// OnDelete use an item's position as the table index.
void CCTGroupManagerDialog::FillList() {
    m_list->clear();
    for (const auto& entry : m_table.GetEntries())
        new QTreeWidgetItem(m_list, {QString::fromStdString(entry->GetName()),
                                     QString::fromStdString(entry->GetMembers())});
    UpdateButtons();
}

void CCTGroupManagerDialog::UpdateButtons() {
    // A tree can have a current item that is not selected, so both are checked.
    const bool selected = m_list->currentItem() && m_list->currentItem()->isSelected();
    m_edit->setEnabled(selected);
    m_delete->setEnabled(selected);
}

int CCTGroupManagerDialog::Run(QDialog& dialog) {
    if (m_dialogHook) {
        dialog.show();
        m_dialogHook(dialog);
        return dialog.result();
    }
    return dialog.exec();
}

PortPtrList CCTGroupManagerDialog::AllPorts() const {
    const auto all = m_project.GetAllPortsList();
    return all ? all->GetPorts() : PortPtrList();
}

// Two ports of U1 give " U1.A0 U1.B3", and the first blank is cut off. The empty case is separate
// because substr(1) throws on an empty string.
std::string CCTGroupManagerDialog::MemberText(const PortPtrList& ports) const {
    std::string text;
    for (const auto& port : ports)
        text += ' ' + port->GetDeviceReferenceName() + '.' +
                (m_namePriority == 0 ? port->GetPortName() : port->GetPinName());
    return text.empty() ? text : text.substr(1);
}

// The unique_ptr frees the dialog when the handler returns; the parent only places it over this
// window.
std::unique_ptr<CMakeGroupDialog> CCTGroupManagerDialog::MakeGroupDialog(const CGroup& group) {
    auto dialog = std::make_unique<CMakeGroupDialog>(group, this);
    dialog->SetHideFormat(true);
    dialog->SetPorts(AllPorts());
    return dialog;
}

void CCTGroupManagerDialog::OnMake() {
    CGroup preset;
    preset.SetNamePriority(m_namePriority != 0 ? 1 : 0);
    const auto make = MakeGroupDialog(preset);
    if (Run(*make) != QDialog::Accepted)
        return;
    // Taken over before MemberText runs, which writes port or pin names by it.
    m_namePriority = make->NamePriority();
    const std::string name = make->Name().toStdString();
    const std::string members = MemberText(make->GetMemberPorts());
    // A name already in the table has its members replaced, so Make adds no second entry for it.
    if (const auto entry = m_table.FindByName(name)) {
        entry->SetMembers(members);
    } else {
        const auto added = m_table.Add();
        added->SetName(name);
        added->SetMembers(members);
    }
    m_changed = true;
    FillList();
}

void CCTGroupManagerDialog::OnEdit() {
    // Without a current item the index is -1, and the null check below relies on GetAt returning
    // null for it.
    const int index = m_list->indexOfTopLevelItem(m_list->currentItem());
    const auto entry = m_table.GetAt(index);
    if (!entry)
        return;
    // Members by their place in the offered ports; a token naming no port has none.
    const PortPtrList all = AllPorts();
    std::list<CPin> members;
    for (const std::string& token : SplitPinList(entry->GetMembers())) {
        int at = -1;
        // The search starts at the second character, so a leading dot does not count as the
        // separator. "U1.A0" is looked up, and gets 2 if its port is third in the list; "BUS"
        // keeps -1.
        if (token.find('.', 1) != std::string::npos) {
            std::string reference, name;
            SplitReference(token, reference, name);
            if (const auto port = m_project.FindPortByReference(reference, name)) {
                const auto found = std::find(all.begin(), all.end(), port);
                if (found != all.end())
                    at = static_cast<int>(found - all.begin());
            }
        }
        members.emplace_back(token, at);
    }
    CGroup edited(entry->GetName());
    edited.SetPins(members);
    edited.SetNamePriority(m_namePriority != 0 ? 1 : 0);
    const auto edit = MakeGroupDialog(edited);
    if (Run(*edit) != QDialog::Accepted)
        return;
    m_namePriority = edit->NamePriority();
    entry->SetMembers(MemberText(edit->GetMemberPorts()));
    entry->SetName(edit->Name().toStdString());
    m_changed = true;
    FillList();
}

void CCTGroupManagerDialog::OnDelete() {
    const int index = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (index < 0 || index >= m_table.GetCount())
        return;
    // Compares addresses, not names, so just the chosen entry goes even if another has the same
    // name.
    m_table.RemoveIf(
        [entry = m_table.GetAt(index).get()](const CGroupInfo& e) { return &e == entry; });
    m_changed = true;
    FillList();
}

void CCTGroupManagerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The size at first show becomes the minimum before the kept geometry is applied, so a smaller
    // kept size cannot squeeze the controls.
    setMinimumSize(size());
    RestoreDialogGeometry(*this, "CCTGroupManagerDialog");
}

void CCTGroupManagerDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // Until the first show, moves and sizes come from setting up the dialog, such as the
    // constructor's 520 by 320, and saving them would overwrite the kept place before it is
    // restored.
    if (m_shown && isVisible())
        SaveDialogGeometry(*this, "CCTGroupManagerDialog");
}

void CCTGroupManagerDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_shown && isVisible())
        SaveDialogGeometry(*this, "CCTGroupManagerDialog");
}
