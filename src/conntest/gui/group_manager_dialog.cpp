#include "conntest/gui/group_manager_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "conntest/gui/ct_commands.h"
#include "conntest/gui/dialog_geometry.h"
#include "conntest/name_tables.h"
#include "conntest/pin_list_text.h"
#include "pin_status/port_list.h"
#include "project/project.h"

CGroupPickDialog::CGroupPickDialog(const std::string& name, const PortPtrList& offered,
                                   const PortPtrList& members, int namePriority, QWidget* parent)
    : QDialog(parent),
      m_offered(offered),
      m_name(new QLineEdit(QString::fromStdString(name), this)),
      m_ports(new QListWidget(this)),
      m_portNames(new QRadioButton(CtText(1366005), this)),
      m_pinNames(new QRadioButton(CtText(1366006), this)),
      m_ok(new QPushButton(CtText(1366008), this)) {
    setWindowTitle(CtText(1368004));
    for (const auto& port : offered) {
        auto* item = new QListWidgetItem(QString::fromStdString(port->GetDescription()), m_ports);
        const bool member = std::find(members.begin(), members.end(), port) != members.end();
        item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
    }
    (namePriority == 0 ? m_portNames : m_pinNames)->setChecked(true);
    auto* cancel = new QPushButton(CtText(1366009), this);
    auto* form = new QHBoxLayout;
    form->addWidget(new QLabel(CtText(1368005), this));
    form->addWidget(m_name, 1);
    auto* radios = new QHBoxLayout;
    radios->addWidget(m_portNames);
    radios->addWidget(m_pinNames);
    radios->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_ports, 1);
    layout->addLayout(radios);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_name, &QLineEdit::textChanged, this, &CGroupPickDialog::UpdateOk);
    connect(m_ports, &QListWidget::itemChanged, this, &CGroupPickDialog::UpdateOk);
    UpdateOk();
    resize(420, 360);
}

std::string CGroupPickDialog::Name() const {
    return m_name->text().trimmed().toStdString();
}

PortPtrList CGroupPickDialog::Members() const {
    PortPtrList members;
    for (int i = 0; i < m_ports->count(); ++i)
        if (m_ports->item(i)->checkState() == Qt::Checked)
            members.push_back(m_offered[static_cast<std::size_t>(i)]);
    return members;
}

int CGroupPickDialog::NamePriority() const {
    return m_pinNames->isChecked() ? 1 : 0;
}

void CGroupPickDialog::SetName(const std::string& name) {
    m_name->setText(QString::fromStdString(name));
}

void CGroupPickDialog::SetChecked(int offeredIndex, bool checked) {
    if (QListWidgetItem* item = m_ports->item(offeredIndex))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CGroupPickDialog::SetNamePriority(int priority) {
    (priority == 0 ? m_portNames : m_pinNames)->setChecked(true);
}

void CGroupPickDialog::UpdateOk() {
    m_ok->setEnabled(!m_name->text().trimmed().isEmpty() && !Members().empty());
}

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
    FillList();
    resize(520, 320);
}

void CCTGroupManagerDialog::FillList() {
    m_list->clear();
    for (const auto& entry : m_table.GetEntries())
        new QTreeWidgetItem(m_list, {QString::fromStdString(entry->GetName()),
                                     QString::fromStdString(entry->GetMembers())});
    UpdateButtons();
}

void CCTGroupManagerDialog::UpdateButtons() {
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

std::string CCTGroupManagerDialog::MemberText(const PortPtrList& ports) const {
    std::string text;
    for (const auto& port : ports)
        text += ' ' + port->GetDeviceReferenceName() + '.' +
                (m_namePriority == 0 ? port->GetPortName() : port->GetPinName());
    return text.empty() ? text : text.substr(1);
}

void CCTGroupManagerDialog::OnMake() {
    CGroupPickDialog pick("", AllPorts(), {}, m_namePriority, this);
    if (Run(pick) != QDialog::Accepted)
        return;
    m_namePriority = pick.NamePriority();
    const std::string members = MemberText(pick.Members());
    if (const auto entry = m_table.FindByName(pick.Name())) {
        entry->SetMembers(members);
    } else {
        const auto added = m_table.Add();
        added->SetName(pick.Name());
        added->SetMembers(members);
    }
    m_changed = true;
    FillList();
}

void CCTGroupManagerDialog::OnEdit() {
    const int index = m_list->indexOfTopLevelItem(m_list->currentItem());
    const auto entry = m_table.GetAt(index);
    if (!entry)
        return;
    PortPtrList members;
    for (const std::string& token : SplitPinList(entry->GetMembers())) {
        std::string reference, name;
        SplitReference(token, reference, name);
        if (token.find('.', 1) != std::string::npos)
            if (auto port = m_project.FindPortByReference(reference, name))
                members.push_back(port);
    }
    CGroupPickDialog pick(entry->GetName(), AllPorts(), members, m_namePriority, this);
    if (Run(pick) != QDialog::Accepted)
        return;
    m_namePriority = pick.NamePriority();
    entry->SetMembers(MemberText(pick.Members()));
    entry->SetName(pick.Name());
    m_changed = true;
    FillList();
}

void CCTGroupManagerDialog::OnDelete() {
    const int index = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (index < 0 || index >= m_table.GetCount())
        return;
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
    setMinimumSize(size());
    RestoreDialogGeometry(*this, "CCTGroupManagerDialog");
}

void CCTGroupManagerDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (m_shown && isVisible())
        SaveDialogGeometry(*this, "CCTGroupManagerDialog");
}

void CCTGroupManagerDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_shown && isVisible())
        SaveDialogGeometry(*this, "CCTGroupManagerDialog");
}
