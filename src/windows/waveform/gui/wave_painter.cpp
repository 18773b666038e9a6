/*
 * Draws the parts of a wave view: time axis, signal rows, time lines and the name column. The
 * functions keep no state; the caller passes the scale, the row geometry and the pixel range to
 * paint. SignalRows finds the first sample for that range and hands each row to PinRow or BusRow,
 * which walk the samples until they pass the right edge. Sample columns come from WaveScale and
 * row tops from WaveRows, so the drawing follows the same geometry as the rest of the view.
 */
#include "windows/waveform/gui/wave_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>

#include "windows/waveform/gui/wave_style.h"
#include "windows/waveform/wave_base_doc.h"

namespace wave_paint {
namespace {

using wave_style::kLevelInset;

// One pin row: each run of samples that share a pixel column draws one vertical line over
// the levels it visits (from the level before it) and a horizontal line at its last level
// up to the next sample's column.
void PinRow(QPainter& p, const CSamplingResult& samples, const WaveScale& scale, int port,
            int rowTop, int rowHeight, std::int64_t first, int to) {
    const std::int64_t count = samples.GetCount();
    std::int64_t s = first;
    int previousY = -1;
    // The level before the first drawn sample is needed for an edge that falls exactly on the left
    // border of the painted range. At sample 0 there is none, and -1 marks that.
    if (s > 0)
        previousY = LevelY(samples.GetResult(static_cast<std::uint32_t>(s - 1))[port], rowTop,
                           rowHeight);
    int x = scale.SampleX(s);
    while (s < count && x < to) {
        // Without a previous level the range starts out empty, so the first sample sets both ends
        // and no edge is drawn for it alone.
        int low = previousY < 0 ? INT32_MAX : previousY, high = previousY;
        CPinStatus status = 0;
        int nextX = x;
        // At 100 ms per sample and 1000 ms per pixel about ten samples share a column. They are
        // merged into one vertical line from the lowest to the highest y, so a short pulse still
        // shows when zoomed out.
        do {
            status = samples.GetResult(static_cast<std::uint32_t>(s))[port];
            const int y = LevelY(status, rowTop, rowHeight);
            low = std::min(low, y);
            high = std::max(high, y);
            ++s;
            nextX = scale.SampleX(s);
        } while (s < count && nextX == x);
        const int y = LevelY(status, rowTop, rowHeight);
        const QColor colour = StatusColour(status);
        if (high > low)
            p.fillRect(x, low, 1, high - low + 1, colour);
        // The width is at least 1, so a sample whose successor falls in the same column stays
        // visible.
        p.fillRect(x, y, std::max(1, nextX - x), 1, colour);
        previousY = y;
        x = nextX;
    }
}

void BusText(QPainter& p, const CGroup& group, const GroupValue& value, QColor colour, int left,
             int right, int rowTop) {
    const QString text = QString::fromStdString(CGroup::FormatValue(value, group.GetFormat()));
    const QFontMetrics metrics(p.font());
    // Text that does not fit is left out, not clipped. A text 20 pixels wide needs change points
    // at least 22 pixels apart: at 21 the test is 20 >= 20 and it is skipped.
    if (metrics.horizontalAdvance(text) >= right - left - 1)
        return;
    p.setPen(colour);
    p.drawText(QRect(left, rowTop + kLevelInset + wave_style::kBusTextInset, right - left,
                     metrics.height()),
               Qt::AlignHCenter | Qt::AlignTop, text);
}

// One group row: a vertical line at every change of value, two horizontal lines, and each
// value's text centred between its change points where it fits.
void BusRow(QPainter& p, const CSamplingResult& samples, const WaveScale& scale,
            const CGroup& group, int rowTop, int rowHeight, std::int64_t first, int to,
            int viewWidth) {
    // The first member's status gives the row its colour, so a group without members has nothing
    // to draw from.
    if (group.GetPins().empty())
        return;
    const int firstMember = group.GetPins().front().GetPortIndex();
    const std::int64_t count = samples.GetCount();
    const int top = rowTop + kLevelInset, bottom = rowTop + rowHeight - kLevelInset;
    // Data starts at view x 0 minus the scroll offset: scrolled by 5 ticks, that is -50. The text
    // of a value that began left of the view is centred from there unless a change is seen first.
    int lastChange = -scale.ScrollPixels();  // the start of the data when none is seen
    GroupValue previous;
    bool hasPrevious = first > 0;
    if (hasPrevious)
        previous = group.GetValue(samples.GetResult(static_cast<std::uint32_t>(first - 1)));
    QColor colour = wave_style::kOutput;
    std::int64_t s = first;
    int x = scale.SampleX(s);
    while (s < count && x < to) {
        const auto sample = samples.GetResult(static_cast<std::uint32_t>(s));
        const GroupValue value = group.GetValue(sample);
        const QColor valueColour = StatusColour(sample[firstMember]);
        // A change ends the previous value, so its text is drawn now, in its own colour, between
        // the last change and this one. The new value's text waits for its own end.
        if (hasPrevious && value != previous) {
            p.fillRect(x, top, 1, bottom - top + 1, valueColour);
            BusText(p, group, previous, colour, lastChange, x, rowTop);
            lastChange = x;
        }
        ++s;
        const int nextX = scale.SampleX(s);
        const int width = std::max(1, nextX - x);
        p.fillRect(x, top, width, 1, valueColour);
        p.fillRect(x, bottom, width, 1, valueColour);
        previous = value;
        colour = valueColour;
        hasPrevious = true;
        x = nextX;
    }
    // The last value has no change after it to trigger its text. It ends at the end of the data or
    // at the view's right edge, whichever comes first. If no sample was drawn, there is no text
    // either.
    if (hasPrevious && s > first)
        BusText(p, group, previous, colour, lastChange,
                std::min(scale.SampleX(count), viewWidth), rowTop);
}

}  // namespace

// High impedance takes precedence over the direction, so a floating pin has the same colour as
// input and output.
QColor StatusColour(CPinStatus status) {
    if (PinStatusValue(status) == kPinHighZ)
        return wave_style::kHighZ;
    return PinStatusDirection(status) == 0 ? wave_style::kInput : wave_style::kOutput;
}

// Smaller y is higher on the screen. With a row top of 21 and a height of 30, a status that is
// neither high nor low lies at 36, midway between the two levels.
int LevelY(CPinStatus status, int rowTop, int rowHeight) {
    switch (PinStatusValue(status)) {
    case kPinHigh:
        return rowTop + kLevelInset;
    case kPinLow:
        return rowTop + rowHeight - kLevelInset;
    default:
        return rowTop + rowHeight / 2;
    }
}

void TimeAxis(QPainter& p, const WaveScale& scale, int from, int to, int headerHeight,
              bool printing) {
    // A white axis would vanish on paper, so it is printed black; other colours are kept.
    const QColor pen = printing && wave_style::kAxis == Qt::white ? QColor(Qt::black)
                                                                   : wave_style::kAxis;
    // Ticks stand on the axis line: each ends one pixel above headerHeight, where the line itself
    // is drawn.
    for (const auto& tick : scale.Ticks(from, to, headerHeight))
        p.fillRect(tick.x, headerHeight - tick.length, 1, tick.length, pen);
    p.fillRect(from, headerHeight, to - from + 1, 1, pen);
}

int ScreenEndRow(const WaveRows& rows) {
    // One row more than the whole visible ones, for the row cut off at the bottom edge, but not
    // past the last row.
    return std::min(rows.rowCount, rows.topRow + rows.visibleRows + 1);
}

void SignalRows(QPainter& p, const CWaveBaseDoc& doc, const WaveScale& scale,
                const WaveRows& rows, int endRow, int from, int to, const QFont& font) {
    const CSamplingResult& samples = doc.GetSamples();
    if (samples.GetCount() == 0)
        return;
    p.setFont(font);
    // A range that begins before the data would give a negative sample number.
    const std::int64_t first = std::max<std::int64_t>(0, scale.SampleAt(from));
    const auto& signals = doc.GetPattern()->GetSignals();
    const int last = std::min<int>(static_cast<int>(signals.size()), endRow);
    for (int row = rows.topRow; row < last; ++row) {
        const CSignal& signal = *signals[static_cast<std::size_t>(row)];
        const int top = rows.WaveRowTop(row);
        // A group's value texts sit between its change points: its row is drawn over the
        // whole width, whatever the clip.
        if (signal.IsGroup())
            BusRow(p, samples, scale, static_cast<const CGroup&>(signal), top, rows.rowHeight,
                   std::max<std::int64_t>(0, scale.SampleAt(0)), std::max(to, scale.width),
                   scale.width);
        else
            PinRow(p, samples, scale, static_cast<const CPin&>(signal).GetPortIndex(), top,
                   rows.rowHeight, first, to);
    }
}

void TimeLines(QPainter& p, const WaveScale& scale, double cursor, double marker1,
               double marker2, int from, int to, int top, int bottom) {
    struct Line {
        double t;
        QColor colour;
        Qt::PenStyle style;
    };
    const Line lines[] = {{cursor, wave_style::kCursor, Qt::SolidLine},
                          {marker1, wave_style::kMarker1, Qt::DashLine},
                          {marker2, wave_style::kMarker2, Qt::DotLine}};
    for (const Line& line : lines) {
        // A negative time stands for a line that is not set.
        if (line.t < 0)
            continue;
        const int x = scale.LineX(line.t);
        if (x < from || x > to)
            continue;
        // Width 0 makes a cosmetic pen, one pixel wide under any painter transformation.
        QPen pen(line.colour, 0, line.style);
        p.setPen(pen);
        p.drawLine(x, top, x, bottom);
    }
}

void Names(QPainter& p, const CWaveViewPattern& pattern, const WaveRows& rows, int endRow,
           int width, int selected, bool printing, const QFont& font) {
    p.setFont(font);
    const QFontMetrics metrics(font);
    // Paper is white, so white text turns black and a black background turns white. Both are
    // adjusted, because a selected row swaps them.
    const QColor text = printing && wave_style::kNameText == Qt::white ? QColor(Qt::black)
                                                                        : wave_style::kNameText;
    const QColor background = printing && wave_style::kNameBackground == Qt::black
                                  ? QColor(Qt::white)
                                  : wave_style::kNameBackground;
    const auto& signals = pattern.GetSignals();
    const int last = std::min<int>(static_cast<int>(signals.size()), endRow);
    for (int row = rows.topRow; row < last; ++row) {
        const int top = rows.NameRowTop(row);
        const bool isSelected = row == selected;
        if (isSelected)
            p.fillRect(0, top, width, rows.rowHeight, text);
        p.setPen(isSelected ? background : text);
        // Centres the text in the row. For row 2 with top row 0, the row top is 80; with a row
        // height of 30 and a font height of 16 the text starts at 80 + 15 - 8 = 87.
        const int y = top + rows.rowHeight / 2 - metrics.height() / 2;
        p.drawText(QRect(wave_style::kNameMargin, y, width - wave_style::kNameMargin,
                         metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(signals[static_cast<std::size_t>(row)]->GetName()));
    }
}

}  // namespace wave_paint
