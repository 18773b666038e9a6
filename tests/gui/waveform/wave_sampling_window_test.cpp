/*
 * Feeds 1200 ticks to a live document, then paints the wave view into an image and compares the
 * clock's row, sample by sample, with the levels HighAt gives.
 */
#include "sim_window_fixture.h"
#include "waveform/gui/wave_style.h"

namespace {

TEST_F(SamplingWindowTest, LiveSamplingDrawsTheClocksEdgesAtTheirTimesWhileTheViewScrolls) {
    Frame(600, 260);
    CWaveBaseWaveView& wave = frame->WaveView();
    doc->OnStartSampling();
    ASSERT_EQ(timer.interval, 10u);
    std::int32_t lastPosition = 0;
    int scrolls = 0;
    for (int i = 0; i < 1200; ++i) {
        Tick();
        // Events are handled only every 50th tick, which keeps the loop short while the window
        // still gets to repaint.
        if (i % 50 == 0)
            QApplication::processEvents();
        if (wave.Scale().position != lastPosition) {
            ++scrolls;
            lastPosition = wave.Scale().position;
        }
    }
    doc->OnStopSampling();
    ASSERT_TRUE(messages.Texts().empty()) << messages.Texts().front();
    EXPECT_GT(scrolls, 0) << "the view followed the newest samples";

    // At 10 ms a pixel each sample is one pixel: its level at its own column.
    const WaveScale& s = wave.Scale();
    ASSERT_DOUBLE_EQ(s.PixelsPerSample(), 1.0);
    QImage image(wave.viewport()->size(), QImage::Format_RGB32);
    QPainter p(&image);
    wave.PaintTo(p, image.rect());
    const int top = wave.Rows().WaveRowTop(0), h = wave.Rows().rowHeight;
    const std::int64_t first = s.SampleAt(0);
    int edges = 0;
    // Stops before the view's last column and at the last sample taken.
    for (std::int64_t sample = first; sample < first + s.width - 1 && sample < 1200; ++sample) {
        const int x = s.SampleX(sample);
        SCOPED_TRACE(sample);
        // High is drawn near the row's top and low near its bottom, so the middle has the input
        // colour only where an edge crosses it.
        ASSERT_EQ(image.pixelColor(x, HighAt(sample) ? top + 3 : top + h - 3), wave_style::kInput);
        if (sample > 0 && HighAt(sample) != HighAt(sample - 1)) {
            EXPECT_EQ(image.pixelColor(x, top + h / 2), wave_style::kInput) << "an edge";
            ++edges;
        } else {
            EXPECT_EQ(image.pixelColor(x, top + h / 2), wave_style::kRowBackground);
        }
    }
    EXPECT_GE(edges, 4);
}

}  // namespace
