#include "waveform/gui/wave_painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "waveform/gui/wave_style.h"
#include "waveform/wave_base_doc.h"

namespace wave_paint {
namespace {

using wave_style::kLevelInset;

// StatusColour as a pixel value, for the lines.
struct StatusRgbTable {
    StatusRgbTable() {
        for (int b = 0; b < 256; ++b) rgb[b] = StatusColour(static_cast<CPinStatus>(b)).rgb();
    }
    QRgb rgb[256];
};

const StatusRgbTable kStatusRgb;

inline QRgb StatusRgb(CPinStatus status) {
    return kStatusRgb.rgb[status];
}

// Where the rows' lines go: the painter (printing) or straight into the pixels of the
// screen's off-screen image, one span per line.
class FillSink {
public:
    FillSink(QPainter& p, QImage* image) : m_p(p), m_image(image) {
        if (m_image) {
            m_bits = m_image->bits();
            m_stride = m_image->bytesPerLine();
            m_width = m_image->width();
            m_height = m_image->height();
        }
    }
    void Fill(int x, int y, int w, int h, QRgb rgb) {
        if (!m_image) {
            m_p.fillRect(x, y, w, h, QColor(rgb));
            return;
        }
        const int x0 = std::max(0, x), x1 = std::min(m_width, x + w);
        const int y0 = std::max(0, y), y1 = std::min(m_height, y + h);
        if (x0 >= x1 || y0 >= y1)
            return;
        for (int row = y0; row < y1; ++row) {
            auto* line =
                reinterpret_cast<QRgb*>(m_bits + static_cast<std::ptrdiff_t>(row) * m_stride);
            std::fill(line + x0, line + x1, rgb);
        }
    }

    // A one-pixel line from top to bottom (inclusive).
    void Vertical(int x, int top, int bottom, QRgb rgb) {
        if (!m_image || x < 0 || x >= m_width) {
            Fill(x, top, 1, bottom - top + 1, rgb);
            return;
        }
        const int y0 = std::max(0, top), y1 = std::min(m_height - 1, bottom);
        uchar* at = m_bits + static_cast<std::ptrdiff_t>(y0) * m_stride +
                    static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(sizeof(QRgb));
        for (int row = y0; row <= y1; ++row, at += m_stride) *reinterpret_cast<QRgb*>(at) = rgb;
    }

private:
    QPainter& m_p;
    QImage* m_image;
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    int m_width = 0, m_height = 0;
};

// A horizontal line drawn as runs: one span per stretch of one level and colour.
class RunLine {
public:
    explicit RunLine(FillSink& sink) : m_sink(sink) {}
    ~RunLine() { Flush(); }
    // The line is at y in colour from x to end (exclusive).
    void Continue(int x, int y, QRgb colour, int end) {
        if (y != m_y || colour != m_colour || x > m_end) {
            Flush();
            m_start = x;
            m_y = y;
            m_colour = colour;
        }
        m_end = std::max(m_end, end);
    }

private:
    void Flush() {
        if (m_y >= 0 && m_end > m_start)
            m_sink.Fill(m_start, m_y, m_end - m_start, 1, m_colour);
        m_y = -1;
        m_end = 0;
    }

    FillSink& m_sink;
    int m_start = 0;
    int m_end = 0;
    int m_y = -1;
    QRgb m_colour = 0;
};

// The vertical lines of one row, drawn in batches: the rows are walked column by column, and a
// one-pixel line down a tall image touches a page per pixel; a batch of one row's lines touches
// the same few pages again and again.
class VerticalLines {
public:
    explicit VerticalLines(FillSink& sink) : m_sink(sink) {}
    ~VerticalLines() { Flush(); }
    void Add(int x, int top, int bottom, QRgb colour) {
        m_lines.push_back({x, top, bottom, colour});
        if (m_lines.size() == kBatch)
            Flush();
    }

private:
    static constexpr std::size_t kBatch = 64;
    struct Line {
        int x, top, bottom;
        QRgb colour;
    };
    void Flush() {
        for (const Line& line : m_lines)
            m_sink.Vertical(line.x, line.top, line.bottom, line.colour);
        m_lines.clear();
    }

    FillSink& m_sink;
    std::vector<Line> m_lines;
};

// The samples that the rows draw, fetched once for all rows: the sample before the first
// (or empty) and, for each drawn sample, its bytes and its x. A sample from a file may hold
// fewer bytes than the rows name: a row whose byte is missing has no data there.
struct SampleRun {
    COnetimeResult before;
    std::vector<COnetimeResult> bytes;
    std::vector<int> xs;  // one more than bytes: the x after the last
    std::int64_t first = 0;
    bool last = false;  // the run ends with the newest sample
};

SampleRun FetchSamples(const CSamplingResult& samples, const WaveScale& scale, std::int64_t first,
                       int to) {
    SampleRun run;
    const std::int64_t count = samples.GetCount();
    run.first = first;
    if (first > 0 && first <= count)
        run.before = samples.GetResult(static_cast<std::uint32_t>(first - 1));
    std::int64_t s = first;
    int x = scale.SampleX(s);
    while (s < count && x < to) {
        run.bytes.push_back(samples.GetResult(static_cast<std::uint32_t>(s)));
        run.xs.push_back(x);
        ++s;
        x = scale.SampleX(s);
    }
    run.xs.push_back(x);
    run.last = s >= count;
    return run;
}

// The state of one pin row while the samples are walked: each run of samples that share a pixel
// column draws one vertical line over the levels it visits (from the level before it); the
// horizontal line at the levels is drawn as runs of one level.
struct PinRowState {
    PinRowState(FillSink& sink, std::size_t port, int rowTop, int rowHeight)
        : port(port), top(rowTop), line(sink), edges(sink) {
        // The y of each value nibble: high 3 below the top, low 3 above the bottom, else Z.
        for (int v = 0; v < 16; ++v)
            levelY[v] = LevelY(static_cast<CPinStatus>(v << 4), rowTop, rowHeight);
    }
    int Y(CPinStatus status) const { return levelY[status >> 4]; }
    // The level of the pin in a sample; -1 when the sample has no byte for it.
    int YIn(COnetimeResult sample) const { return port < sample.size() ? Y(sample[port]) : -1; }

    std::size_t port;
    int top;
    int levelY[16];
    int previousY = -1;
    RunLine line;
    VerticalLines edges;
};

// The value texts of one group row, each placed between two change points when it fits.
class BusTexts {
public:
    BusTexts(const QFontMetrics& metrics, const CGroup& group, int rowTop,
             std::vector<TextItem>& out)
        : m_metrics(metrics),
          m_group(group),
          m_rowTop(rowTop),
          m_out(out),
          m_digit(metrics.horizontalAdvance(QLatin1Char('0'))) {
        const int members = static_cast<int>(group.GetPins().size());
        m_digits = group.GetFormat() == kGroupBinary ? members : (members - 1) / 4 + 1;
    }
    // sample holds every member's byte.
    void Add(COnetimeResult sample, QRgb colour, int left, int right) {
        if (m_digits * m_digit / 2 >= right - left - 1)
            return;
        const GroupValue value = m_group.GetValue(sample);
        const QString text =
            QString::fromStdString(CGroup::FormatValue(value, m_group.GetFormat()));
        if (m_metrics.horizontalAdvance(text) >= right - left - 1)
            return;
        m_out.push_back({QRect(left, m_rowTop + kLevelInset + wave_style::kBusTextInset,
                               right - left, m_metrics.height()),
                         QColor(colour), text});
    }

private:
    const QFontMetrics& m_metrics;
    const CGroup& m_group;
    int m_rowTop;
    std::vector<TextItem>& m_out;
    int m_digit;
    int m_digits = 1;
};

// The state of one group row: a vertical line at every change of value, two horizontal lines, and
// each value's text centred between its change points where it fits. A change is a member whose
// value differs from the sample before.
struct BusRowState {
    BusRowState(FillSink& sink, const CGroup& group, int rowTop, int rowHeight,
                const QFontMetrics& metrics, std::vector<TextItem>& texts, int scrollPixels)
        : top(rowTop + kLevelInset),
          bottom(rowTop + rowHeight - kLevelInset),
          text(metrics, group, rowTop, texts),
          upper(sink),
          lower(sink),
          edges(sink),
          lastChange(-scrollPixels) {
        for (const CPin& pin : group.GetPins())
            members.push_back(static_cast<std::size_t>(pin.GetPortIndex()));
        maxIndex = *std::max_element(members.begin(), members.end());
    }
    // The sample holds every member's byte.
    bool Fits(COnetimeResult sample) const { return maxIndex < sample.size(); }
    bool Changed(COnetimeResult sample, COnetimeResult previous) const {
        for (std::size_t m : members)
            if ((sample[m] >> 4) != (previous[m] >> 4))
                return true;
        return false;
    }
    // One sample at column x: an edge and the previous value's text where the value changed.
    // A sample without the members' bytes draws nothing and ends the value before it.
    void Sample(COnetimeResult sample, COnetimeResult previous, int x) {
        if (!Fits(sample)) {
            if (hasValue)
                text.Add(previous, colour, lastChange, x);
            hasValue = false;
            return;
        }
        present = true;
        if (!hasValue) {
            lastChange = x;
        } else if (Changed(sample, previous)) {
            if (x != lastEdgeX)
                edges.Add(x, top, bottom, StatusRgb(sample[members.front()]));
            lastEdgeX = x;
            text.Add(previous, colour, lastChange, x);
            lastChange = x;
        }
        hasValue = true;
        colour = StatusRgb(sample[members.front()]);
    }
    // The column's lines, up to the next sample's column, when a sample in it had data.
    void EndColumn(int x, int nextX) {
        if (!std::exchange(present, false))
            return;
        const int end = x + std::max(1, nextX - x);
        upper.Continue(x, top, colour, end);
        lower.Continue(x, bottom, colour, end);
    }

    std::vector<std::size_t> members;
    std::size_t maxIndex = 0;
    bool hasValue = false;  // the sample before had the members' bytes
    bool present = false;   // a sample of the column had them
    int top, bottom;
    BusTexts text;
    RunLine upper, lower;
    VerticalLines edges;
    int lastChange;
    int lastEdgeX = INT32_MIN;
    QRgb colour = 0;
};

// Every row in one walk over the pixel columns, the samples fetched once for all rows.
void DrawRows(const SampleRun& run, const WaveScale& scale, std::vector<PinRowState>& pins,
              std::vector<BusRowState>& buses) {
    for (PinRowState& pin : pins) pin.previousY = pin.YIn(run.before);
    for (BusRowState& bus : buses) bus.hasValue = bus.Fits(run.before);
    const std::size_t n = run.bytes.size();
    std::size_t k = 0;
    while (k < n) {
        const int x = run.xs[k];
        std::size_t end = k;
        while (end < n && run.xs[end] == x) ++end;
        const int nextX = run.xs[end];
        for (PinRowState& pin : pins) {
            const std::size_t port = pin.port;
            int low = pin.previousY < 0 ? INT32_MAX : pin.previousY, high = pin.previousY;
            bool present = false;
            CPinStatus status = 0;
            for (std::size_t j = k; j < end; ++j) {
                const COnetimeResult& sample = run.bytes[j];
                if (port >= sample.size())
                    continue;
                status = sample[port];
                present = true;
                const int y = pin.Y(status);
                low = std::min(low, y);
                high = std::max(high, y);
            }
            if (!present) {
                pin.previousY = -1;
                continue;
            }
            const int y = pin.Y(status);
            const QRgb colour = StatusRgb(status);
            if (high > low)
                pin.edges.Add(x, low, high, colour);
            pin.line.Continue(x, y, colour, x + std::max(1, nextX - x));
            pin.previousY = y;
        }
        for (BusRowState& bus : buses) {
            for (std::size_t j = k; j < end; ++j)
                bus.Sample(run.bytes[j], j > 0 ? run.bytes[j - 1] : run.before, x);
            bus.EndColumn(x, nextX);
        }
        k = end;
    }
    if (n == 0)
        return;
    const int dataEnd = run.last ? run.xs[n] : scale.SampleX(scale.sampleCount);
    for (BusRowState& bus : buses)
        if (bus.hasValue)
            bus.text.Add(run.bytes[n - 1], bus.colour, bus.lastChange,
                         std::min(dataEnd, scale.width));
}

// Zoomed out: every row in one walk over the pixel columns, each column's levels and changes
// read from the block summaries; only the column's last sample and the one before it are
// fetched, unless some samples of the column are too short for a row (a file's): a pin row then
// takes its level from the latest sample that holds its byte, and a group row walks the
// column's samples.
void DrawRowsSummarised(const CSamplingResult& samples, const CSampleSummary& summary,
                        const WaveScale& scale, int start, int end, std::vector<PinRowState>& pins,
                        std::vector<BusRowState>& buses) {
    const std::int64_t count = samples.GetCount();
    std::int64_t s = std::max<std::int64_t>(0, scale.SampleAt(start));
    COnetimeResult before =
        s > 0 ? samples.GetResult(static_cast<std::uint32_t>(s - 1)) : COnetimeResult{};
    for (PinRowState& pin : pins) pin.previousY = pin.YIn(before);
    for (BusRowState& bus : buses) bus.hasValue = bus.Fits(before);
    COnetimeResult last;
    std::vector<std::uint8_t> marks, changesAfterFirst;
    std::vector<COnetimeResult> column;
    while (s < count) {
        const int x = scale.SampleX(s);
        if (x >= end)
            break;
        std::int64_t e = std::max(s + 1, scale.SampleAt(x + 1));
        while (e < count && scale.SampleX(e) <= x) ++e;
        while (e > s + 1 && scale.SampleX(e - 1) > x) --e;
        e = std::min(e, count);
        const int nextX = scale.SampleX(e);
        const auto first = static_cast<std::uint32_t>(s), stop = static_cast<std::uint32_t>(e);
        last = samples.GetResult(stop - 1);
        summary.Span(samples, first, stop, marks);
        const auto markOf = [&](std::size_t port) -> std::uint8_t {
            return port < marks.size() ? marks[port] : 0;
        };
        column.clear();
        for (PinRowState& pin : pins) {
            const std::uint8_t marked = markOf(pin.port);
            if (!(marked & CSampleSummary::kData)) {
                pin.previousY = -1;
                continue;
            }
            // The latest sample of the column that holds the byte.
            COnetimeResult holding = last;
            for (std::uint32_t j = stop - 1; pin.port >= holding.size() && j > first;)
                holding = samples.GetResult(--j);
            int low = pin.previousY < 0 ? INT32_MAX : pin.previousY, high = pin.previousY;
            const auto visit = [&](std::uint8_t mark, int value) {
                if (marked & mark) {
                    low = std::min(low, pin.levelY[value]);
                    high = std::max(high, pin.levelY[value]);
                }
            };
            visit(CSampleSummary::kLow, kPinLow);
            visit(CSampleSummary::kHigh, kPinHigh);
            visit(CSampleSummary::kMiddle, kPinHighZ);
            const CPinStatus status = holding[pin.port];
            const int y = pin.Y(status);
            const QRgb colour = StatusRgb(status);
            if (high > low)
                pin.edges.Add(x, low, high, colour);
            pin.line.Continue(x, y, colour, x + std::max(1, nextX - x));
            pin.previousY = y;
        }
        bool changesAfterFirstDone = false;  // the same span for every group row
        for (BusRowState& bus : buses) {
            const std::uint8_t marked = markOf(bus.maxIndex);
            if ((marked & CSampleSummary::kData) && (marked & CSampleSummary::kMissing)) {
                if (column.empty())
                    for (std::uint32_t j = first; j < stop; ++j)
                        column.push_back(samples.GetResult(j));
                for (std::size_t j = 0; j < column.size(); ++j)
                    bus.Sample(column[j], j > 0 ? column[j - 1] : before, x);
                bus.EndColumn(x, nextX);
                continue;
            }
            if (!(marked & CSampleSummary::kData)) {
                if (bus.hasValue)
                    bus.text.Add(before, bus.colour, bus.lastChange, x);
                bus.hasValue = false;
                continue;
            }
            // Without a value before, the changes after the column's first sample count.
            const std::vector<std::uint8_t>* changes = &marks;
            if (!bus.hasValue) {
                bus.lastChange = x;
                if (!std::exchange(changesAfterFirstDone, true))
                    summary.Span(samples, first + 1, stop, changesAfterFirst);
                changes = &changesAfterFirst;
            }
            if (std::any_of(bus.members.begin(), bus.members.end(), [&](std::size_t m) {
                    return m < changes->size() && ((*changes)[m] & CSampleSummary::kChanged);
                })) {
                bus.edges.Add(x, bus.top, bus.bottom, StatusRgb(last[bus.members.front()]));
                if (bus.hasValue)
                    bus.text.Add(before, bus.colour, bus.lastChange, x);
                bus.lastChange = x;
            }
            bus.hasValue = true;
            bus.present = true;
            bus.colour = StatusRgb(last[bus.members.front()]);
            bus.EndColumn(x, nextX);
        }
        before = last;
        s = e;
    }
    const int dataEnd = std::min(scale.SampleX(scale.sampleCount), scale.width);
    for (BusRowState& bus : buses)
        if (bus.hasValue && !last.empty())
            bus.text.Add(last, bus.colour, bus.lastChange, dataEnd);
}

}  // namespace

QColor StatusColour(CPinStatus status) {
    if (PinStatusValue(status) == kPinHighZ)
        return wave_style::kHighZ;
    return PinStatusDirection(status) == 0 ? wave_style::kInput : wave_style::kOutput;
}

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
    const QColor pen =
        printing && wave_style::kAxis == Qt::white ? QColor(Qt::black) : wave_style::kAxis;
    for (const auto& tick : scale.Ticks(from, to, headerHeight))
        p.fillRect(tick.x, headerHeight - tick.length, 1, tick.length, pen);
    p.fillRect(from, headerHeight, to - from + 1, 1, pen);
}

int ScreenEndRow(const WaveRows& rows) {
    return std::min(rows.rowCount, rows.topRow + rows.visibleRows + 1);
}

void SignalRows(QPainter& p, const CWaveBaseDoc& doc, const WaveScale& scale, const WaveRows& rows,
                int endRow, int from, int to, const QFont& font, QImage* direct, bool summaries) {
    const CSamplingResult& samples = doc.GetSamples();
    if (samples.GetCount() == 0)
        return;
    const QFontMetrics metrics(font);
    FillSink sink(p, direct);
    std::vector<TextItem> texts;
    const auto& signals = doc.GetPattern()->GetSignals();
    const int last = std::min<int>(static_cast<int>(signals.size()), endRow);
    // A group's value texts sit between its change points: groups are drawn over the whole
    // width, whatever the clip.
    bool groups = false;
    for (int row = rows.topRow; row < last; ++row)
        groups = groups || signals[static_cast<std::size_t>(row)]->IsGroup();
    const int start = groups ? 0 : from, end = groups ? std::max(to, scale.width) : to;
    std::vector<PinRowState> pins;
    std::vector<BusRowState> buses;
    pins.reserve(static_cast<std::size_t>(std::max(0, last - rows.topRow)));
    buses.reserve(pins.capacity());
    for (int row = rows.topRow; row < last; ++row) {
        const CSignal& signal = *signals[static_cast<std::size_t>(row)];
        const int top = rows.WaveRowTop(row);
        if (!signal.IsGroup())
            pins.emplace_back(
                sink, static_cast<std::size_t>(static_cast<const CPin&>(signal).GetPortIndex()),
                top, rows.rowHeight);
        else if (!static_cast<const CGroup&>(signal).GetPins().empty())
            buses.emplace_back(sink, static_cast<const CGroup&>(signal), top, rows.rowHeight,
                               metrics, texts, scale.ScrollPixels());
    }
    // Beyond 16 samples to a column the blocks of the summary are cheaper than the samples.
    if (summaries && scale.PixelsPerSample() < 1.0 / 16)
        DrawRowsSummarised(samples, doc.GetSummary(), scale, start, end, pins, buses);
    else
        DrawRows(
            FetchSamples(samples, scale, std::max<std::int64_t>(0, scale.SampleAt(start)), end),
            scale, pins, buses);
    // The rows' last runs and lines are drawn as the states go.
    pins.clear();
    buses.clear();
    if (direct && texts.empty())
        return;
    p.setFont(font);
    for (const TextItem& item : texts) {
        p.setPen(item.colour);
        p.drawText(item.rect, Qt::AlignHCenter | Qt::AlignTop, item.text);
    }
}

void TimeLines(QPainter& p, const WaveScale& scale, double cursor, double marker1, double marker2,
               int from, int to, int top, int bottom) {
    struct Line {
        double t;
        QColor colour;
        Qt::PenStyle style;
    };
    const Line lines[] = {{cursor, wave_style::kCursor, Qt::SolidLine},
                          {marker1, wave_style::kMarker1, Qt::DashLine},
                          {marker2, wave_style::kMarker2, Qt::DotLine}};
    for (const Line& line : lines) {
        if (line.t < 0)
            continue;
        const int x = scale.LineX(line.t);
        if (x < from || x > to)
            continue;
        // One unit wide rather than cosmetic: printed, the line scales with the page.
        QPen pen(line.colour, 1, line.style);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(x, top, x, bottom);
    }
}

void Names(QPainter& p, const CWaveViewPattern& pattern, const WaveRows& rows, int endRow,
           int width, int selected, bool printing, const QFont& font) {
    p.setFont(font);
    const QFontMetrics metrics(font);
    const QColor text =
        printing && wave_style::kNameText == Qt::white ? QColor(Qt::black) : wave_style::kNameText;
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
        const int y = top + rows.rowHeight / 2 - metrics.height() / 2;
        p.drawText(
            QRect(wave_style::kNameMargin, y, width - wave_style::kNameMargin, metrics.height()),
            Qt::AlignLeft | Qt::AlignTop,
            QString::fromStdString(signals[static_cast<std::size_t>(row)]->GetName()));
    }
}

}  // namespace wave_paint
