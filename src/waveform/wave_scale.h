#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The horizontal geometry of a wave view: zoom, scroll position and the data's extent, with
// every time <-> pixel rule of the view. One tick is 10 pixels; times are milliseconds from
// the oldest sample kept. Pure values: painting, hit tests and the tests all use it.
struct WaveScale {
    static constexpr int kPixelsPerTick = 10;
    static constexpr std::uint32_t kMaxProduct = 1000000;

    std::uint32_t mantissa = 1;    // 1, 2 or 5
    std::uint32_t decade = 10000;  // a power of ten
    std::int32_t position = 0;     // scroll position in ticks
    std::int32_t width = 0;        // client width in pixels
    std::uint32_t intervalMs = 100;
    std::uint32_t sampleCount = 0;

    std::uint32_t Product() const { return mantissa * decade; }
    double ZoomFactor() const { return Product() / 1000.0; }
    double MsPerPixel() const { return 100.0 / ZoomFactor(); }
    double MsPerTick() const { return kPixelsPerTick * MsPerPixel(); }
    double PixelsPerSample() const { return intervalMs / MsPerPixel(); }
    std::int32_t ScrollPixels() const { return position * kPixelsPerTick; }
    double ViewStart() const { return position * MsPerTick(); }
    // The end of the data: interval x sample count.
    double DataEnd() const { return static_cast<double>(intervalMs) * sampleCount; }
    std::int32_t VisibleTicks() const { return width / kPixelsPerTick; }
    // Ticks the samples span (the scroll bar's range).
    std::int32_t TotalTicks() const;

    bool CanZoomIn() const { return Product() != kMaxProduct; }
    bool CanZoomOut() const { return Product() != 1; }
    // One step of 1-2-5 per decade; the centre (or the cursor, when it is in view) stays.
    void ZoomIn(double cursorMs);
    void ZoomOut(double cursorMs);
    // Puts t at the middle of the view, as far as the data reaches.
    void ScrollToTime(double t);
    // The position clamped to 0 .. total ticks - visible ticks.
    std::int32_t ClampedPosition(std::int32_t p) const;

    // The view x of sample s (truncated toward zero) and the sample under view x.
    std::int32_t SampleX(std::int64_t s) const;
    std::int64_t SampleAt(std::int32_t x) const;
    // The view x of a time line; the time under view x, at most the end of the data.
    std::int32_t LineX(double t) const;
    double TimeAt(std::int32_t x) const;

    // The time axis between view x from and to: ticks every 10 pixels, long at every whole
    // unit, half-long at every half, short between (their lengths: header, header / 2,
    // header / 4).
    struct Tick {
        std::int32_t x;
        std::int32_t length;
    };
    std::vector<Tick> Ticks(std::int32_t from, std::int32_t to, std::int32_t headerHeight) const;

private:
    // Shared by the zoom steps: the time to keep at the centre, then the new scale.
    void Rescale(double cursorMs, std::uint32_t newMantissa, std::uint32_t newDecade);
};

// A time in milliseconds as the view shows it, sign kept: "%.2f" with ns, us, ms or s.
std::string FormatTime(double ms);
// A status pane or print line: the pane's label (its string cut after the character that
// follows the first ':') and the time.
std::string TimePaneText(const std::string& paneString, double ms);

// Vertical geometry shared by the name column and the wave view.
struct WaveRows {
    std::int32_t headerHeight = 20;
    std::int32_t rowHeight = 30;
    std::int32_t topRow = 0;
    std::int32_t visibleRows = 0;
    std::int32_t rowCount = 0;

    // Whole rows below the header of a pane of that height (its horizontal scroll bar's
    // height taken off).
    static std::int32_t FitRows(std::int32_t clientHeight, std::int32_t scrollBarHeight,
                                std::int32_t headerHeight, std::int32_t rowHeight);
    // The row top of a wave view row (one pixel below the name column's).
    std::int32_t WaveRowTop(std::int32_t row) const {
        return (row - topRow) * rowHeight + headerHeight + 1;
    }
    std::int32_t NameRowTop(std::int32_t row) const {
        return (row - topRow) * rowHeight + headerHeight;
    }
    // The row a click at y selects in the name column: -1 outside the rows.
    std::int32_t RowAt(std::int32_t y) const;
    // The top row clamped so that the last rows fill the pane.
    std::int32_t ClampedTop(std::int32_t top) const;
};
