/*
 * Checks the arithmetic between samples, times, ticks and pixels, and the row layout beside it,
 * with plain values and no window. The zoom is the product of mantissa and decade; a pixel lasts
 * 100000 / product ms, and a tick is 10 pixels wide. Positions count ticks, so the same position
 * means another time after a zoom. Scale sets the zoom alone, while Wide gives a view with data
 * for the scrolling and zooming tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "waveform/wave_scale.h"

namespace {

WaveScale Scale(std::uint32_t mantissa, std::uint32_t decade) {
    WaveScale s;
    s.mantissa = mantissa;
    s.decade = decade;
    return s;
}

TEST(WaveScaleTest, TimePerPixelTickAndSampleFollowTheZoomProduct) {
    struct Case {
        const char* name;
        std::uint32_t mantissa, decade, intervalMs;
        double msPerPixel, msPerTick, pixelsPerSample;
    };
    // For 5 x 1000 a pixel lasts 100000 / 5000 = 20 ms and a tick 200 ms, so a sample of 10 ms
    // covers 10 / 20 = 0.5 pixels.
    const Case cases[] = {
        {"initial: 10 ms a pixel, a 100 ms sample 10 pixels", 1, 10000, 100, 10, 100, 10},
        {"2 x 10000", 2, 10000, 100, 5, 50, 20},
        {"5 x 1000 at 10 ms", 5, 1000, 10, 20, 200, 0.5},
        {"widest: product 1", 1, 1, 10, 100000, 1000000, 0.0001},
        {"narrowest: product 1000000", 1, 1000000, 10, 0.1, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveScale s = Scale(c.mantissa, c.decade);
        s.intervalMs = c.intervalMs;
        EXPECT_DOUBLE_EQ(s.MsPerPixel(), c.msPerPixel);
        EXPECT_DOUBLE_EQ(s.MsPerTick(), c.msPerTick);
        EXPECT_DOUBLE_EQ(s.PixelsPerSample(), c.pixelsPerSample);
    }
}

TEST(WaveScaleTest, ZoomStepsRunOneTwoFiveFromOneToAMillion) {
    WaveScale s = Scale(1, 1);
    std::vector<std::uint32_t> products{s.Product()};
    EXPECT_FALSE(s.CanZoomOut());
    while (s.CanZoomIn()) {
        // The argument is a cursor time, and -1 lies before the data. Only the products matter in
        // this test.
        s.ZoomIn(-1);
        products.push_back(s.Product());
    }
    EXPECT_EQ(products,
              (std::vector<std::uint32_t>{1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000,
                                          10000, 20000, 50000, 100000, 200000, 500000, 1000000}));
    // At either end a further step leaves the product as it is.
    s.ZoomIn(-1);
    EXPECT_EQ(s.Product(), 1000000u);
    // The condition decrements i before the body runs: with 19 products the body sees 17 down to
    // 0, so the first zoom out is compared with 500000.
    for (std::size_t i = products.size() - 1; i-- > 0;) {
        s.ZoomOut(-1);
        EXPECT_EQ(s.Product(), products[i]);
    }
    s.ZoomOut(-1);
    EXPECT_EQ(s.Product(), 1u);
}

// 400 pixels (40 ticks) over 1000 samples of 100 ms: 1000 ticks of data at the initial zoom.
WaveScale Wide(std::int32_t position) {
    // Mantissa and decade keep their initial values, 10 ms a pixel and 100 ms a tick. Position 100
    // therefore puts 10000 ms at the left edge.
    WaveScale s;
    s.width = 400;
    s.intervalMs = 100;
    s.sampleCount = 1000;
    s.position = position;
    return s;
}

TEST(WaveScaleTest, ScrollToTimeCentresAsFarAsTheDataReaches) {
    struct Case {
        const char* name;
        WaveScale scale;
        double t;
        std::int32_t position;
    };
    WaveScale empty = Wide(7);
    empty.sampleCount = 0;
    // Half the view is 20 ticks. 50000 ms is tick 500, giving 480; 99000 ms would give 970 but the
    // last page starts at 1000 - 40 = 960; 100 ms would give -19 and stops at 0. Without samples
    // the old position 7 is dropped too.
    const Case cases[] = {
        {"middle of the data", Wide(0), 50000, 480},
        {"near the end: the last page", Wide(0), 99000, 960},
        {"before the start", Wide(300), 100, 0},
        {"no samples", empty, 5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveScale s = c.scale;
        s.ScrollToTime(c.t);
        EXPECT_EQ(s.position, c.position);
    }
}

TEST(WaveScaleTest, ZoomKeepsTheCursorInViewElseTheCentreAtTheCentre) {
    WaveScale s = Wide(100);  // 10000 .. 14000 ms in view
    // After the step a tick lasts 50 ms. The cursor is at tick 220, and taking off half a view
    // gives 200.
    s.ZoomIn(11000);
    EXPECT_EQ(s.position, 200);
    EXPECT_EQ(s.LineX(11000), 200) << "the cursor at the middle";

    s = Wide(100);
    s.ZoomIn(20000);  // out of view: the centre, 12000 ms, stays
    // 12000 ms is now tick 240, less 20 gives 220.
    EXPECT_EQ(s.position, 220);
    EXPECT_EQ(s.LineX(12000), 200);
}

TEST(WaveScaleTest, TotalTicksCountAPartTickOfData) {
    struct Case {
        const char* name;
        std::uint32_t mantissa, decade, intervalMs, count;
        std::int32_t ticks;
    };
    // Three samples of 100 ms are 300 ms of data: 6 ticks of 50 ms, or 1.5 ticks of 200 ms, which
    // round up to 2 so that the end can be scrolled into view.
    const Case cases[] = {
        {"no samples", 1, 10000, 100, 0, 0},
        {"whole ticks", 2, 10000, 100, 3, 6},
        {"a part tick counts", 5, 1000, 100, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveScale s = Scale(c.mantissa, c.decade);
        s.intervalMs = c.intervalMs;
        s.sampleCount = c.count;
        EXPECT_EQ(s.TotalTicks(), c.ticks);
    }
}

TEST(WaveScaleTest, PixelsAndTimesMapBothWays) {
    WaveScale s = Wide(2);  // 20 pixels scrolled, 10 ms a pixel
    EXPECT_EQ(s.SampleX(5), 30);
    // (35 + 20) / 10 = 5.5, rounded down to the sample the pixel lies in.
    EXPECT_EQ(s.SampleAt(35), 5);
    EXPECT_EQ(s.LineX(450), 25);
    EXPECT_DOUBLE_EQ(s.TimeAt(25), 450);
    s.sampleCount = 10;
    // Pixel 300 would be 3200 ms, but ten samples end at 1000 ms.
    EXPECT_DOUBLE_EQ(s.TimeAt(300), 1000) << "clamped to the end of the data";
    EXPECT_EQ(s.ClampedPosition(-3), 0);
    EXPECT_EQ(s.ClampedPosition(50), 0) << "the data fits the view";
    s.sampleCount = 1000;
    EXPECT_EQ(s.ClampedPosition(5000), 960);
}

TEST(WaveScaleTest, TimeAxisTicksAreLongAtEachUnitHalfAtEachHalf) {
    struct Case {
        const char* name;
        std::uint32_t mantissa;
        std::int32_t position, from, to;
        std::vector<std::int32_t> lengths;  // header 20: long 20, half 10, short 5
    };
    // Lengths follow the tick's number in the data, not its place on screen. Scrolled by 3, the
    // first tick is number 3, so the half tick 5 comes third and the long tick 10 last. Both ends
    // of the clip count: 0 to 110 gives 12 ticks.
    const Case cases[] = {
        {"mantissa 1: a long tick every 10", 1, 0, 0, 110, {20, 5, 5, 5, 5, 10, 5, 5, 5, 5, 20, 5}},
        {"mantissa 2: long every 2, half between", 2, 0, 0, 40, {20, 10, 20, 10, 20}},
        {"mantissa 5: long every 5, no half", 5, 0, 0, 60, {20, 5, 5, 5, 5, 20, 5}},
        {"scrolled by 3 ticks", 1, 3, 0, 70, {5, 5, 10, 5, 5, 5, 5, 20}},
        {"the clip starts mid tick", 1, 0, 15, 50, {5, 5, 5, 5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveScale s = Scale(c.mantissa, 10000);
        s.position = c.position;
        std::vector<std::int32_t> lengths;
        const auto ticks = s.Ticks(c.from, c.to, 20);
        for (const auto& tick : ticks) lengths.push_back(tick.length);
        EXPECT_EQ(lengths, c.lengths);
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.front().x % 10, 0);
        // A clip from 15 starts with the tick at 10, so the tick that the clip's edge cuts into is
        // included.
        EXPECT_LE(ticks.front().x, c.from);
    }
}

TEST(WaveScaleTest, TimeTextsKeepTheSignAndPickTheUnit) {
    struct Case {
        double ms;
        const char* text;
    };
    // The unit goes by the size without the sign, so -2500 ms becomes seconds just as 1500 ms
    // does. Zero comes out in the smallest unit.
    const Case cases[] = {
        {0.0005, "500.00 ns"}, {0, "0.00 ns"},   {0.5, "500.00 us"}, {1.0, "1.00 ms"},
        {-250, "-250.00 ms"},  {1500, "1.50 s"}, {-2500, "-2.50 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTime(c.ms), c.text) << c.ms;
    // The padding after a label shrinks to one space. A string of blanks alone has no label to end
    // at and is kept whole.
    EXPECT_EQ(TimePaneText("C:                   ", 12.5), "C: 12.50 ms");
    EXPECT_EQ(TimePaneText("C - M1:                  ", -3), "C - M1: -3.00 ms");
    EXPECT_EQ(TimePaneText("                      ", 100), "                      100.00 ms")
        << "no label: the whole string";
}

TEST(WaveRowsTest, RowsFitBelowTheHeaderAndClicksSelectWithinThem) {
    // (300 - 16 - 20) / 30 = 8.8, and only whole rows count. In the next call the space left is
    // negative, which gives 0.
    EXPECT_EQ(WaveRows::FitRows(300, 16, 20, 30), 8);
    EXPECT_EQ(WaveRows::FitRows(30, 16, 20, 30), 0);
    WaveRows rows{20, 30, 2, 5, 6};
    struct Case {
        std::int32_t y, row;
    };
    // The row is 2 + (y - 20) / 30 rounded down, but y = 20 still belongs to the header. At 140
    // the result would be 6, one past the last of six rows, hence -1.
    const Case cases[] = {{20, -1}, {21, 2}, {49, 2}, {50, 3}, {139, 5}, {140, -1}, {171, -1}};
    for (const Case& c : cases) EXPECT_EQ(rows.RowAt(c.y), c.row) << c.y;
    // Six rows with five in view allow 1 as the highest top row.
    EXPECT_EQ(rows.ClampedTop(4), 1);
    rows.rowCount = 3;
    EXPECT_EQ(rows.ClampedTop(2), 0) << "all rows fit: the top stays 0";
}

}  // namespace
