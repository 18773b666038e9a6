/*
 * Draws the wave pane and turns mouse, scroll bar and command input into changes of the line times
 * and of m_scale. The scale works on copies of the sample count and pane width, so these are
 * refreshed from the document and the viewport before they are relied on. Changes mark areas for
 * repaint, and paintEvent later draws them through an off-screen image. A line time below zero
 * means unplaced. The live pane near the end reacts to document changes and scrolls along with new
 * samples.
 */
#include "waveform/gui/wave_view.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "base/string_table.h"
#include "waveform/gui/wave_painter.h"
#include "waveform/gui/wave_style.h"
#include "waveform/wave_base_doc.h"

// The row height goes into the one shared preferences object, so each new wave view sets it again.
// A font 16 pixels high gives 16 + 2 x 5 = 26.
CWaveBaseWaveView::CWaveBaseWaveView(CWaveBaseDoc& doc, QWidget* parent)
    : QAbstractScrollArea(parent), CWaveBaseView(doc), m_font(wave_style::PaneFont()) {
    setObjectName("WaveView");
    // The row height follows the wave pane's font: text height + 2 x (3 + 2).
    WavePreferences().rowHeight =
        QFontMetrics(m_font).height() + 2 * (wave_style::kLevelInset + wave_style::kBusTextInset);
    SyncRowCount();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With this attribute Qt does not clear the viewport before a paint, so PaintTo has to cover
    // every pixel of its clip.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { SetHorzPosition(value); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        SetTopRow(value);
        Q_EMIT TopRowScrolled(TopRow());
    });
    m_dragRepeat = new QTimer(this);
    m_dragRepeat->setInterval(50);
    connect(m_dragRepeat, &QTimer::timeout, this, [this] { RepeatDrag(); });
    ComputeScale();
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
}

CWaveBaseWaveView::~CWaveBaseWaveView() = default;

int CWaveBaseWaveView::ClientWidth() const {
    return viewport()->width();
}

int CWaveBaseWaveView::RowsBottom() const {
    return Rows().visibleRows * Rows().rowHeight + Rows().headerHeight + 1;
}

// The sampling interval is read here and not in the later refreshes, so a changed interval needs
// this call before times are converted again.
void CWaveBaseWaveView::ComputeScale() {
    m_scale.intervalMs = Document().GetSamplingInterval();
    m_scale.sampleCount = Document().GetSamples().GetCount();
    m_scale.width = ClientWidth();
}

void CWaveBaseWaveView::UpdateHorzScrollBar() {
    m_scale.sampleCount = Document().GetSamples().GetCount();
    m_scale.width = ClientWidth();
    const int total = m_scale.TotalTicks();
    const int visible = m_scale.VisibleTicks();
    QScrollBar* bar = horizontalScrollBar();
    // Without the block, setRange or setValue could emit valueChanged and re-enter SetHorzPosition
    // while the bar is half updated.
    const QSignalBlocker block(bar);
    // With 120 ticks of data and 80 visible the bar runs from 0 to 40; data that fits gives 0 to 0
    // and a disabled bar.
    bar->setRange(0, std::max(0, total - visible));
    bar->setPageStep(std::max(1, visible));
    bar->setValue(m_scale.position);
    bar->setEnabled(total > visible);
}

void CWaveBaseWaveView::UpdateVertScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker block(bar);
    const int count = Rows().rowCount;
    bar->setRange(0, std::max(0, count - Rows().visibleRows));
    bar->setPageStep(std::max(1, Rows().visibleRows));
    bar->setValue(TopRow());
    bar->setEnabled(count > Rows().visibleRows);
}

void CWaveBaseWaveView::TopRowChanged() {
    UpdateVertScrollBar();
}

void CWaveBaseWaveView::InvalidateAll() {
    viewport()->update();
}

void CWaveBaseWaveView::InvalidateRows(int firstRow, int count) {
    const int top = Rows().WaveRowTop(firstRow);
    viewport()->update(0, top, ClientWidth(), count * Rows().rowHeight);
}

void CWaveBaseWaveView::InvalidateColumn(double t) {
    if (t < 0)
        return;
    const int x = m_scale.LineX(t);
    // Three pixels cover the line and one on either side; the height runs past the pane's bottom,
    // where Qt clips it.
    if (x >= 0 && x < ClientWidth())
        viewport()->update(x - 1, Rows().headerHeight + 1, 3, viewport()->height());
}

void CWaveBaseWaveView::ResetLines() {
    m_cursor = m_marker1 = m_marker2 = -1.0;
    Q_EMIT TimesChanged();
}

void CWaveBaseWaveView::ResetHorizontal() {
    m_scale.position = 0;
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
    InvalidateAll();
}

void CWaveBaseWaveView::ScrollToTime(double t) {
    m_scale.sampleCount = Document().GetSamples().GetCount();
    m_scale.width = ClientWidth();
    m_scale.ScrollToTime(t);
    UpdateHorzScrollBar();
    InvalidateAll();
}

// Reached from the scroll bar, cursor drags and new samples. A position that is unchanged after
// clamping returns early; otherwise the bar is set with its signals blocked, so it does not call
// back.
void CWaveBaseWaveView::SetHorzPosition(int position) {
    m_scale.sampleCount = Document().GetSamples().GetCount();
    position = m_scale.ClampedPosition(position);
    if (position == m_scale.position)
        return;
    m_scale.position = position;
    InvalidateAll();
    const QSignalBlocker block(horizontalScrollBar());
    horizontalScrollBar()->setValue(position);
}

void CWaveBaseWaveView::PaintTo(QPainter& p, const QRect& clip) {
    const WaveRows& rows = Rows();
    // Layers into the off-screen image of the whole pane, then the clip copied at once:
    // backgrounds, time axis, rows (their lines written into the pixels), time lines.
    const QSize size = viewport()->size().expandedTo(QSize(clip.right() + 1, clip.bottom() + 1));
    if (m_buffer.size() != size)
        m_buffer = QImage(size, QImage::Format_RGB32);
    const int from = std::max(0, clip.left()), to = clip.right() + 1;
    {
        QPainter bp(&m_buffer);
        bp.fillRect(QRect(from, 0, to - from, rows.headerHeight), wave_style::kHeaderBackground);
        bp.fillRect(QRect(from, rows.headerHeight, to - from, size.height() - rows.headerHeight),
                    wave_style::kRowBackground);
        bp.setClipRect(clip);
        if (clip.top() <= rows.headerHeight)
            wave_paint::TimeAxis(bp, m_scale, from, to, rows.headerHeight, false);
        if (clip.bottom() > rows.headerHeight) {
            wave_paint::SignalRows(bp, Document(), m_scale, rows, wave_paint::ScreenEndRow(rows),
                                   from, to, m_font, &m_buffer);
            wave_paint::TimeLines(bp, m_scale, m_cursor, m_marker1, m_marker2, from, to,
                                  rows.headerHeight + 1, std::max(clip.bottom(), RowsBottom()));
        }
    }
    p.drawImage(clip.topLeft(), m_buffer, clip);
}

void CWaveBaseWaveView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    m_scale.sampleCount = Document().GetSamples().GetCount();
    m_scale.width = ClientWidth();
    PaintTo(p, event->rect());
}

void CWaveBaseWaveView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!m_preview) {
        FitRows(viewport()->height(), 0);
        UpdateHorzScrollBar();
        UpdateVertScrollBar();
    }
}

void CWaveBaseWaveView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_scale.sampleCount = Document().GetSamples().GetCount();
    const int x = static_cast<int>(event->position().x());
    // Pane x to time: at 0.5 ms per pixel and 5 ms per tick, position 4 and x = 30 give 15 + 20 =
    // 35 ms. The next line holds clicks to the right of the data at its end.
    double t = x * m_scale.MsPerPixel() + m_scale.position * m_scale.MsPerTick();
    t = std::min(t, m_scale.DataEnd());
    const auto mods = event->modifiers();
    double* line = &m_cursor;
    // The two-key test has to come first, since the Ctrl test alone also matches Ctrl+Shift. A
    // plain click places the cursor and arms dragging; a marker click does not.
    if ((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier))
        line = &m_marker2;
    else if (mods & Qt::ControlModifier)
        line = &m_marker1;
    else
        m_dragging = true;
    // Both the old and the new column need a repaint, or the line would stay visible where it was.
    InvalidateColumn(*line);
    *line = t;
    InvalidateColumn(*line);
    Q_EMIT TimesChanged();
}

// Moves the cursor with the mouse, and shifts the view by one tick per call when x lies outside
// the pane and there is more to show on that side. The cursor then sits at the left edge, or two
// pixels short of the pane's width on the right. m_lastDragX lets the timer repeat the step while
// the mouse stands still.
void CWaveBaseWaveView::DragCursorTo(int x) {
    m_lastDragX = x;
    const double before = m_cursor;
    const int width = ClientWidth();
    if (x < 0 && m_scale.position > 0) {
        SetHorzPosition(m_scale.position - 1);
        m_cursor = m_scale.ViewStart();
    } else if (x > width && m_scale.position + m_scale.VisibleTicks() < m_scale.TotalTicks()) {
        SetHorzPosition(m_scale.position + 1);
        m_cursor = m_scale.position * m_scale.MsPerTick() + (width - 2) * m_scale.MsPerPixel();
    } else {
        m_cursor = x * m_scale.MsPerPixel() + m_scale.ViewStart();
    }
    // At either end of the data no scrolling is left and x may give a time outside it. The clamp
    // also keeps a drag to the left from producing a negative time, which would read as unplaced.
    m_cursor = std::clamp(m_cursor, 0.0, m_scale.DataEnd());
    InvalidateColumn(before);
    InvalidateColumn(m_cursor);
    Q_EMIT TimesChanged();
    // Outside the pane the cursor keeps moving while the button is held.
    if (x < 0 || x > width)
        m_dragRepeat->start();
    else
        m_dragRepeat->stop();
}

void CWaveBaseWaveView::RepeatDrag() {
    // The button state is asked anew because the release may have been delivered elsewhere;
    // without this test the view would go on scrolling.
    if (!m_dragging || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        m_dragRepeat->stop();
        return;
    }
    DragCursorTo(m_lastDragX);
}

void CWaveBaseWaveView::mouseMoveEvent(QMouseEvent* event) {
    const auto mods = event->modifiers();
    // Ctrl or Shift held during a drag makes mouse moves pass by; m_dragging stays set, so the
    // cursor follows again once the key is up.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton) ||
        (mods & (Qt::ControlModifier | Qt::ShiftModifier))) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    DragCursorTo(static_cast<int>(event->position().x()));
}

void CWaveBaseWaveView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_dragRepeat->stop();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CWaveBaseWaveView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // Only the sign counts, so an event asks for one row however large its delta is. The view does
    // not scroll itself here but leaves that to the signal's receiver.
    if (delta != 0)
        Q_EMIT WheelLines(delta < 0 ? 1 : -1);
    event->accept();
}

void CWaveBaseWaveView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    for (int id :
         {kCmdWaveCursorToMarker1, kCmdWaveCursorToMarker2, kCmdWaveZoomIn, kCmdWaveZoomOut}) {
        if (!StateOf(id).enabled)
            continue;
        QAction* action = menu.addAction(WaveMenuText(id));
        action->setData(id);
    }
    if (menu.isEmpty())
        return;
    // The menu runs its own event loop, so the document can change and reset the lines while it is
    // open; RunCommand therefore checks the state again. A dismissed menu returns null.
    if (QAction* chosen = menu.exec(event->globalPos()))
        RunCommand(chosen->data().toInt());
}

// Decides both what the context menu offers and what RunCommand carries out. Commands that use a
// line need it placed; moving the view to a line and printing also need sampling stopped.
WaveCommandState CWaveBaseWaveView::StateOf(int id) const {
    const bool sampling = Document().IsSampling();
    switch (id) {
        case kCmdWaveSetMarker1:
        case kCmdWaveSetMarker2:
            return {true, m_cursor >= 0};
        case kCmdWaveMoveToCursor:
            return {true, !sampling && m_cursor >= 0};
        case kCmdWaveMoveToMarker1:
            return {true, !sampling && m_marker1 >= 0};
        case kCmdWaveMoveToMarker2:
            return {true, !sampling && m_marker2 >= 0};
        case kCmdWaveCursorToMarker1:
            return {true, m_marker1 >= 0};
        case kCmdWaveCursorToMarker2:
            return {true, m_marker2 >= 0};
        case kCmdWaveZoomIn:
            return {true, m_scale.CanZoomIn()};
        case kCmdWaveZoomOut:
            return {true, m_scale.CanZoomOut()};
        case kCmdWavePrint:
            return {true, !sampling};
        case kCmdWavePrintPreview:
            return {true, !sampling && !m_preview};
        default:
            return {};
    }
}

void CWaveBaseWaveView::RunCommand(int id) {
    if (!StateOf(id).enabled)
        return;
    switch (id) {
        case kCmdWaveSetMarker1:
            InvalidateColumn(m_marker1);
            m_marker1 = m_cursor;
            InvalidateColumn(m_marker1);
            break;
        case kCmdWaveSetMarker2:
            InvalidateColumn(m_marker2);
            m_marker2 = m_cursor;
            InvalidateColumn(m_marker2);
            break;
        case kCmdWaveMoveToCursor:
            ScrollToTime(m_cursor);
            break;
        case kCmdWaveMoveToMarker1:
            ScrollToTime(m_marker1);
            break;
        case kCmdWaveMoveToMarker2:
            ScrollToTime(m_marker2);
            break;
        case kCmdWaveCursorToMarker1:
            // The cursor's old and new columns need no repaint of their own, because ScrollToTime
            // redraws the whole pane.
            m_cursor = m_marker1;
            ScrollToTime(m_cursor);
            break;
        case kCmdWaveCursorToMarker2:
            m_cursor = m_marker2;
            ScrollToTime(m_cursor);
            break;
        case kCmdWaveZoomIn:
        case kCmdWaveZoomOut:
            m_scale.sampleCount = Document().GetSamples().GetCount();
            m_scale.width = ClientWidth();
            if (id == kCmdWaveZoomIn)
                m_scale.ZoomIn(m_cursor);
            else
                m_scale.ZoomOut(m_cursor);
            UpdateHorzScrollBar();
            InvalidateAll();
            break;
        case kCmdWavePrint:
        case kCmdWavePrintPreview:
            // Print requests leave lines and scale alone, so they return without TimesChanged. The
            // zoom commands do send it, because the tick time pane depends on the scale.
            Q_EMIT PrintRequested(id == kCmdWavePrintPreview);
            return;
        default:
            return;
    }
    Q_EMIT TimesChanged();
}

// A difference keeps its sign: a cursor at 12 ms and M1 at 20 ms give -8. Both lines must be
// placed, otherwise the pane gets its bare string and is disabled.
CWaveBaseWaveView::PaneText CWaveBaseWaveView::Pane(int id) const {
    const QString whole = QString::fromStdString(LoadString(id));
    const auto placed = [](double t) { return t >= 0; };
    const auto text = [id](double ms) {
        return QString::fromStdString(TimePaneText(LoadString(id), ms));
    };
    switch (id) {
        case kPaneCursor:
            return placed(m_cursor) ? PaneText{text(m_cursor), true} : PaneText{whole, false};
        case kPaneCursorMarker1:
            return placed(m_cursor) && placed(m_marker1)
                       ? PaneText{text(m_cursor - m_marker1), true}
                       : PaneText{whole, false};
        case kPaneCursorMarker2:
            return placed(m_cursor) && placed(m_marker2)
                       ? PaneText{text(m_cursor - m_marker2), true}
                       : PaneText{whole, false};
        case kPaneMarker1:
            return placed(m_marker1) ? PaneText{text(m_marker1), true} : PaneText{whole, false};
        case kPaneMarker1Marker2:
            return placed(m_marker1) && placed(m_marker2)
                       ? PaneText{text(m_marker1 - m_marker2), true}
                       : PaneText{whole, false};
        case kPaneMarker2:
            return placed(m_marker2) ? PaneText{text(m_marker2), true} : PaneText{whole, false};
        case kPaneTickTime:
            // A tick is ten pixels wide, so 0.5 ms per pixel shows as 5 ms.
            return {QString::fromStdString(FormatTime(m_scale.MsPerPixel() * 10)), true};
        default:
            return {};
    }
}

// The live pane.

void CWaveView::OnUpdateAll() {
    InvalidateAll();
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
}

void CWaveView::OnPortsAdded(int row) {
    // With top row 4 and 10 visible rows, a new row from 4 to 13 leaves the view where it is;
    // another one becomes the top row.
    if (row < TopRow() || row > TopRow() + VisibleRows() - 1)
        SetTopRow(row);
    ResetLines();
    ResetHorizontal();
}

void CWaveView::OnGroupAdded(int row) {
    if (row < TopRow() || row > TopRow() + VisibleRows() - 1)
        SetTopRow(row);
    ResetHorizontal();
}

void CWaveView::OnSignalDeleted(int row) {
    // With fewer rows than fit, the difference is negative and the cast turns it into a huge
    // limit, so the top row stays.
    const auto limit = static_cast<unsigned>(Rows().rowCount - VisibleRows());
    if (static_cast<unsigned>(TopRow()) >= limit && TopRow() <= row)
        SetTopRow(TopRow() - 1);
    ResetLines();
    ResetHorizontal();
}

void CWaveView::OnSampleAdded(int index) {
    const double pps = m_scale.PixelsPerSample();
    const int x = static_cast<int>(index * pps);
    const int scrolled = m_scale.ScrollPixels();
    const int width = ClientWidth();
    // The bar's range has to include the new sample before SetHorzPosition sets the value below,
    // or the bar would clamp it.
    UpdateHorzScrollBar();
    const CSamplingResult& samples = Document().GetSamples();
    if (samples.GetCount() == samples.GetCapacity()) {
        // A full ring dropped its oldest sample: every sample moved one place to the left.
        InvalidateRows(TopRow(), VisibleRows() + 1);
        if (x + pps <= scrolled + width)
            return;
    } else if (scrolled <= x && x + pps <= scrolled + width) {
        // Only the new sample's columns change, and the group rows whose value text moves.
        const int left = std::max(0, static_cast<int>((index - 1) * pps) - scrolled);
        // At 2.5 pixels per sample, sample 100 in an unscrolled view starts at x = 250; the strip
        // runs from 247, where sample 99 starts, to 253.
        const int right = static_cast<int>(x + pps) - scrolled + 1;
        viewport()->update(left, Rows().headerHeight + 1, right - left + 1,
                           RowsBottom() - Rows().headerHeight);
        const auto& signals = Document().GetPattern()->GetSignals();
        for (int row = TopRow();
             row < std::min<int>(static_cast<int>(signals.size()), TopRow() + VisibleRows() + 1);
             ++row)
            if (signals[static_cast<std::size_t>(row)]->IsGroup())
                InvalidateRows(row, 1);
        return;
    }
    // Pixels beyond the right edge become ticks of ten, rounded up so that the sample's end comes
    // into view: 23 pixels scroll 3 ticks.
    const int overflow = static_cast<int>(x + pps - (scrolled + width));
    SetHorzPosition(m_scale.position + overflow / 10 + (overflow % 10 != 0 ? 1 : 0));
}

void CWaveView::OnIntervalChanged() {
    ComputeScale();
    OnSamplingStarted();
}

void CWaveView::OnSamplingStarted() {
    m_scale.position = 0;
    UpdateHorzScrollBar();
    ResetLines();
    InvalidateAll();
}

// Draws straight to the given painter, without backgrounds or the off-screen image. The scale
// keeps the pane's width, so the printout covers the same time span as the screen.
void CWaveBaseWaveView::PaintRowsForPrint(QPainter& p, int endRow, int bottom, const QFont& font) {
    m_scale.sampleCount = Document().GetSamples().GetCount();
    m_scale.width = ClientWidth();
    wave_paint::TimeAxis(p, m_scale, 0, m_scale.width, Rows().headerHeight, true);
    wave_paint::SignalRows(p, Document(), m_scale, Rows(), endRow, 0, m_scale.width, font);
    wave_paint::TimeLines(p, m_scale, m_cursor, m_marker1, m_marker2, 0, m_scale.width - 1,
                          Rows().headerHeight + 1, bottom);
}
