/*
 * Shows the signal names beside the waves and turns mouse, menu and drag input into changes of the
 * document's pattern. The base class holds the selected row and handles selection, row moves and
 * group notation; the live class adds delete, group creation and drops, and passes other commands
 * down to the base. StateOf decides whether a command is allowed, and RunCommand asks it again
 * before acting. The row geometry comes from the shared view base, and rows are looked up in the
 * pattern at each use, so the selection is a plain index that must follow moves and deletions.
 */
#include "waveform/gui/wave_name_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

#include "waveform/gui/wave_painter.h"
#include "waveform/gui/wave_style.h"
#include "waveform/wave_doc.h"

namespace {

const CSignal* SignalAt(const CWaveBaseDoc& doc, int row) {
    const auto& signals = doc.GetPattern()->GetSignals();
    // Rows come from mouse positions or from a selection of -1, so an index outside the list is
    // normal and gives null.
    if (row < 0 || row >= static_cast<int>(signals.size()))
        return nullptr;
    return signals[static_cast<std::size_t>(row)].get();
}

const CGroup* GroupAt(const CWaveBaseDoc& doc, int row) {
    const CSignal* signal = SignalAt(doc, row);
    // The cast is valid only because IsGroup has been tested; a pin or an empty row gives null.
    return signal && signal->IsGroup() ? static_cast<const CGroup*>(signal) : nullptr;
}

void Remove(std::vector<int>& ids, int id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

}  // namespace

CWaveBaseNameView::CWaveBaseNameView(CWaveBaseDoc& doc, QWidget* parent)
    : QWidget(parent), CWaveBaseView(doc), m_font(wave_style::PaneFont()) {
    setObjectName("WaveNameView");
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

void CWaveBaseNameView::InvalidateRows(int firstRow, int count) {
    update(0, Rows().NameRowTop(firstRow), width(), count * Rows().rowHeight);
}

void CWaveBaseNameView::SelectAt(int y) {
    SyncRowCount();
    // The old row is repainted to remove its highlight and the new one to draw it. A click outside
    // the rows stores -1 and so clears the selection.
    if (m_selected >= 0)
        InvalidateRows(m_selected, 1);
    m_selected = Rows().RowAt(y);
    if (m_selected >= 0)
        InvalidateRows(m_selected, 1);
}

QString CWaveBaseNameView::TooltipAt(int y) const {
    const CGroup* group = GroupAt(Document(), Rows().RowAt(y));
    if (!group)
        return {};
    QString text;
    for (const CPin& member : group->GetPins())
        text += QString::fromStdString(member.GetName()) + ", ";
    text.chop(1);
    return text;
}

void CWaveBaseNameView::PaintTo(QPainter& p, int endRow, bool printing, const QFont& font) {
    // The pane's own width is used for printing as well.
    wave_paint::Names(p, *Document().GetPattern(), Rows(), endRow, width(),
                      printing ? -1 : m_selected, printing, font);
}

void CWaveBaseNameView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), wave_style::kNameBackground);
    PaintTo(p, wave_paint::ScreenEndRow(Rows()), false, m_font);
}

void CWaveBaseNameView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // As many rows as the wave pane, which loses its horizontal scroll bar's height.
    FitRows(height(), style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void CWaveBaseNameView::mousePressEvent(QMouseEvent* event) {
    // The right button selects too, so the context menu acts on the row under the pointer.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        SelectAt(static_cast<int>(event->position().y()));
    QWidget::mousePressEvent(event);
}

void CWaveBaseNameView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta != 0)
        Q_EMIT WheelLines(delta < 0 ? 1 : -1);
    event->accept();
}

bool CWaveBaseNameView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = TooltipAt(help->pos().y());
        // An empty text hides the tooltip, so that one from a group does not linger over a pin.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

std::vector<int> CWaveBaseNameView::MenuCommands() const {
    std::vector<int> ids{kCmdWaveUp, kCmdWaveDown, kCmdWaveBinary, kCmdWaveHex};
    if (m_selected < 0 || m_selected >= Rows().rowCount) {
        ids.clear();
        return ids;
    }
    const CGroup* group = GroupAt(Document(), m_selected);
    // A pin has no notation, so both entries go. A group loses the one it already uses: a
    // hexadecimal group is offered only Binary.
    if (!group) {
        Remove(ids, kCmdWaveBinary);
        Remove(ids, kCmdWaveHex);
    } else {
        Remove(ids, group->GetFormat() == kGroupBinary ? kCmdWaveBinary : kCmdWaveHex);
    }
    if (m_selected == 0)
        Remove(ids, kCmdWaveUp);
    else if (m_selected == Rows().rowCount - 1)
        Remove(ids, kCmdWaveDown);
    return ids;
}

void CWaveBaseNameView::contextMenuEvent(QContextMenuEvent* event) {
    SyncRowCount();
    QMenu menu(this);
    // The id travels in the action's data, so the choice can be read back without comparing texts.
    for (int id : MenuCommands()) menu.addAction(WaveMenuText(id))->setData(id);
    if (menu.isEmpty())
        return;
    if (QAction* chosen = menu.exec(event->globalPos())) {
        const int id = chosen->data().toInt();
        // Commands this column handles run here. Add is not among them, so it goes out as a
        // signal.
        if (StateOf(id).handled)
            RunCommand(id);
        else
            Q_EMIT CommandRequested(id);
    }
}

WaveCommandState CWaveBaseNameView::StateOf(int id) const {
    const int count = static_cast<int>(Document().GetPattern()->GetSignals().size());
    const CGroup* group = GroupAt(Document(), m_selected);
    switch (id) {
        case kCmdWaveUp:
            return {true, m_selected > 0 && m_selected < count};
        case kCmdWaveDown:
            // With 4 signals, row 2 can move down (3 < 4) and row 3 cannot (4 < 4 fails).
            return {true, m_selected != -1 && m_selected + 1 < count};
        case kCmdWaveBinary:
            return {true, group && group->GetFormat() == kGroupHex};
        case kCmdWaveHex:
            return {true, group && group->GetFormat() != kGroupHex};
        default:
            return {};
    }
}

void CWaveBaseNameView::RunCommand(int id) {
    if (!StateOf(id).enabled)
        return;
    // The old index is kept because the selection is moved first: the document needs the row the
    // signal is leaving, while a repaint set off by the move should already find the highlight on
    // its new row.
    const int row = m_selected;
    switch (id) {
        case kCmdWaveUp:
            m_selected = row - 1;
            Document().MoveSignalUp(row);
            break;
        case kCmdWaveDown:
            m_selected = row + 1;
            Document().MoveSignalDown(row);
            break;
        case kCmdWaveBinary:
        case kCmdWaveHex:
            Document().SetGroupFormat(row, id == kCmdWaveBinary ? kGroupBinary : kGroupHex,
                                      nullptr);
            InvalidateRows(row, 1);
            break;
        default:
            break;
    }
}

// The live column.

CWaveNameView::CWaveNameView(CWaveDoc& doc, WaveNameViewHost host, QWidget* parent)
    : CWaveBaseNameView(doc, parent), m_doc(doc), m_host(std::move(host)) {
    // Without this Qt delivers no drag or drop events to the widget.
    setAcceptDrops(true);
}

WaveCommandState CWaveNameView::StateOf(int id) const {
    switch (id) {
        case kCmdWaveDelete:
            return {true, !m_doc.IsSampling() && SignalAt(m_doc, SelectedRow()) != nullptr};
        case kCmdWaveCreateGroup:
            // The test for makeGroup belongs here because RunCommand calls it with no check of its
            // own.
            return {true, !m_doc.IsSampling() && !m_doc.GetPattern()->GetPorts().empty() &&
                              static_cast<bool>(m_host.makeGroup)};
        default:
            return CWaveBaseNameView::StateOf(id);
    }
}

void CWaveNameView::RunCommand(int id) {
    if (!StateOf(id).enabled)
        return;
    if (id == kCmdWaveDelete) {
        m_doc.DeleteSignal(SelectedRow());
        return;
    }
    if (id == kCmdWaveCreateGroup) {
        std::string name;
        PortPtrList members;
        int format = kGroupHex;
        // Cancel adds nothing, and a format other than hexadecimal is stored as binary.
        if (m_host.makeGroup(m_doc.GetPattern()->GetPorts(), name, members, format))
            m_doc.AddGroup(name, members, format == kGroupHex ? kGroupHex : kGroupBinary);
        return;
    }
    CWaveBaseNameView::RunCommand(id);
}

std::vector<int> CWaveNameView::MenuCommands() const {
    std::vector<int> ids = CWaveBaseNameView::MenuCommands();
    const bool selected = SelectedRow() >= 0 && SelectedRow() < Rows().rowCount;
    // The base entries are regrouped around the live ones. For a hexadecimal group in a middle row
    // the menu reads Add, Delete, Up, Down, Create Group, Binary; while sampling, only Up, Down
    // and Binary remain.
    std::vector<int> menu{kCmdWaveAdd};
    if (selected)
        menu.push_back(kCmdWaveDelete);
    for (int id : ids)
        if (id == kCmdWaveUp || id == kCmdWaveDown)
            menu.push_back(id);
    menu.push_back(kCmdWaveCreateGroup);
    for (int id : ids)
        if (id == kCmdWaveBinary || id == kCmdWaveHex)
            menu.push_back(id);
    if (m_doc.IsSampling()) {
        Remove(menu, kCmdWaveAdd);
        Remove(menu, kCmdWaveDelete);
        Remove(menu, kCmdWaveCreateGroup);
    }
    if (m_doc.GetPattern()->GetPorts().empty())
        Remove(menu, kCmdWaveCreateGroup);
    return menu;
}

bool CWaveNameView::AcceptsDrop() const {
    // The decision rests on the host's drag list, not on the data the event carries.
    return !m_doc.IsSampling() && m_host.dragPorts && !m_host.dragPorts().empty();
}

void CWaveNameView::dragEnterEvent(QDragEnterEvent* event) {
    if (AcceptsDrop()) {
        // The action is forced to copy, so the source is not told that its items were moved away.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CWaveNameView::dragMoveEvent(QDragMoveEvent* event) {
    if (AcceptsDrop()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CWaveNameView::dropEvent(QDropEvent* event) {
    if (!AcceptsDrop()) {
        event->ignore();
        return;
    }
    // The lists have to be read before they are cleared below. The group callback is optional, and
    // without it only ports are dropped.
    m_doc.DropSignals(m_host.dragPorts(),
                      m_host.dragGroups ? m_host.dragGroups() : SignalPtrList{});
    if (m_host.clearDragPorts)
        m_host.clearDragPorts();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CWaveNameView::RowsAppended(int row) {
    // With top row 2 and 5 visible rows, rows 2 to 6 are on screen. A new row 7 becomes the top
    // row; a new row 4 repaints the 3 rows from 4 to 6.
    if (row < TopRow() || row >= TopRow() + VisibleRows())
        SetTopRow(row);
    else
        InvalidateRows(row, TopRow() + VisibleRows() - row);
}

void CWaveNameView::OnSignalDeleted(int row) {
    const int count = Rows().rowCount;
    // If the last row was selected and removed, the selection moves up to the new last row; with
    // no rows left this gives -1.
    if (SelectedRow() >= count)
        SetSelected(count - 1);
    if (row > SelectedRow() && SelectedRow() >= 0)
        row = SelectedRow();
    const int top = TopRow();
    // The unsigned comparison also covers a list shorter than the pane: 3 rows in a pane of 5 give
    // -2, which becomes a huge number, so the test fails and nothing scrolls.
    if (static_cast<unsigned>(top) >= static_cast<unsigned>(count - VisibleRows())) {
        if (top > row)
            return;
        SetTopRow(top - 1);
    }
    if (top <= row && row < top + VisibleRows())
        InvalidateRows(row, top + VisibleRows() - row);
    update();
}
