/*
 * Prints the waveform window on one page: the name column, the signal rows and, below them, a
 * block of text lines with times. Print counts the text rows first, because the logical height of
 * the page depends on them, then has both panes paint themselves through one scaled painter and
 * writes the lines last. The row count and the line builder test the same cursor and marker
 * conditions separately, so a line added to one needs a matching change in the other.
 */
#include "waveform/gui/wave_print.h"

#include <QFontInfo>
#include <QPainter>
#include <QPrinter>
#include <QSplitter>

#include <algorithm>

#include "base/string_table.h"
#include "waveform/gui/wave_frame.h"
#include "waveform/gui/wave_name_view.h"
#include "waveform/gui/wave_style.h"
#include "waveform/gui/wave_view.h"
#include "waveform/wave_base_doc.h"

namespace {

constexpr int kIdsCycle = 1200301;      // "cycle: %d msec"
constexpr int kIdsRange = 1200302;      // "range: %s - %s"
constexpr int kIdsMsPerUnit = 1200303;  // "msec/unit: "

QString Pane(int id, double ms) {
    return QString::fromStdString(TimePaneText(LoadString(id), ms));
}

}  // namespace

int PrintTextRowCount(double cursor, double marker1, double marker2) {
    // A negative time means not placed. With all three placed this gives 4 + 3 + 2 + 1 = 10, one
    // more than the nine lines PrintTextLines then builds.
    const int c = cursor >= 0, m1 = marker1 >= 0, m2 = marker2 >= 0;
    return 4 + (c ? 1 + m1 + m2 : 0) + (m1 ? 1 + m2 : 0) + (m2 ? 1 : 0);
}

std::vector<QString> PrintTextLines(const CWaveBaseWaveView& view) {
    const WaveScale& s = view.Scale();
    const double c = view.CursorTime(), m1 = view.Marker1Time(), m2 = view.Marker2Time();
    std::vector<QString> lines;
    lines.push_back(QString::fromStdString(
        FormatString(kIdsCycle, static_cast<int>(view.Document().GetSamplingInterval()))));
    const std::string from = FormatTime(s.ViewStart());
    // The time at the last visible pixel column, hence width - 1.
    const std::string to = FormatTime((s.width - 1) * s.MsPerPixel() + s.position * s.MsPerTick());
    lines.push_back(QString::fromStdString(FormatString(kIdsRange, from.c_str(), to.c_str())));
    // One unit is ten pixels: at 0.5 ms per pixel the line shows 5.
    lines.push_back(
        QString::fromStdString(LoadString(kIdsMsPerUnit) + FormatTime(s.MsPerPixel() * 10)));
    if (c >= 0) {
        lines.push_back(Pane(kPaneCursor, c));
        // Differences keep their sign: cursor 30 and marker 50 give -20.
        if (m1 >= 0)
            lines.push_back(Pane(kPaneCursorMarker1, c - m1));
        if (m2 >= 0)
            lines.push_back(Pane(kPaneCursorMarker2, c - m2));
    }
    if (m1 >= 0) {
        lines.push_back(Pane(kPaneMarker1, m1));
        if (m2 >= 0)
            lines.push_back(Pane(kPaneMarker1Marker2, m1 - m2));
    }
    if (m2 >= 0)
        lines.push_back(Pane(kPaneMarker2, m2));
    return lines;
}

void CWaveBaseFrame::Print(QPaintDevice& page) {
    CWaveBaseWaveView& wave = WaveView();
    CWaveBaseNameView& names = NameView();
    const WaveRows& rows = wave.Rows();
    const int rowHeight = rows.rowHeight;
    // The window's picture, extended by the text block, stretched over the printable area.
    const int textRows =
        PrintTextRowCount(wave.CursorTime(), wave.Marker1Time(), wave.Marker2Time());
    const int width = Splitter().width();
    const int height = Splitter().height() + textRows * rowHeight;
    QPainter p;
    if (!p.begin(&page))
        return;
    // The whole page maps to this window, so width and height scale independently and everything
    // below can use screen pixels.
    p.setWindow(0, 0, width, height);
    // Fonts keep their screen size in the window's coordinates.
    QFont font = wave.PaneFont();
    // A size in points would be resolved against the printer's resolution; a pixel size scales
    // with the window.
    font.setPixelSize(QFontInfo(wave.PaneFont()).pixelSize());
    p.setFont(font);

    const int nameWidth = Splitter().sizes().value(0, wave_style::kNameColumnWidth);
    const int count = static_cast<int>(Document().GetPattern()->GetSignals().size());
    // With 10 visible rows, 12 signals and top row 5, 7 rows are printed; the outer max gives 0
    // when the top row is past the end.
    const int printed = std::max(0, std::min(rows.visibleRows, count - rows.topRow));
    const int endRow = rows.topRow + printed;
    const int rowsBottom = rows.headerHeight + 1 + printed * rowHeight;

    p.save();
    p.translate(0, 1);
    names.PaintTo(p, endRow, true, font);
    p.restore();
    p.save();
    p.translate(nameWidth + 1, 0);
    // Keeps the rows out of the area right of the pane; restore() lifts the clip and the shift
    // before the text is drawn.
    p.setClipRect(0, 0, wave.viewport()->width(), height);
    wave.PaintRowsForPrint(p, endRow, rowsBottom, font);
    p.restore();

    p.setPen(Qt::black);
    const QFontMetrics metrics(font);
    int y = rowsBottom + 2 * rowHeight;
    for (const QString& line : PrintTextLines(wave)) {
        p.drawText(QRect(wave_style::kNameMargin, y, width, metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop, line);
        y += rowHeight;
    }
    p.end();
}
