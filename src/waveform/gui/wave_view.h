#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QString>

#include "waveform/gui/wave_base_view.h"
#include "waveform/gui/wave_commands.h"
#include "waveform/wave_scale.h"

class QPainter;
class QTimer;

// The wave pane of both waveform windows: a time axis over one row of levels or bus values
// per signal, the zoom and horizontal position, the line cursor C and markers M1 and M2, and
// the texts of the status panes. Times are milliseconds from the oldest sample kept.
class CWaveBaseWaveView : public QAbstractScrollArea, public CWaveBaseView {
    Q_OBJECT
public:
    CWaveBaseWaveView(CWaveBaseDoc& doc, QWidget* parent = nullptr);
    ~CWaveBaseWaveView() override;

    const WaveScale& Scale() const { return m_scale; }
    double CursorTime() const { return m_cursor; }
    double Marker1Time() const { return m_marker1; }
    double Marker2Time() const { return m_marker2; }

    WaveCommandState StateOf(int id) const;
    void RunCommand(int id);

    // The text of a status pane and whether it is enabled.
    struct PaneText {
        QString text;
        bool enabled = false;
    };
    PaneText Pane(int id) const;

    void ScrollToTime(double t);
    void SetHorzPosition(int position);
    // Paints the pane's clip as the screen shows it: header, rows and time lines.
    void PaintTo(QPainter& p, const QRect& clip);
    // The rows and lines only, for the printout: rows from the top row to endRow.
    void PaintRowsForPrint(QPainter& p, int endRow, int bottom, const QFont& font);
    // While the print preview is open the pane ignores size changes.
    void SetPreview(bool preview) { m_preview = preview; }
    bool IsPreview() const { return m_preview; }
    const QFont& PaneFont() const { return m_font; }
    // The pane as the paints left it: every paint goes through this off-screen image.
    const QImage& PaintedImage() const { return m_buffer; }

Q_SIGNALS:
    // The cursor, a marker or the scale changed: the status panes follow.
    void TimesChanged();
    // The vertical scroll bar moved to a top row; the name column follows.
    void TopRowScrolled(int top);
    // The wheel turned by one notch: both panes move one row.
    void WheelLines(int lines);
    // Print (57607) or preview (57609) asked for; the frame runs it.
    void PrintRequested(bool preview);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    void OnGroupFormatChanged(int row) override { InvalidateRows(row, 1); }
    void InvalidateAll() override;
    void InvalidateRows(int firstRow, int count) override;
    void TopRowChanged() override;

    void ComputeScale();
    void UpdateHorzScrollBar();
    void UpdateVertScrollBar();
    // Cursor and markers unplaced, the view at the start of the data.
    void ResetLines();
    void ResetHorizontal();
    int ClientWidth() const;
    int RowsBottom() const;
    void InvalidateColumn(double t);

    WaveScale m_scale;

private:
    void DragCursorTo(int x);
    void RepeatDrag();

    double m_cursor = -1.0;
    double m_marker1 = -1.0;
    double m_marker2 = -1.0;
    bool m_preview = false;
    bool m_dragging = false;
    QFont m_font;
    QImage m_buffer;
    QTimer* m_dragRepeat = nullptr;
    int m_lastDragX = 0;
};

// The live display's wave pane: follows the document's hints, scrolling to new samples.
class CWaveView : public CWaveBaseWaveView {
    Q_OBJECT
public:
    using CWaveBaseWaveView::CWaveBaseWaveView;

protected:
    void OnUpdateAll() override;
    void OnPortsAdded(int row) override;
    void OnSignalDeleted(int row) override;
    void OnGroupAdded(int row) override;
    void OnSampleAdded(int index) override;
    void OnIntervalChanged() override;
    void OnSamplingStarted() override;
};

// The viewer's wave pane: the file's samples do not change.
class CWaveViewerWaveView : public CWaveBaseWaveView {
    Q_OBJECT
public:
    using CWaveBaseWaveView::CWaveBaseWaveView;

protected:
    void OnUpdateAll() override {}
};
