/*
 * Keeps a pane's row layout in step with its document and turns the document's update hints into
 * one overridable operation each. The view registers with the document for its whole life, so the
 * document must outlive it. Row count and row height are read afresh before dispatching, scrolling
 * or fitting.
 */
#include "waveform/gui/wave_base_view.h"

#include "waveform/gui/wave_style.h"
#include "waveform/wave_base_doc.h"

CWaveBaseView::CWaveBaseView(CWaveBaseDoc& doc) : m_doc(doc) {
    m_rows.headerHeight = WavePreferences().headerHeight;
    m_rows.rowHeight = WavePreferences().rowHeight;
    SyncRowCount();
    m_doc.AddView(this);
}

CWaveBaseView::~CWaveBaseView() {
    m_doc.RemoveView(this);
}

void CWaveBaseView::SyncRowCount() {
    m_rows.rowCount = static_cast<int>(m_doc.GetPattern()->GetSignals().size());
    m_rows.rowHeight = WavePreferences().rowHeight;
}

void CWaveBaseView::OnWaveUpdate(const IWaveView* sender, const WaveUpdate& update) {
    if (sender == this)
        return;
    // The new count is in place before a handler runs, but the top row is not clamped here; that
    // waits for SetTopRow or FitRows.
    SyncRowCount();
    switch (update.hint) {
        case kWaveHintRebuild:
            OnUpdateAll();
            break;
        case kWaveHintPortsAdded:
            OnPortsAdded(update.first);
            break;
        case kWaveHintSignalDeleted:
            OnSignalDeleted(update.first);
            break;
        case kWaveHintMovedUp:
        case kWaveHintMovedDown:
            OnSignalMoved(update.first, update.second);
            break;
        case kWaveHintGroupAdded:
            OnGroupAdded(update.first);
            break;
        case kWaveHintGroupFormat:
            OnGroupFormatChanged(update.first);
            break;
        case kWaveHintSampleAdded:
            OnSampleAdded(update.first);
            break;
        case kWaveHintIntervalChanged:
            OnIntervalChanged();
            break;
        case kWaveHintSamplingStarted:
            OnSamplingStarted();
            break;
        default:
            break;
    }
}

void CWaveBaseView::SetTopRow(int row) {
    SyncRowCount();
    row = m_rows.ClampedTop(row);
    if (row == m_rows.topRow)
        return;
    m_rows.topRow = row;
    TopRowChanged();
    InvalidateAll();
}

void CWaveBaseView::ScrollToBottom() {
    SyncRowCount();
    SetTopRow(m_rows.rowCount - m_rows.visibleRows);
    // SetTopRow returns without repainting when the top row stays the same, so the repaint is
    // asked for here as well.
    InvalidateAll();
}

// The two rows repainted cover a move only between neighbouring rows. With top row 3 and 5 visible
// rows, last is 7: a move to 8 scrolls down one line.
void CWaveBaseView::OnSignalMoved(int from, int to) {
    const int last = m_rows.topRow + m_rows.visibleRows - 1;
    if (to >= m_rows.topRow && to <= last) {
        InvalidateRows(std::min(from, to), 2);
        return;
    }
    if (to < m_rows.topRow) {
        InvalidateRows(m_rows.topRow + 1, 1);
        ScrollLines(-1);
    } else {
        InvalidateRows(last - 1, 1);
        ScrollLines(1);
    }
}

void CWaveBaseView::FitRows(int clientHeight, int scrollBarHeight) {
    SyncRowCount();
    m_rows.visibleRows =
        WaveRows::FitRows(clientHeight, scrollBarHeight, m_rows.headerHeight, m_rows.rowHeight);
    // With 10 rows, 4 visible and top row 8, the top becomes 6; with fewer rows than fit it
    // becomes 0. TopRowChanged is not called for this.
    if (m_rows.topRow > m_rows.rowCount - m_rows.visibleRows)
        m_rows.topRow = std::max(0, m_rows.rowCount - m_rows.visibleRows);
}
