/*
 * Shows the connection test as a table and turns mouse, keyboard and drag input into calls on the
 * document. A press stores the cell in m_row and m_column, which the in-place editor and the
 * context menu then work on. An edit travels from the line editor through EndInplaceEdit to the
 * document, and OnUpdate reloads the model. A drop stores its own cell, which GetDropCell hands
 * out. Actions, drop text and notices to the surrounding window go through the hooks, each of
 * which may be unset.
 */
#include "conntest/gui/ct_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QResizeEvent>

#include "conntest/connection_test.h"
#include "conntest/connection_test_doc.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/ct_list_model.h"

#include <algorithm>
#include <vector>

namespace {

// The preferred widths in pixels by column, 720 in all.
const int kWidths[] = {20, 50, 180, 180, 80, 80, 80, 50};

}  // namespace

CConnectionTestView::CConnectionTestView(CConnectionTestDoc& doc, Hooks hooks, QWidget* parent)
    : QTableView(parent),
      m_doc(doc),
      m_hooks(std::move(hooks)),
      m_model(new CConnectionTestListModel(doc, this)),
      m_editor(new QLineEdit(viewport())) {
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    // The list's widths, widened where a header's text needs more.
    FitColumnsToWidth();
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        // sectionResized also fires for the view's own fitting; m_fitting tells the two apart, so
        // that only a drag by the user ends the automatic widths.
        if (!m_fitting)
            m_sizedByUser = true;
    });
    horizontalHeader()->setStretchLastSection(false);
    m_editor->hide();
    m_editor->installEventFilter(this);
    // Comes last, because from here on the document can call the view, and OnUpdate needs both the
    // model and the editor.
    m_doc.SetView(this);
}

int CConnectionTestView::MinimumColumnWidth(int column) const {
    const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return QFontMetrics(horizontalHeader()->font()).horizontalAdvance(title) + 16;
}

void CConnectionTestView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    if (!m_sizedByUser)
        FitColumnsToWidth();
}

// Starts from the full widths each time, so columns that were narrowed grow back with the window,
// then takes away what does not fit. Spare room is left empty. m_fitting has to stay set until the
// last resize.
void CConnectionTestView::FitColumnsToWidth() {
    QHeaderView& header = *horizontalHeader();
    m_fitting = true;
    for (int c = 0; c < 8; ++c)
        header.resizeSection(c, std::max(kWidths[c], MinimumColumnWidth(c)));
    int excess = header.length() - viewport()->width();
    // Each column of the kind gives up its share down to its floor, the last ones what the
    // first could not.
    const auto giveUp = [&](const std::vector<int>& columns, const auto& floorOf) {
        for (std::size_t i = 0; i < columns.size() && excess > 0; ++i) {
            const int c = columns[i];
            const int left = static_cast<int>(columns.size() - i);
            // The share is rounded up so that no pixel is left over. With 50 too many, three
            // columns give 17, 17 and 16. If the first can give only 5, the other two share the
            // remaining 45 as 23 and 22.
            const int share = (excess + left - 1) / left;
            const int taken = std::min(share, header.sectionSize(c) - floorOf(c));
            if (taken <= 0)
                continue;
            header.resizeSection(c, header.sectionSize(c) - taken);
            excess -= taken;
        }
    };
    const std::vector<int> pinLists{kColumnOutputPins, kColumnInputPins};
    const auto titleWidth = [this](int c) { return MinimumColumnWidth(c); };
    giveUp(pinLists, titleWidth);
    giveUp({kColumnOutputValue, kColumnExpectedValue, kColumnInputValue}, titleWidth);
    // Still too wide (a small screen): the pin lists, cut short anyway, give up their titles'
    // room too, so that the values and the result stay in sight.
    const int fewCharacters = fontMetrics().averageCharWidth() * 6;
    giveUp(pinLists, [fewCharacters](int) { return fewCharacters; });
    m_fitting = false;
}

CConnectionTestView::~CConnectionTestView() {
    // The document outlives the view and must not keep a pointer to it.
    m_doc.SetView(nullptr);
}

bool CConnectionTestView::IsEditing() const {
    return m_editor->isVisible();
}

QString CConnectionTestView::GetItemText(int row, int column) const {
    return m_model->CellText(row, column);
}

void CConnectionTestView::OnUpdate(int, const CConnectionTest*) {
    // An open edit is dropped, not stored, because its row may hold something else after the
    // reload.
    EndInplaceEdit(false);
    m_model->Reload();
    // The model's reset clears the selection, so the remembered row is selected again if it still
    // exists.
    if (m_row >= 0 && m_row < m_model->rowCount())
        selectRow(m_row);
}

void CConnectionTestView::SetCurSel(int row) {
    const int count = m_model->rowCount();
    // A row past the end becomes the last one: with 5 rows, 7 gives 4. In an empty list it becomes
    // -1, which clears the selection.
    if (row >= count)
        row = count - 1;
    m_row = row;
    if (row < 0) {
        clearSelection();
    } else {
        selectRow(row);
        scrollTo(m_model->index(row, 0), QAbstractItemView::EnsureVisible);
    }
    if (m_hooks.cellChanged)
        m_hooks.cellChanged();
}

void CConnectionTestView::GetDropCell(int& row, int& column) const {
    row = m_dropRow;
    column = m_dropColumn;
}

void CConnectionTestView::OnTitleChanged(const std::string& title) {
    if (m_hooks.titleChanged)
        m_hooks.titleChanged(title);
}

// Below the last row there is no index: the row becomes -1, but the column under the pointer is
// still kept.
void CConnectionTestView::Remember(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    m_row = index.isValid() ? index.row() : -1;
    m_column = index.isValid() ? index.column() : columnAt(pos.x());
    if (!index.isValid())
        m_row = -1;
}

bool CConnectionTestView::IsEditable(int row, int column) const {
    const auto test = m_doc.GetConnectionTest();
    const auto shown = test ? test->GetTestPatterns().GetAt(row) : nullptr;
    if (!shown)
        return false;
    if (column == kColumnOutputPins || column == kColumnInputPins)
        return shown->m_firstOfNet;
    return column == kColumnOutputValue || column == kColumnExpectedValue;
}

void CConnectionTestView::mousePressEvent(QMouseEvent* event) {
    Remember(event->position().toPoint());
    // Remember has already moved m_row and m_column to the clicked cell, so the old edit can only
    // be dropped here; a commit would write its text into the new cell.
    EndInplaceEdit(false);
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && IsEditable(m_row, m_column))
        BeginInplaceEdit();
    viewport()->update();
    if (m_hooks.cellChanged)
        m_hooks.cellChanged();
}

void CConnectionTestView::mouseDoubleClickEvent(QMouseEvent* event) {
    Remember(event->position().toPoint());
    QTableView::mouseDoubleClickEvent(event);
}

// Expects m_row and m_column to name an editable cell. The editor is inset a little: a cell at 70,
// 20 of 180 by 22 pixels gives an editor at 73, 21 of 177 by 21.
void CConnectionTestView::BeginInplaceEdit() {
    const QModelIndex index = m_model->index(m_row, m_column);
    const QRect cell = visualRect(index);
    m_editor->setGeometry(cell.left() + 3, cell.top() + 1, cell.width() - 3, cell.height() - 1);
    m_editor->setText(m_model->CellText(m_row, m_column));
    m_editor->show();
    m_editor->setFocus();
    m_editor->selectAll();
}

void CConnectionTestView::EndInplaceEdit(bool commit) {
    if (!m_editor->isVisible())
        return;
    // Text and cell are copied before the editor is hidden, because hiding it can take away the
    // focus and bring this method in again through eventFilter. That inner call does not commit.
    const QString text = m_editor->text();
    const int row = m_row;
    const int column = m_column;
    m_editor->hide();
    viewport()->update();
    // An unchanged text is not sent on, so merely opening a cell and pressing Return does not
    // touch the document.
    if (commit && text != m_model->CellText(row, column))
        m_doc.SetCellText(row, column, text.toStdString());
}

bool CConnectionTestView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                // Return and Enter store the text, Escape drops it, and so does losing the focus
                // below. The key is consumed here, so the table does not act on it as well.
                EndInplaceEdit(key != Qt::Key_Escape);
                setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            EndInplaceEdit(false);
        }
    }
    return QTableView::eventFilter(watched, event);
}

// The caller deletes the menu, which would otherwise stay until the view goes. The actions belong
// to whoever made them and survive it. Ids for which the hook has no action are left out.
QMenu* CConnectionTestView::MakeContextMenu() {
    const auto test = m_doc.GetConnectionTest();
    if (!test || !m_hooks.action)
        return nullptr;
    auto* menu = new QMenu(this);
    for (int id : ContextMenuEntries(test.get(), GetCurSel(), m_column)) {
        if (id == 0) {
            menu->addSeparator();
        } else if (QAction* action = m_hooks.action(id)) {
            menu->addAction(action);
        }
    }
    return menu;
}

void CConnectionTestView::contextMenuEvent(QContextMenuEvent* event) {
    // The event's global position is converted because indexAt works in viewport coordinates.
    Remember(viewport()->mapFromGlobal(event->globalPos()));
    if (QMenu* menu = MakeContextMenu()) {
        menu->exec(event->globalPos());
        delete menu;
    }
}

void CConnectionTestView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kProjectItemsMime))
        event->acceptProposedAction();
}

void CConnectionTestView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kProjectItemsMime)) {
        // Accepted over any cell; whether the cell can take the items is decided only by DropAt.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void CConnectionTestView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(kProjectItemsMime) || !DropAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Returns false without a test, or over a pin list in a later row of a net. A drop outside the
// rows is passed on with row -1.
bool CConnectionTestView::DropAt(const QPoint& pos) {
    const auto test = m_doc.GetConnectionTest();
    if (!test)
        return false;
    const QModelIndex index = indexAt(pos);
    m_dropRow = index.isValid() ? index.row() : -1;
    m_dropColumn = index.isValid() ? index.column() : columnAt(pos.x());
    const auto shown = test->GetTestPatterns().GetAt(m_dropRow);
    if (shown && (m_dropColumn == kColumnOutputPins || m_dropColumn == kColumnInputPins) &&
        !shown->m_firstOfNet)
        return false;
    // The drop cell has to be stored before this call, since GetDropCell is how the document can
    // ask where the items landed.
    m_doc.DropPins(m_hooks.dropText ? m_hooks.dropText() : std::string());
    return true;
}
