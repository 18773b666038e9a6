#pragma once

#include "waveform/wave_hints.h"
#include "waveform/wave_scale.h"

class CWaveBaseDoc;

// What both panes of a waveform window share: the document, the rows' layout and vertical
// scrolling, and the dispatch of the document's hints to one operation each. A hint the pane
// itself sent is not dispatched to it.
class CWaveBaseView : public IWaveView {
public:
    explicit CWaveBaseView(CWaveBaseDoc& doc);
    ~CWaveBaseView() override;
    CWaveBaseView(const CWaveBaseView&) = delete;
    CWaveBaseView& operator=(const CWaveBaseView&) = delete;

    CWaveBaseDoc& Document() const { return m_doc; }
    const WaveRows& Rows() const { return m_rows; }
    int TopRow() const { return m_rows.topRow; }
    int VisibleRows() const { return m_rows.visibleRows; }

    void OnWaveUpdate(const IWaveView* sender, const WaveUpdate& update) override;

    // The first row shown, clamped so that the last rows fill the pane.
    void SetTopRow(int row);
    // One line up (-1) or down (+1), a page, or the ends.
    void ScrollLines(int lines) { SetTopRow(m_rows.topRow + lines); }
    void ScrollToBottom();

protected:
    virtual void OnUpdateAll() { InvalidateAll(); }
    virtual void OnPortsAdded(int /*row*/) {}
    virtual void OnSignalDeleted(int /*row*/) {}
    virtual void OnSignalMoved(int from, int to);
    virtual void OnGroupAdded(int /*row*/) {}
    virtual void OnGroupFormatChanged(int /*row*/) {}
    virtual void OnSampleAdded(int /*index*/) {}
    virtual void OnIntervalChanged() {}
    virtual void OnSamplingStarted() {}

    // The pane's part.
    virtual void InvalidateAll() = 0;
    virtual void InvalidateRows(int firstRow, int count) = 0;
    virtual void TopRowChanged() {}
    // The rows of a pane of that client height (its horizontal scroll bar's height taken
    // off); the top row follows.
    void FitRows(int clientHeight, int scrollBarHeight);
    WaveRows& MutableRows() { return m_rows; }
    void SyncRowCount();

private:
    CWaveBaseDoc& m_doc;
    WaveRows m_rows;
};
