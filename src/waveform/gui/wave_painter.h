#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include "model/pin_value.h"
#include "waveform/wave_scale.h"

class CWaveBaseDoc;
class CWaveViewPattern;
class QImage;
class QPainter;

// Painting of the waveform panes in layers over the geometry of WaveScale and WaveRows: the
// caller fills the backgrounds, then the time axis, the signal rows and the time lines. All
// coordinates are the pane's own; printing translates and scales the painter.
namespace wave_paint {

// The colour of a sampled pin: Z, else input or output by its direction.
QColor StatusColour(CPinStatus status);
// The y of a pin's level in a row: high 3 below the top, low 3 above the bottom, Z between.
int LevelY(CPinStatus status, int rowTop, int rowHeight);

// Ticks between x from and to, and the header's bottom line. Printing turns a white pen black.
void TimeAxis(QPainter& p, const WaveScale& scale, int from, int to, int headerHeight,
              bool printing);

// The rows from the top row to endRow (exclusive) between x from and to, the rows' tops from rows.
// Zoomed out, the samples that fall in one pixel column make one vertical line over the levels they
// visit: the cost is one rectangle per column and row, not one per sample.
// direct: the image the painter paints on, when the lines may be written into its pixels
// (the screen's off-screen image; the painter must not transform). Texts go through the
// painter after the lines. summaries: far zoomed out, the columns are read from the document's
// block summaries (false reads every sample, with the same picture).
void SignalRows(QPainter& p, const CWaveBaseDoc& doc, const WaveScale& scale, const WaveRows& rows,
                int endRow, int from, int to, const QFont& font, QImage* direct = nullptr,
                bool summaries = true);

// A group value's text, placed.
struct TextItem {
    QRect rect;
    QColor colour;
    QString text;
};

// The line cursor (solid), marker 1 (dashed) and marker 2 (dotted) where placed (>= 0) and
// within from..to, from y top to bottom.
void TimeLines(QPainter& p, const WaveScale& scale, double cursor, double marker1, double marker2,
               int from, int to, int top, int bottom);

// The name column's rows: names at the left margin, the selected row in exchanged colours;
// printing draws black text without background.
void Names(QPainter& p, const CWaveViewPattern& pattern, const WaveRows& rows, int endRow,
           int width, int selected, bool printing, const QFont& font);

// The rows a pane paints: from the top row to the one the pane's bottom cuts, or to the end
// of the list.
int ScreenEndRow(const WaveRows& rows);

}  // namespace wave_paint
