/*
 * Lets the user put together a group by moving ports between a sorted list of offered ports and an
 * ordered list of members. SetPorts must follow construction: it supplies the ports and, when a
 * group is edited, moves that group's ports across. m_offered keeps the given ports in their given
 * order and owns them for the dialog, m_set holds those still on offer, and the list rows carry
 * only raw pointers. Adding and removing move a port between m_set and the member list; accept()
 * records the members, which GetMemberPorts then returns.
 */
#include "app/make_group_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

#include "app/app_settings.h"
#include "app/qt_text.h"
#include "model/natural_compare.h"
#include "model/signal.h"

namespace {

constexpr int kIdsTitle = 1400030;
constexpr int kIdsName = 1400031;
constexpr int kIdsConfiguration = 1400032;
constexpr int kIdsMsb = 1400033;
constexpr int kIdsLsb = 1400034;
constexpr int kIdsAllPorts = 1400035;
constexpr int kIdsAdd = 1400036;
constexpr int kIdsFormat = 1400037;
constexpr int kIdsHexadecimal = 1400038;
constexpr int kIdsBinary = 1400039;
constexpr int kIdsPriority = 1400040;
constexpr int kIdsPortNames = 1400041;
constexpr int kIdsPinNames = 1400042;
constexpr int kIdsDelete = 1400043;
constexpr int kIdsUp = 1400044;
constexpr int kIdsDown = 1400045;
constexpr const char* kPositionKey = "CMakeGroupDialog/Position";

// Device "U1", port "PA3" and pin "12" give "U1.PA3 (12)".
QString RowText(const CPort& port) {
    return ToQ(port.GetDeviceReferenceName() + "." + port.GetPortName() + " (" + port.GetPinName() +
               ")");
}

// The row stores the port's address without sharing ownership, so the port must stay in m_offered
// while the row exists. The caller gives the new item to a list, which then owns it.
QListWidgetItem* Row(const std::shared_ptr<CPort>& port) {
    auto* item = new QListWidgetItem(RowText(*port));
    item->setData(Qt::UserRole,
                  QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(port.get())));
    return item;
}

// Valid only for items made by Row; any other item has no address stored.
CPort* PortOf(const QListWidgetItem* item) {
    return reinterpret_cast<CPort*>(item->data(Qt::UserRole).value<quintptr>());
}

}  // namespace

// Orders by device first and by port name within a device, so any port of device 0 comes before
// any of device 1. Binary searches in m_set depend on this order, and two ports of which neither
// comes first count as the same.
bool OfferedBefore(const std::shared_ptr<CPort>& a, const std::shared_ptr<CPort>& b) {
    if (a->GetDeviceIndex() != b->GetDeviceIndex())
        return a->GetDeviceIndex() < b->GetDeviceIndex();
    return NaturalCompare::Compare(a->GetPortName(), b->GetPortName());
}

CMakeGroupDialog::CMakeGroupDialog(QWidget* parent) : QDialog(parent) {
    Build();
}

// Only the group's address is kept, and SetPorts reads its pins later, so the group must live at
// least until then. Build comes first because it creates the controls set here. Setting the name
// does not enable OK, as there are no members yet.
CMakeGroupDialog::CMakeGroupDialog(const CGroup& group, QWidget* parent)
    : QDialog(parent), m_edited(&group) {
    Build();
    m_name->setText(ToQ(group.GetName()));
    (group.GetFormat() == 1 ? m_hex : m_binary)->setChecked(true);
    (group.GetNamePriority() != 0 ? m_pinNames : m_portNames)->setChecked(true);
}

void CMakeGroupDialog::Build() {
    setObjectName("329");
    setWindowTitle(Text(kIdsTitle));
    auto* layout = new QGridLayout(this);
    auto* nameLabel = new QLabel(Text(kIdsName), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName("1013");
    nameLabel->setBuddy(m_name);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow, 0, 0, 1, 3);

    // Columns: the member list, the add button, the all-ports list; the lists share the width
    // equally (EqualListColumns).
    auto* configurationLabel = new QLabel(Text(kIdsConfiguration), this);
    layout->addWidget(configurationLabel, 1, 0);
    layout->addWidget(new QLabel(Text(kIdsMsb), this), 2, 0);
    m_memberList = new QListWidget(this);
    m_memberList->setObjectName("1012");
    m_memberList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_memberList, 3, 0);
    configurationLabel->setBuddy(m_memberList);
    auto* lsb = new QLabel(Text(kIdsLsb), this);
    lsb->setObjectName("1037");
    auto* memberButtons = new QHBoxLayout;
    memberButtons->addWidget(lsb);
    memberButtons->addStretch();
    for (const auto& [id, text] :
         {std::pair{"delete", kIdsDelete}, std::pair{"up", kIdsUp}, std::pair{"down", kIdsDown}}) {
        auto* button = new QPushButton(Text(text), this);
        button->setObjectName(id);
        // Without this, Enter in the dialog could press one of these buttons instead of OK.
        button->setAutoDefault(false);
        memberButtons->addWidget(button);
    }
    layout->addLayout(memberButtons, 4, 0);
    // The lookup goes by the object names given in the loop above; renaming one there makes the
    // result null here.
    connect(findChild<QPushButton*>("delete"), &QPushButton::clicked, this,
            &CMakeGroupDialog::RemoveSelected);
    connect(findChild<QPushButton*>("up"), &QPushButton::clicked, this,
            [this] { MoveSelected(-1); });
    connect(findChild<QPushButton*>("down"), &QPushButton::clicked, this,
            [this] { MoveSelected(1); });

    auto* add = new QPushButton(Text(kIdsAdd), this);
    add->setObjectName("1015");
    add->setAutoDefault(false);
    layout->addWidget(add, 3, 1, Qt::AlignCenter);
    connect(add, &QPushButton::clicked, this, &CMakeGroupDialog::AddSelected);

    auto* allLabel = new QLabel(Text(kIdsAllPorts), this);
    allLabel->setObjectName("1039");
    layout->addWidget(allLabel, 2, 2);
    m_allPorts = new QListWidget(this);
    m_allPorts->setObjectName("1018");
    m_allPorts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_allPorts, 3, 2);
    allLabel->setBuddy(m_allPorts);
    m_layout = layout;

    auto* formatLabel = new QLabel(Text(kIdsFormat), this);
    formatLabel->setObjectName("1038");
    m_hex = new QRadioButton(Text(kIdsHexadecimal), this);
    m_hex->setObjectName("1017");
    m_binary = new QRadioButton(Text(kIdsBinary), this);
    m_binary->setObjectName("1014");
    // Radio buttons with the same parent exclude one another, so format and priority each need a
    // group of their own to hold separate choices.
    auto* formats = new QButtonGroup(this);
    formats->addButton(m_hex);
    formats->addButton(m_binary);
    m_hex->setChecked(true);
    auto* priorityLabel = new QLabel(Text(kIdsPriority), this);
    priorityLabel->setObjectName("1058");
    m_portNames = new QRadioButton(Text(kIdsPortNames), this);
    m_portNames->setObjectName("1059");
    m_pinNames = new QRadioButton(Text(kIdsPinNames), this);
    m_pinNames->setObjectName("1060");
    auto* priorities = new QButtonGroup(this);
    priorities->addButton(m_portNames);
    priorities->addButton(m_pinNames);
    m_portNames->setChecked(true);
    auto* options = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(formatLabel), static_cast<QWidget*>(m_hex),
                       static_cast<QWidget*>(m_binary), static_cast<QWidget*>(priorityLabel),
                       static_cast<QWidget*>(m_portNames), static_cast<QWidget*>(m_pinNames)})
        options->addWidget(w);
    options->addStretch();
    layout->addLayout(options, 5, 0, 1, 3);
    m_formatControls = {formatLabel, m_hex, m_binary};
    m_priorityControls = {priorityLabel, m_portNames, m_pinNames};
    // Format and priority share one row, and the format choice is the one shown until
    // SetHideFormat says otherwise.
    for (QWidget* w : m_priorityControls) w->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName("1");
    m_ok->setText(Text(1200101));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(1200102));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 6, 0, 1, 3);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
    // This covers changes to the name only; the methods that change the member list set the button
    // themselves.
    connect(m_name, &QLineEdit::textChanged, this, &CMakeGroupDialog::UpdateOk);
    m_ok->setEnabled(false);
    adjustSize();
    // No rows exist yet, so this settles a first minimum size; SetPorts calls it again with the
    // real row width.
    EqualListColumns(0);
    // Comes after the sizing above so that a remembered size replaces the default one. With
    // nothing stored, Qt rejects the empty value and the default stays.
    restoreGeometry(AppSettings::Open()->value(kPositionKey).toByteArray());
}

// Adds both frame edges and a scroll bar to the row width: a row of 200 with a frame of 1 and a
// bar of 16 needs 218. Both list columns get the same minimum and the same stretch, so they stay
// equally wide as the dialog grows.
void CMakeGroupDialog::EqualListColumns(int rowWidth) {
    const int scrollBar = m_allPorts->verticalScrollBar()->sizeHint().width();
    int width = rowWidth + 2 * m_allPorts->frameWidth() + scrollBar;
    // The member list's column also holds the LSB label and its buttons.
    width = std::max({width, m_layout->itemAtPosition(4, 0)->minimumSize().width(),
                      m_allPorts->minimumSizeHint().width()});
    m_layout->setColumnMinimumWidth(0, width);
    m_layout->setColumnMinimumWidth(2, width);
    // The first size is the smallest the dialog may get.
    m_layout->activate();
    setMinimumSize(m_layout->totalMinimumSize());
    // Only ever enlarges, so a larger restored size is kept.
    resize(size().expandedTo(minimumSize()));
}

// Keeps the list twice: m_offered in the caller's order, because a pin's port index counts in it,
// and m_set sorted and without duplicates for display.
void CMakeGroupDialog::SetPorts(const PortPtrList& ports) {
    m_offered = ports;
    m_set.clear();
    for (const auto& port : ports) {
        const auto at = std::lower_bound(m_set.begin(), m_set.end(), port, OfferedBefore);
        // A port equal in order to one listed (same device and name) counts as that one.
        if (at != m_set.end() && !OfferedBefore(port, *at))
            continue;
        m_set.insert(at, port);
    }
    FillOffered();
    // Rows are shown whole: both lists are as wide as the widest row of any offered port.
    int rowWidth = 0;
    // Measured before a group's members leave the list, so their rows count too and will fit in
    // the member list.
    for (int row = 0; row < m_allPorts->count(); ++row)
        rowWidth = std::max(
            rowWidth, m_allPorts->sizeHintForIndex(m_allPorts->model()->index(row, 0)).width());
    EqualListColumns(rowWidth);
    if (!m_edited)
        return;
    {
        const CGroup* group = m_edited;
        // Ports are moved one pin at a time to keep the pins' order: pins with port indices 5 and
        // 2 give members 5, 2. Selecting both at once would add them in the sorted order instead.
        for (const CPin& pin : group->GetPins()) {
            const int index = pin.GetPortIndex();
            // A pin whose index matches no given port is passed over.
            if (index < 0 || index >= static_cast<int>(m_offered.size()))
                continue;
            CPort* port = m_offered[index].get();
            for (int row = 0; row < m_allPorts->count(); ++row)
                m_allPorts->item(row)->setSelected(PortOf(m_allPorts->item(row)) == port);
            AddSelected();
        }
    }
}

// Swaps the two sets of controls, so one is visible whenever the other is hidden. Hidden radio
// buttons keep their state.
void CMakeGroupDialog::SetHideFormat(bool hide) {
    for (QWidget* w : m_formatControls) w->setVisible(!hide);
    for (QWidget* w : m_priorityControls) w->setVisible(hide);
}

// Builds the rows anew from m_set, which drops the selection and deletes the old items, so
// pointers to items must not be kept across this call.
void CMakeGroupDialog::FillOffered() {
    m_allPorts->clear();
    for (const auto& port : m_set) m_allPorts->addItem(Row(port));
}

// Appends the selected ports below the existing members, in the order they are listed.
void CMakeGroupDialog::AddSelected() {
    std::vector<CPort*> chosen;
    for (int row = 0; row < m_allPorts->count(); ++row)
        if (m_allPorts->item(row)->isSelected())
            chosen.push_back(PortOf(m_allPorts->item(row)));
    if (chosen.empty())
        return;
    for (CPort* port : chosen) {
        const auto at = std::find_if(m_set.begin(), m_set.end(),
                                     [port](const auto& p) { return p.get() == port; });
        if (at == m_set.end())
            continue;
        // The row is made before the erase, which makes the iterator invalid.
        m_memberList->addItem(Row(*at));
        m_set.erase(at);
    }
    FillOffered();
    // At least one member was just added, so only the name still needs checking.
    m_ok->setEnabled(!m_name->text().isEmpty());
}

void CMakeGroupDialog::RemoveSelected() {
    // Going from the bottom up, taking a row shifts only rows already visited.
    for (int row = m_memberList->count() - 1; row >= 0; --row) {
        if (!m_memberList->item(row)->isSelected())
            continue;
        CPort* port = PortOf(m_memberList->item(row));
        // The port is read first, since takeItem hands over the item and it is deleted here.
        delete m_memberList->takeItem(row);
        const auto offered = std::find_if(m_offered.begin(), m_offered.end(),
                                          [port](const auto& p) { return p.get() == port; });
        // m_offered supplies the shared pointer that the row lacks, and the port returns to its
        // sorted place instead of the end.
        if (offered != m_offered.end())
            m_set.insert(std::lower_bound(m_set.begin(), m_set.end(), *offered, OfferedBefore),
                         *offered);
    }
    FillOffered();
    UpdateOk();
}

void CMakeGroupDialog::MoveSelected(int step) {
    const int count = m_memberList->count();
    std::vector<int> rows;
    for (int row = 0; row < count; ++row)
        if (m_memberList->item(row)->isSelected())
            rows.push_back(row);
    // A selection that touches the end it moves towards does not move at all.
    if (rows.empty() || (step < 0 && rows.front() == 0) || (step > 0 && rows.back() == count - 1))
        return;
    // Moving down has to begin with the lowest row. With A B C D and rows 1 and 2 selected, this
    // gives A B D C and then A D B C; starting at row 1 would put B in row 2, and the next step
    // would move B again.
    if (step > 0)
        std::reverse(rows.begin(), rows.end());
    for (int row : rows) {
        QListWidgetItem* item = m_memberList->takeItem(row);
        m_memberList->insertItem(row + step, item);
        // Taking an item out loses its selection; setting it again lets repeated clicks carry the
        // same rows further.
        item->setSelected(true);
    }
    // The check above keeps each target inside the list, so this item exists.
    m_memberList->scrollToItem(m_memberList->item(rows.back() + step));
}

// OK needs a name and at least one member. A name made only of blanks passes.
void CMakeGroupDialog::UpdateOk() {
    m_ok->setEnabled(!m_name->text().isEmpty() && m_memberList->count() > 0);
}

QString CMakeGroupDialog::Name() const {
    return m_name->text();
}

int CMakeGroupDialog::Format() const {
    return m_hex->isChecked() ? 0 : 1;
}

// The constructor reads the same values back, taking any priority other than 0 as pin names.
int CMakeGroupDialog::NamePriority() const {
    return m_pinNames->isChecked() ? 1 : 0;
}

// Empty until accept() has run. The members come in list order, top row first, with each raw
// pointer matched to its shared pointer in m_offered.
PortPtrList CMakeGroupDialog::GetMemberPorts() const {
    PortPtrList ports;
    for (CPort* member : m_members)
        for (const auto& port : m_offered)
            if (port.get() == member) {
                ports.push_back(port);
                break;
            }
    return ports;
}

void CMakeGroupDialog::accept() {
    // Cleared first so that accepting a second time does not list the members twice.
    m_members.clear();
    for (int row = 0; row < m_memberList->count(); ++row)
        m_members.push_back(PortOf(m_memberList->item(row)));
    QDialog::accept();
}

void CMakeGroupDialog::done(int result) {
    // Place and size are kept however the dialog ends: OK, Cancel, Escape or the close box.
    AppSettings::Open()->setValue(kPositionKey, saveGeometry());
    // The base class hides the dialog and reports the result, so the geometry is saved while it is
    // still open.
    QDialog::done(result);
}
