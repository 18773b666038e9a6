/*
 * Lets the user build an ordered signal list by moving names between two list widgets. The signals
 * on offer are held twice: m_offered keeps every one of them, while the name-ordered set
 * m_candidates holds those not chosen at the moment. A row carries its signal's raw pointer as a
 * key, and the methods look that key up in one of the two containers to get the shared pointer
 * back. The candidates must be set before the first show, which fills the lists; accept() later
 * copies the chosen rows to m_chosen.
 */
#include "conntest/gui/pin_list_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/strings.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/dialog_geometry.h"
#include "model/natural_compare.h"

namespace {

// Saving and restoring must use the same section, or the stored place would not be found again.
constexpr const char* kSection = "CEditPinListDialog";

QString NameOf(const CSignal& signal) {
    return QString::fromStdString(signal.GetName());
}

// The list is the item's parent, so the constructor appends the row and the list owns it. The
// stored pointer is only a key to compare with and keeps no signal alive.
void AddItem(QListWidget& list, const std::shared_ptr<CSignal>& signal) {
    auto* item = new QListWidgetItem(NameOf(*signal), &list);
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(signal.get())));
}

}  // namespace

// Two signals of which neither sorts before the other count as one in the set: insert() keeps the
// first and ignores the second. Both pointers are dereferenced, so no null may enter a container
// with this order.
bool NaturalSignalOrder::operator()(const std::shared_ptr<CSignal>& a,
                                    const std::shared_ptr<CSignal>& b) const {
    return NaturalCompare::Compare(a->GetName(), b->GetName());
}

// Builds and wires the widgets only; both lists stay empty until showEvent().
CEditPinListDialog::CEditPinListDialog(SignalPtrList current, QWidget* parent)
    : QDialog(parent),
      m_initial(std::move(current)),
      m_chosenList(new QListWidget(this)),
      m_candidateList(new QListWidget(this)),
      m_radios(new QButtonGroup(this)),
      m_ok(new QPushButton(CtText(1366008), this)) {
    setWindowTitle(CtText(1366000));
    m_chosenList->setObjectName("1012");
    m_candidateList->setObjectName("1018");
    m_ok->setObjectName("1");
    m_chosenList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_candidateList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The candidates' selection stays visible while the chosen list has the focus.
    QPalette palette = m_candidateList->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    m_candidateList->setPalette(palette);

    auto* remove = new QPushButton(CtText(1368003), this);
    remove->setObjectName("1012.delete");
    auto* up = new QPushButton(QString::fromUtf8("\u25B2"), this);
    up->setObjectName("1012.up");
    auto* down = new QPushButton(QString::fromUtf8("\u25BC"), this);
    down->setObjectName("1012.down");
    auto* add = new QPushButton(QString::fromUtf8("\u25C0"), this);
    add->setObjectName("1015");
    add->setFixedWidth(32);
    auto* cancel = new QPushButton(CtText(1366009), this);
    cancel->setObjectName("2");
    auto* portNames = new QRadioButton(CtText(1366005), this);
    portNames->setObjectName("1059");
    auto* pinNames = new QRadioButton(CtText(1366006), this);
    pinNames->setObjectName("1060");
    // The button ids equal the values of m_namePriority, so showEvent() and accept() convert
    // between them directly.
    m_radios->addButton(portNames, 0);
    m_radios->addButton(pinNames, 1);

    auto* grid = new QGridLayout;
    auto* configuration = new QLabel(CtText(1366001), this);
    configuration->setBuddy(m_chosenList);
    grid->addWidget(configuration, 0, 0, Qt::AlignTop);
    grid->addWidget(new QLabel(CtText(1366007), this), 0, 3);
    auto* sideLabels = new QVBoxLayout;
    sideLabels->addWidget(new QLabel(CtText(1366002), this));
    sideLabels->addStretch(1);
    auto* lsb = new QLabel(CtText(1366003), this);
    lsb->setObjectName("1037");
    sideLabels->addWidget(lsb);
    grid->addLayout(sideLabels, 1, 0);
    grid->addWidget(m_chosenList, 1, 1);
    grid->addWidget(add, 1, 2, Qt::AlignVCenter);
    grid->addWidget(m_candidateList, 1, 3);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(remove);
    listButtons->addWidget(up);
    listButtons->addWidget(down);
    listButtons->addStretch(1);
    grid->addLayout(listButtons, 2, 1);
    // Extra width goes to the two list columns in equal parts and extra height to their row.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(1, 1);

    auto* priority = new QHBoxLayout;
    auto* priorityLabel = new QLabel(CtText(1366004), this);
    priorityLabel->setObjectName("1058");
    priority->addWidget(priorityLabel);
    priority->addWidget(portNames);
    priority->addWidget(pinNames);
    priority->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(priority);
    layout->addLayout(buttons);

    m_ok->setDefault(true);
    // accept() is virtual, so this connection runs the override below, which collects the result
    // before the dialog closes.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &CEditPinListDialog::AddSelected);
    connect(remove, &QPushButton::clicked, this, &CEditPinListDialog::DeleteSelected);
    connect(up, &QPushButton::clicked, this, [this] { MoveSelected(true); });
    connect(down, &QPushButton::clicked, this, [this] { MoveSelected(false); });
    resize(560, 340);
}

// Changes the containers but not the visible rows, which the first show makes from them.
void CEditPinListDialog::SetCandidateSignals(const SignalPtrList& signals) {
    m_candidates.clear();
    m_offered.clear();
    for (const auto& signal : signals) {
        if (!signal)
            continue;
        m_candidates.insert(signal);
        m_offered.push_back(signal);
    }
}

void CEditPinListDialog::FillCandidates() {
    m_candidateList->clear();
    for (const auto& signal : m_candidates) AddItem(*m_candidateList, signal);
}

void CEditPinListDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A hidden dialog can be shown again; a second run of this setup would look up and add the
    // initial members once more.
    if (m_initialised)
        return;
    m_initialised = true;
    // Taken before the stored geometry is restored, so that the minimum is the opening size and
    // not a larger one from an earlier run.
    setMinimumSize(size());
    FillCandidates();
    RestoreDialogGeometry(*this, kSection);
    // Members are moved one at a time because AddSelected() appends in candidate order: for an
    // initial list B, A a single joint call would give A, B. A name that no candidate matches is
    // left out.
    for (const auto& initial : m_initial) {
        for (int i = 0; i < m_candidateList->count(); ++i) {
            if (EqualsNoCase(m_candidateList->item(i)->text().toStdString(), initial->GetName())) {
                // AddSelected() moves whatever is selected, so this row must be the only one.
                m_candidateList->clearSelection();
                m_candidateList->item(i)->setSelected(true);
                AddSelected();
                break;
            }
        }
    }
    m_radios->button(m_namePriority == 0 ? 0 : 1)->setChecked(true);
    UpdateOk();
}

void CEditPinListDialog::AddSelected() {
    std::vector<int> rows;
    for (int i = 0; i < m_candidateList->count(); ++i)
        if (m_candidateList->item(i)->isSelected())
            rows.push_back(i);
    // Each taken row shifts the later ones up by one: for selected rows 2 and 5 the calls take row
    // 2 and then 5 - 1 = 4.
    int moved = 0;
    for (int row : rows) {
        QListWidgetItem* item = m_candidateList->takeItem(row - moved++);
        const auto key = item->data(Qt::UserRole).value<quintptr>();
        for (auto it = m_candidates.begin(); it != m_candidates.end(); ++it) {
            if (reinterpret_cast<quintptr>(it->get()) == key) {
                // Added before the erase, which destroys the pointer *it refers to and invalidates
                // the iterator; hence also the break.
                AddItem(*m_chosenList, *it);
                m_candidates.erase(it);
                break;
            }
        }
        // takeItem() hands ownership to the caller.
        delete item;
    }
    UpdateOk();
}

void CEditPinListDialog::DeleteSelected() {
    // Runs from the last row to the first, so that a removal shifts only rows already visited.
    for (int i = m_chosenList->count() - 1; i >= 0; --i) {
        if (!m_chosenList->item(i)->isSelected())
            continue;
        const auto key = m_chosenList->item(i)->data(Qt::UserRole).value<quintptr>();
        for (const auto& signal : m_offered)
            if (reinterpret_cast<quintptr>(signal.get()) == key)
                m_candidates.insert(signal);
        delete m_chosenList->takeItem(i);
    }
    // Rebuilding from the set puts the returned signals at their sorted places; a selection among
    // the candidates is lost.
    FillCandidates();
    UpdateOk();
}

void CEditPinListDialog::MoveSelected(bool up) {
    const int count = m_chosenList->count();
    // These flags follow the moves, so the loops need not ask the list while it changes. With char
    // the elements are real references that std::swap accepts, unlike the proxies of
    // std::vector<bool>.
    std::vector<char> selected;
    for (int i = 0; i < count; ++i) selected.push_back(m_chosenList->item(i)->isSelected());
    // Each selected member passes the unselected neighbour on its side.
    const auto move = [&](int from, int to) {
        QListWidgetItem* item = m_chosenList->takeItem(from);
        m_chosenList->insertItem(to, item);
        // An item taken out of the list loses its selection.
        item->setSelected(true);
        std::swap(selected[static_cast<std::size_t>(from)], selected[static_cast<std::size_t>(to)]);
    };
    const auto at = [&](int i) { return selected[static_cast<std::size_t>(i)] != 0; };
    if (up) {
        // Going from the top keeps a block together: in A B C D with C and D selected, C passes B,
        // then D passes B, giving A C D B. A block already at the top finds no unselected
        // neighbour above and stays.
        for (int i = 1; i < count; ++i)
            if (at(i) && !at(i - 1))
                move(i, i - 1);
    } else {
        // The mirror image: from the bottom, so that the lowest selected row makes room for the
        // one above it.
        for (int i = count - 2; i >= 0; --i)
            if (at(i) && !at(i + 1))
                move(i, i + 1);
    }
}

void CEditPinListDialog::UpdateOk() {
    m_ok->setEnabled(m_chosenList->count() > 0);
}

void CEditPinListDialog::SaveGeometry() {
    // Geometry events that arrive before showEvent() has begun its setup, such as the one for the
    // constructor's size, must not overwrite the stored geometry before it is restored.
    if (isVisible() && m_initialised)
        SaveDialogGeometry(*this, kSection);
}

void CEditPinListDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    SaveGeometry();
}

void CEditPinListDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    SaveGeometry();
}

void CEditPinListDialog::accept() {
    // checkedId() is -1 when no radio is checked, which counts as port names.
    m_namePriority = m_radios->checkedId() == 1 ? 1 : 0;
    m_chosen.clear();
    for (int i = 0; i < m_chosenList->count(); ++i) {
        // The key is only compared; the shared pointer stored in the result comes from m_offered.
        const auto key = m_chosenList->item(i)->data(Qt::UserRole).value<quintptr>();
        for (const auto& signal : m_offered)
            if (reinterpret_cast<quintptr>(signal.get()) == key) {
                m_chosen.push_back(signal);
                break;
            }
    }
    QDialog::accept();
}
