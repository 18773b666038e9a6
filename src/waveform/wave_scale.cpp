/*
 * Converts between time, samples and pixels for a zoomable waveform view, and works out ruler
 * ticks, time texts and row positions. The scale is a mantissa of 1, 2 or 5 and a decade, while
 * the scroll position counts whole ticks. Zooming goes through Rescale, which picks the time to
 * keep in the middle, switches the scale and lets ScrollToTime set a position within the data.
 */
#include "waveform/wave_scale.h"

#include <cmath>
#include <cstdio>

std::int32_t WaveScale::TotalTicks() const {
    const double total = DataEnd();
    if (total == 0)
        return 0;
    const auto perTick = static_cast<std::int64_t>(MsPerTick());
    // A started tick counts as a whole one: 1050 ms at 100 ms per tick gives 10 + 1 = 11. The
    // perTick test avoids a zero divisor when a tick is shorter than 1 ms.
    const bool partial = perTick > 0 && std::fmod(total, static_cast<double>(perTick)) != 0;
    return static_cast<std::int32_t>(total / MsPerTick()) + (partial ? 1 : 0);
}

void WaveScale::ZoomIn(double cursorMs) {
    if (!CanZoomIn())
        return;
    if (mantissa == 1)
        Rescale(cursorMs, 2, decade);
    else if (mantissa == 2)
        Rescale(cursorMs, 5, decade);
    else
        Rescale(cursorMs, 1, decade * 10);
}

void WaveScale::ZoomOut(double cursorMs) {
    if (!CanZoomOut())
        return;
    if (mantissa == 2)
        Rescale(cursorMs, 1, decade);
    else if (mantissa == 5)
        Rescale(cursorMs, 2, decade);
    else
        Rescale(cursorMs, 5, decade / 10);
}

void WaveScale::Rescale(double cursorMs, std::uint32_t newMantissa, std::uint32_t newDecade) {
    // The centre must be computed before the new scale is set below, as it describes the view
    // still on screen. A cursor outside the view is ignored in favour of the middle.
    double centre = width / 2 * MsPerPixel() + position * MsPerTick();
    if (cursorMs >= ViewStart() && cursorMs <= position * MsPerTick() + width * MsPerPixel())
        centre = cursorMs;
    mantissa = newMantissa;
    decade = newDecade;
    ScrollToTime(centre);
}

void WaveScale::ScrollToTime(double t) {
    const double start = t - static_cast<std::uint32_t>(width) * MsPerPixel() * 0.5;
    std::int32_t p = start >= 0 ? static_cast<std::int32_t>(start / MsPerTick()) : 0;
    const double total = DataEnd();
    const auto perTick = static_cast<std::int64_t>(MsPerTick());
    const bool partial =
        total != 0 && perTick > 0 && std::fmod(total, static_cast<double>(perTick)) > 0;
    const std::int32_t last = static_cast<std::int32_t>(total / MsPerTick()) + (partial ? 1 : 0);
    // Keeps the view from running past the data: with 11 ticks in all and 8 visible, the position
    // is at most 3. Data shorter than the view gives 0.
    if (p + VisibleTicks() > last)
        p = last - VisibleTicks() < 0 ? 0 : last - VisibleTicks();
    position = p;
}

std::int32_t WaveScale::ClampedPosition(std::int32_t p) const {
    if (p < 0)
        return 0;
    const std::int32_t last = TotalTicks() - VisibleTicks();
    if (last < 0)
        return 0;
    return p > last ? last : p;
}

std::int32_t WaveScale::SampleX(std::int64_t s) const {
    return static_cast<std::int32_t>(static_cast<double>(s) * PixelsPerSample() - ScrollPixels());
}

std::int64_t WaveScale::SampleAt(std::int32_t x) const {
    // The test below prevents a division by zero. The resulting index is not limited to the
    // samples held.
    const double pps = PixelsPerSample();
    if (pps <= 0)
        return 0;
    return static_cast<std::int64_t>((ScrollPixels() + x) / pps);
}

std::int32_t WaveScale::LineX(double t) const {
    return static_cast<std::int32_t>((t - position * MsPerTick()) / MsPerPixel());
}

double WaveScale::TimeAt(std::int32_t x) const {
    const double t = x * MsPerPixel() + position * MsPerTick();
    return t > DataEnd() ? DataEnd() : t;
}

std::vector<WaveScale::Tick> WaveScale::Ticks(std::int32_t from, std::int32_t to,
                                              std::int32_t headerHeight) const {
    std::vector<Tick> ticks;
    const std::uint32_t m = mantissa == 1 ? 10 : mantissa;
    // The counter runs in tenths of a full line's spacing. Mantissa 1 steps by 1, with a half line
    // at 5; mantissa 2 steps by 5, so full and half lines alternate; mantissa 5 steps by 2 and
    // never meets a half line.
    const std::uint32_t step = 10 / m;
    // Rounds down to a tick boundary for negative values too: with 10 pixels per tick, -3 becomes
    // -10, where a plain remainder would give 0.
    const std::int32_t first = from - ((from % kPixelsPerTick) + kPixelsPerTick) % kPixelsPerTick;
    std::uint64_t counter = static_cast<std::uint64_t>(position + first / kPixelsPerTick) * step;
    for (std::int32_t x = first; x <= to; x += kPixelsPerTick) {
        if (counter % 10 == 0) {
            ticks.push_back({x, headerHeight});
            counter = 0;
        } else if (counter % 5 == 0) {
            ticks.push_back({x, headerHeight / 2});
        } else {
            ticks.push_back({x, headerHeight / 4});
        }
        counter += step;
    }
    return ticks;
}

std::string FormatTime(double ms) {
    constexpr double kMicro = 0.0010000000474974513;  // 0.001 in single precision
    // The unit follows the magnitude, so -1500 reads "-1.50 s" and 0.25 reads "250.00 us".
    const double a = std::fabs(ms);
    char text[64];
    if (a < kMicro)
        std::snprintf(text, sizeof text, "%.2f ns", ms / kMicro * 1000);
    else if (a < 1.0)
        std::snprintf(text, sizeof text, "%.2f us", ms * 1000);
    else if (a < 1000.0)
        std::snprintf(text, sizeof text, "%.2f ms", ms);
    else
        std::snprintf(text, sizeof text, "%.2f s", ms / 1000);
    return text;
}

std::string TimePaneText(const std::string& paneString, double ms) {
    // The character after the colon is kept as well, so "T: 0" becomes "T: " followed by the time.
    const auto colon = paneString.find(':');
    const std::string label =
        colon == std::string::npos ? paneString : paneString.substr(0, colon + 2);
    return label + FormatTime(ms);
}

std::int32_t WaveRows::FitRows(std::int32_t clientHeight, std::int32_t scrollBarHeight,
                               std::int32_t headerHeight, std::int32_t rowHeight) {
    const std::int32_t space = clientHeight - scrollBarHeight - headerHeight;
    // Only whole rows count: 200 - 16 - 20 leaves 164, which holds 8 rows of 20.
    return space >= 1 && rowHeight > 0 ? space / rowHeight : 0;
}

std::int32_t WaveRows::RowAt(std::int32_t y) const {
    // A row height of 0 makes this test reject every y, so the division below never sees it.
    if (y <= headerHeight || y > visibleRows * rowHeight + headerHeight)
        return -1;
    const std::int32_t row = (y - headerHeight) / rowHeight + topRow;
    return row < rowCount ? row : -1;
}

std::int32_t WaveRows::ClampedTop(std::int32_t top) const {
    if (top < 0)
        top = 0;
    // With 10 rows and 4 visible the top is at most 6. Fewer rows than fit make it negative, which
    // the return turns into 0.
    if (top + visibleRows >= rowCount)
        top = rowCount - visibleRows;
    return top < 0 ? 0 : top;
}
