/*
 * Tests the live waveform window and the file viewer window by what they paint and how they answer
 * input. Live tests set the scripted engine's scans, let Record or the manual timer take the
 * samples, and open the window with Frame, which has to run before Wave is used; viewer tests
 * build a file from KxwParts and read it through ShownViewer. Painting is checked by probing
 * pixels of an off-screen image or by comparing two whole images. The other tests send clicks,
 * wheel turns, drops and commands, then read back the panes, the command states and the document.
 */
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include "base/string_table.h"
#include "unit/waveform/kxw_parts.h"
#include "wave_window_fixture.h"
#include "waveform/gui/wave_painter.h"
#include "waveform/gui/wave_status_panes.h"
#include "waveform/gui/wave_style.h"
#include "waveform/wave_string_ids.h"
#include "waveform/wave_viewer_doc.h"

namespace {

QColor At(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// A viewer window, 300 pixels high, on the file of the parts.
struct ShownViewer {
    // The file is read while opened is initialised, before the frame is built, because members are
    // initialised in the order of their declaration. The result is kept in a field since a
    // constructor can't hold a fatal assertion; callers assert it first.
    ShownViewer(const KxwParts& parts, int width)
        : opened(doc.Read(parts.Bytes()) == WaveFileResult::Opened), frame(doc) {
        frame.resize(width, 300);
        frame.show();
        QApplication::processEvents();
    }
    CWaveViewerDoc doc;
    bool opened;
    CWaveViewerFrame frame;
};

// At every zoom far enough out for the block summaries, and a few positions each, the rows
// drawn from the summaries against the rows drawn from every sample; the comparisons made.
int CompareSummarisedRows(const CWaveBaseDoc& doc, CWaveBaseWaveView& wave) {
    // Both pictures use the same scale, rows and font and differ just in the summaries flag, so a
    // difference between them comes from the summaries.
    const auto paint = [&](bool summaries) {
        QImage image(wave.viewport()->size(), QImage::Format_RGB32);
        // A new QImage has undefined content. Without the fill, pixels that the row painting
        // leaves alone could differ between the two pictures.
        image.fill(wave_style::kRowBackground);
        QPainter p(&image);
        wave_paint::SignalRows(p, doc, wave.Scale(), wave.Rows(),
                               wave_paint::ScreenEndRow(wave.Rows()), 0, image.width(),
                               wave.PaneFont(), nullptr, summaries);
        return image;
    };
    int compared = 0;
    while (wave.Scale().CanZoomOut()) {
        wave.RunCommand(kCmdWaveZoomOut);
        // Zooms that give a sample 1/16 pixel or more are passed over; what remains has more than
        // 16 samples to a pixel column.
        if (wave.Scale().PixelsPerSample() >= 1.0 / 16)
            continue;
        // Position 7 starts the picture a little way into the data and a third of the total ticks
        // starts it deep inside, so that the columns begin at different samples.
        for (int position : {0, 7, wave.Scale().TotalTicks() / 3}) {
            SCOPED_TRACE(testing::Message()
                         << "product " << wave.Scale().Product() << " position " << position);
            wave.SetHorzPosition(position);
            EXPECT_TRUE(paint(true) == paint(false));
            ++compared;
        }
    }
    // Callers check this count, because a loop that found no suitable zoom would otherwise pass
    // without comparing anything. A count of 9 stands for three zooms at three positions.
    return compared;
}

// P0 low input, P1 low output; both high outputs; P0 in Z; P0 high input. At the initial
// zoom a 100 ms sample is 10 pixels wide: sample s covers x = 10 s .. 10 s + 9.
const std::vector<std::vector<CPinStatus>> kScans{
    {0x00, 0x01}, {0x11, 0x11}, {0x20, 0x11}, {0x10, 0x01}};

// The high digit of a status is the level (0 low, 1 high, 2 Z) and the low digit the direction (0
// input, 1 output). So 0x11 in the second scan is a high output, drawn green at x 10 to 19.
TEST_F(WaveWindowTest, PinLevelsAndEdgesAreWhereTheSamplesPutThem) {
    engine.scans = kScans;
    Record(4);
    Frame();
    const QImage image = PaintWave();
    const int top = RowTop(0), h = RowHeight();
    // The level lines are probed 3 pixels inside the row's top and bottom, and Z at half its
    // height.
    const int high = top + 3, low = top + h - 3, middle = top + h / 2;
    struct Probe {
        const char* name;
        int x, y;
        QColor colour;
    };
    // Each x picks a sample: 5 lies in sample 0, 15 in sample 1, 25 in sample 2 and 35 in sample
    // 3, while 45 is past the four recorded samples. At x 20 the line runs from high to the
    // middle, so the low level has to stay empty there.
    const Probe probes[] = {
        {"low input: red at the low level", 5, low, wave_style::kInput},
        {"nothing at the high level", 5, high, wave_style::kRowBackground},
        {"high output: green at the high level", 15, high, wave_style::kOutput},
        {"the rising edge at x 10, in the new colour", 10, middle, wave_style::kOutput},
        {"no edge inside a sample", 14, middle, wave_style::kRowBackground},
        {"Z: cyan in the middle", 25, middle, wave_style::kHighZ},
        {"the edge to Z ends in the middle", 20, low, wave_style::kRowBackground},
        {"high input: red", 35, high, wave_style::kInput},
        {"after the data: nothing", 45, high, wave_style::kRowBackground},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(At(image, p.x, p.y), p.colour);
    }
}

TEST_F(WaveWindowTest, GroupEdgesStandAtEveryChangeOfValue) {
    engine.scans = kScans;
    Record(4);
    Frame();
    const QImage image = PaintWave();
    // Row 1 is the group of P0 and P1. Each scan differs from the one before it in at least one
    // member, so edges are due at x 10, 20 and 30.
    const int top = RowTop(1), h = RowHeight(), middle = top + h / 2;
    for (int x : {10, 20, 30}) {
        SCOPED_TRACE(x);
        EXPECT_NE(At(image, x, middle), wave_style::kRowBackground) << "an edge";
        EXPECT_EQ(At(image, x - 1, middle), wave_style::kRowBackground);
        EXPECT_EQ(At(image, x + 1, top + 3), At(image, x + 1, top + h - 3)) << "both lines";
    }
    // P0 is the first member: it is 0x11, an output, from x 10 and 0x10, an input, from x 30.
    EXPECT_EQ(At(image, 10, middle), wave_style::kOutput) << "coloured by the first member";
    EXPECT_EQ(At(image, 30, middle), wave_style::kInput);
}

TEST_F(WaveWindowTest, ZoomedOutEachPixelColumnShowsTheLevelsItsSamplesVisit) {
    engine.scans = {{0x00, 0x00}, {0x10, 0x00}};  // P0 toggles every sample
    // At ten samples to a column, 2000 samples fill columns 0 to 199. Each of them holds both
    // levels of P0, so its line crosses the middle of the row, and column 200 is the first empty
    // one.
    Record(2000);
    Frame();
    // 1000 ms a pixel: ten 100 ms samples to a column.
    while (Wave().Scale().Product() > 100) Wave().RunCommand(kCmdWaveZoomOut);
    // The x values below count from the first sample, so the view has to start at position 0 once
    // the zooming is done.
    Wave().SetHorzPosition(0);
    ASSERT_DOUBLE_EQ(Wave().Scale().PixelsPerSample(), 0.1);
    const QImage image = PaintWave();
    const int top = RowTop(0), h = RowHeight();
    for (int x : {0, 1, 57, 199}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(At(image, x, top + h / 2), wave_style::kInput) << "a vertical over both levels";
    }
    EXPECT_EQ(At(image, 200, top + h / 2), wave_style::kRowBackground) << "the data ends";
}

TEST(WaveViewerWindowTest, RowsWhoseBytesASampleLacksShowNoDataThere) {
    // Row 0 U1.A0 (byte 0), row 1 group G (bytes 1 and 0); the second sample lacks byte 1,
    // the third holds no byte at all.
    KxwParts parts;
    // The samples hold two, one, no and two bytes. The pin row needs byte 0 alone and is missing
    // just in the third; the group needs both bytes and is missing in the second and third.
    parts.samples = {{0x11, 0x11}, {0x11}, {}, {0x01, 0x01}};
    ShownViewer viewer(parts, 700);
    ASSERT_TRUE(viewer.opened);
    CWaveBaseWaveView& wave = viewer.frame.WaveView();
    QImage image(wave.viewport()->size(), QImage::Format_RGB32);
    QPainter p(&image);
    // The image was not filled beforehand, so the background colour expected below has to come
    // from PaintTo itself.
    wave.PaintTo(p, image.rect());
    const WaveRows& rows = wave.Rows();
    const auto level = [&](int row, int x, bool high) {
        const int top = rows.WaveRowTop(row);
        return At(image, x, high ? top + 3 : top + rows.rowHeight - 3);
    };
    // Scans one pixel column through the height of the row, leaving out the row's topmost line.
    const auto empty = [&](int row, int x) {
        for (int y = rows.WaveRowTop(row) + 1; y < rows.WaveRowTop(row) + rows.rowHeight; ++y)
            if (At(image, x, y) != wave_style::kRowBackground)
                return false;
        return true;
    };
    // Sample s covers x = 10 s .. 10 s + 9.
    EXPECT_EQ(level(0, 5, true), wave_style::kOutput);
    EXPECT_EQ(level(0, 15, true), wave_style::kOutput) << "the second sample has byte 0";
    EXPECT_TRUE(empty(0, 25)) << "the third has no byte";
    EXPECT_EQ(level(0, 35, false), wave_style::kOutput);
    EXPECT_EQ(level(1, 5, true), wave_style::kOutput);
    EXPECT_TRUE(empty(1, 15)) << "no byte 1 in the second sample";
    EXPECT_TRUE(empty(1, 25));
    EXPECT_EQ(level(1, 35, true), wave_style::kOutput);
    EXPECT_EQ(level(1, 35, false), wave_style::kOutput);
}

TEST_F(WaveWindowTest, FarZoomedOutTheBlockSummariesDrawWhatEverySampleWould) {
    // Long runs of a level, bursts of toggling, Z and direction changes, from a fixed seed.
    std::uint32_t seed = 12345;
    // A small generator with unsigned 32-bit wraparound. Its upper 16 bits are used, and the fixed
    // start value makes a failure repeatable.
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<std::vector<CPinStatus>> scans;
    CPinStatus p0 = 0x00, p1 = 0x01;
    for (int i = 0; i < 6000; ++i) {
        // Every third stretch of 700 samples is a burst, such as samples 700 to 1399, in which P0
        // changes with each sample. Elsewhere it changes about once in 200 samples.
        const bool burst = (i / 700) % 3 == 1;
        // Flips the level digit between 0 and 1 and keeps the direction digit. Because of the
        // short circuit a burst draws no random number here.
        if (burst || next() % 200 == 0)
            p0 = static_cast<CPinStatus>(((p0 >> 4) == 1 ? 0x00 : 0x10) | (p0 & 0x0F));
        if (next() % 500 == 0)
            p1 = static_cast<CPinStatus>(((next() % 3) << 4) | (next() % 2));
        scans.push_back({p0, p1});
    }
    engine.scans = scans;
    // The ring has to be shrunk before recording. Of the 6000 samples it then keeps the last 5000,
    // so the oldest one held is sample 1000.
    ShrinkRing(5000);
    Record(6000);  // the ring wrapped: blocks no longer start at the oldest sample
    Frame(900, 300);
    EXPECT_GE(CompareSummarisedRows(*doc, Wave()), 9);
}

TEST(WaveViewerWindowTest, FarZoomedOutRowsOfShortSamplesDrawWhatEverySampleWould) {
    // Row 0 U1.A0 (byte 0), row 1 group G (bytes 1 and 0): runs of samples of two, one or no
    // bytes, with single short samples among them, the levels changing as they go.
    std::uint32_t seed = 777;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    KxwParts parts;
    // Drops the samples that KxwParts brings along, so the file holds just those generated here.
    parts.samples.clear();
    std::size_t run = 2;
    int a = 0x11, b = 0x01;
    for (int i = 0; i < 6000; ++i) {
        if (next() % 50 == 0)
            run = next() % 3;
        // The XOR switches byte 0 between 0x11 and 0x01, high and low, and leaves it an output.
        if (next() % 7 == 0)
            a ^= 0x10;
        if (next() % 90 == 0)
            b = static_cast<int>(((next() % 3) << 4) | 1);
        // About one sample in six gets a length of its own; the others follow the current run.
        const std::size_t length = next() % 6 == 0 ? next() % 3 : run;
        std::vector<int> sample{a, b};
        // Cuts the pair to its first length bytes: with 1 just a remains, and with 0 the sample is
        // empty.
        sample.resize(length);
        parts.samples.push_back(sample);
    }
    ShownViewer viewer(parts, 900);
    ASSERT_TRUE(viewer.opened);
    EXPECT_GE(CompareSummarisedRows(viewer.doc, viewer.frame.WaveView()), 9);
}

TEST_F(WaveWindowTest, OneWheelNotchMovesBothPanes) {
    // These additions give more rows than a window 200 pixels high can show; without them there
    // would be nothing to scroll.
    for (int i = 0; i < 20; ++i) doc->AddPorts({ports[i % 4]});
    Frame(700, 200);
    ASSERT_GT(Wave().VisibleRows(), 0);
    ASSERT_EQ(frame->NameView().VisibleRows(), Wave().VisibleRows());
    // A wheel notch is an angle delta of 120, negative for scrolling down. The event goes straight
    // to the target, which is the viewport for the wave pane but the widget itself for the name
    // pane.
    const auto wheel = [](QWidget* target, int delta) {
        QWheelEvent event(QPointF(10, 40), target->mapToGlobal(QPointF(10, 40)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    wheel(&frame->NameView(), -120);
    EXPECT_EQ(frame->NameView().TopRow(), 1);
    EXPECT_EQ(Wave().TopRow(), 1);
    // The second notch goes to the other pane and has to carry on from row 1, which shows that
    // both panes share one scroll position.
    wheel(Wave().viewport(), -120);
    EXPECT_EQ(frame->NameView().TopRow(), 2);
    EXPECT_EQ(Wave().TopRow(), 2);
    wheel(Wave().viewport(), 120);
    EXPECT_EQ(frame->NameView().TopRow(), 1);
    EXPECT_EQ(Wave().TopRow(), 1);
}

TEST_F(WaveWindowTest, StatusPanesShowTheCursorAndMarkerTimes) {
    engine.scans = kScans;
    Record(20);  // 2000 ms of data
    Frame();
    QStatusBar bar;
    CWaveStatusPanes panes(bar);
    panes.Follow(frame.get());
    const auto text = [&](int id) { return panes.Label(id)->text().toStdString(); };
    EXPECT_FALSE(panes.Label(kPaneCursor)->isEnabled());
    EXPECT_EQ(text(kPaneCursor), LoadString(kPaneCursor)) << "unplaced: the whole string";

    // At 10 pixels per 100 ms sample, x 50 is 500 ms, x 20 is 200 ms and x 80 is 800 ms. The
    // differences keep their sign: 500 - 800 gives -300 ms.
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      QPoint(80, 40));
    EXPECT_EQ(text(kPaneCursor), "C: 500.00 ms");
    EXPECT_EQ(text(kPaneMarker1), "M1: 200.00 ms");
    EXPECT_EQ(text(kPaneMarker2), "M2: 800.00 ms");
    EXPECT_EQ(text(kPaneCursorMarker1), "C - M1: 300.00 ms");
    EXPECT_EQ(text(kPaneCursorMarker2), "C - M2: -300.00 ms");
    EXPECT_EQ(text(kPaneMarker1Marker2), "M1 - M2: -600.00 ms");
    EXPECT_EQ(text(kPaneTickTime), "100.00 ms");
    EXPECT_TRUE(panes.Label(kPaneCursorMarker2)->isEnabled());

    // x 600 would be 6000 ms, but the data end at 2000 ms. The pane then changes its unit from ms
    // to s.
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(600, 40));
    EXPECT_EQ(text(kPaneCursor), "C: 2.00 s") << "clamped to the end of the data";
    frame->RunCommand(kCmdWaveZoomIn);
    EXPECT_EQ(text(kPaneTickTime), "50.00 ms");
}

TEST_F(WaveWindowTest, CommandsFollowTheLinesTheZoomAndTheSelection) {
    engine.scans = kScans;
    Record(8);
    Frame();
    struct Case {
        int id;
        bool enabled;
    };
    // The scoped trace adds the name of the step and the message the command id, so a failure
    // inside the shared loop can be traced to its case.
    const auto check = [&](const char* name, std::initializer_list<Case> cases) {
        SCOPED_TRACE(name);
        for (const Case& c : cases) EXPECT_EQ(frame->StateOf(c.id).enabled, c.enabled) << c.id;
    };
    check("nothing placed or selected", {{kCmdWaveSetMarker1, false},
                                         {kCmdWaveMoveToCursor, false},
                                         {kCmdWaveCursorToMarker1, false},
                                         {kCmdWaveUp, false},
                                         {kCmdWaveDown, false},
                                         {kCmdWaveDelete, false},
                                         {kCmdWaveZoomIn, true},
                                         {kCmdWavePrint, true},
                                         {kCmdWaveStart, true}});
    // Placing the cursor is what enables the marker commands: marker 1 is set from it next, while
    // the jump to marker 2 stays disabled because that marker is not placed.
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    EXPECT_TRUE(frame->RunCommand(kCmdWaveSetMarker1));
    auto& names = frame->NameView();
    // SelectAt takes a y coordinate. The row position of the wave pane serves here because both
    // panes lay out their rows at the same heights.
    names.SelectAt(RowTop(1) + 2);  // the group, in hexadecimal
    check("cursor, marker 1 and the group selected", {{kCmdWaveSetMarker2, true},
                                                      {kCmdWaveCursorToMarker1, true},
                                                      {kCmdWaveCursorToMarker2, false},
                                                      {kCmdWaveUp, true},
                                                      {kCmdWaveDown, true},
                                                      {kCmdWaveBinary, true},
                                                      {kCmdWaveHex, false},
                                                      {kCmdWaveDelete, true}});
    EXPECT_TRUE(frame->RunCommand(kCmdWaveBinary));
    EXPECT_EQ(static_cast<const CGroup&>(*doc->GetPattern()->GetSignals()[1]).GetFormat(),
              kGroupBinary);
    check("the group in binary", {{kCmdWaveBinary, false}, {kCmdWaveHex, true}});
    // The group changes places with the pin row below it and the selection moves along, so a
    // further command still acts on the group.
    EXPECT_TRUE(frame->RunCommand(kCmdWaveDown));
    EXPECT_EQ(names.SelectedRow(), 2);
    EXPECT_TRUE(doc->GetPattern()->GetSignals()[2]->IsGroup());
    check("the last row", {{kCmdWaveDown, false}, {kCmdWaveUp, true}});
    names.SelectAt(RowTop(3) + 2);
    EXPECT_EQ(names.SelectedRow(), -1) << "below the last row";
    check("no selection", {{kCmdWaveDelete, false}, {kCmdWaveUp, false}});

    doc->OnStartSampling();
    check("while sampling: the samples were cleared and the lines with them",
          {{kCmdWaveAdd, false},
           {kCmdWaveStart, false},
           {kCmdWaveStop, true},
           {kCmdWavePrint, false},
           {kCmdWavePrintPreview, false},
           {kCmdWaveMoveToCursor, false},
           {kCmdWaveSetMarker2, false}});
    doc->OnStopSampling();
    // RunCommand returns false once the command is no longer available, which ends the loop at the
    // zoom limit.
    while (frame->RunCommand(kCmdWaveZoomIn)) {
    }
    EXPECT_EQ(Wave().Scale().Product(), 1000000u);
    check("at the zoom limit", {{kCmdWaveZoomIn, false}, {kCmdWaveZoomOut, true}});
}

TEST_F(WaveWindowTest, GroupTooltipListsItsMembersEachWithAComma) {
    Frame();
    // The last member keeps its comma as well, so trimming the list would break this expectation.
    EXPECT_EQ(frame->NameView().TooltipAt(RowTop(1) + 2).toStdString(), "U1.P0, U1.P1,");
    EXPECT_TRUE(frame->NameView().TooltipAt(RowTop(0) + 2).isEmpty()) << "a pin";
    EXPECT_TRUE(frame->NameView().TooltipAt(5).isEmpty()) << "the header";
}

TEST_F(WaveWindowTest, IntervalBoxOffersFromTheFirstIntervalAndStartsAt100ms) {
    struct Case {
        int first;
        int selected;
        const char* text;
        int items;
    };
    // The full list has 18 intervals with 100 ms at index 9. Leaving out the first 5 gives 13
    // items and index 9 - 5 = 4; leaving out 10 drops 100 ms itself, and the box starts on its
    // first item, 200 ms.
    const Case cases[] = {{0, 9, "100 ms", 18}, {5, 4, "100 ms", 13}, {10, 0, "200 ms", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Frame(700, 300, c.first);
        EXPECT_EQ(frame->IntervalBox().count(), c.items);
        EXPECT_EQ(frame->IntervalBox().currentIndex(), c.selected);
        EXPECT_EQ(frame->IntervalBox().currentText().toStdString(), c.text);
    }
    Frame(700, 300, 0);
    frame->IntervalBox().setCurrentIndex(1);
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so the test emits
    // it by hand to reach the document.
    Q_EMIT frame->IntervalBox().activated(1);
    EXPECT_EQ(doc->GetSamplingInterval(), 20u);
}

TEST_F(WaveWindowTest, ClosingWhileSamplingAsksAndNoKeepsItRunning) {
    Frame();
    doc->OnStartSampling();
    // The answer has to be queued first, because QueryClose asks its question before it returns.
    messages.QueueAnswer(MessageAnswer::No);
    EXPECT_FALSE(frame->QueryClose());
    EXPECT_TRUE(doc->IsSampling());
    // The whole list is compared, so a second message would fail too. The fixture cleared earlier
    // ones in its constructor.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsSamplingStopped)});
    EXPECT_TRUE(messages.Records()[0].kind == MessageKind::Plain) << "311 has no icon";
    messages.QueueAnswer(MessageAnswer::Yes);
    EXPECT_TRUE(frame->QueryClose());
    EXPECT_FALSE(doc->IsSampling());
}

TEST_F(WaveWindowTest, NewSamplesScrollTheViewToTheNewest) {
    engine.scans = kScans;
    Frame(400, 300);
    doc->OnStartSampling();
    for (int i = 0; i < 100; ++i) timer.Fire();  // 1000 pixels of data
    // The data are 1000 pixels wide in a window of 400, so the newest sample can be in view only
    // if the position has moved on from 0.
    const WaveScale& s = Wave().Scale();
    EXPECT_GT(s.position, 0);
    const int newest = s.SampleX(99);
    EXPECT_GE(newest, 0);
    EXPECT_LT(newest, s.width) << "the newest sample is in view";
    doc->OnStopSampling();
}

}  // namespace

namespace {

// Drops on the live name column take the program's drag lists: refused while sampling.
TEST_F(WaveWindowTest, AfterTheRingWrapsThePaneShowsTheSamplesItHolds) {
    // Sends 40 samples through a ring of 16 and compares, after each one, what the pane has
    // painted step by step with a full repaint of the same state.
    ShrinkRing(16);
    doc->DeleteSignal(1);  // pins only: a group row's repaint would cover the whole width
    // Five scans round a ring of 16: every wrap shifts the picture by one sample.
    engine.scans = {{0x00, 0x01}, {0x10, 0x11}, {0x10, 0x01}, {0x00, 0x11}, {0x20, 0x01}};
    Frame();
    doc->OnStartSampling();
    const int header = Wave().Rows().headerHeight;
    // Just the rows are compared; the header and the line below it are cut off.
    const QRect rowsArea(0, header + 1, Wave().viewport()->width(),
                         Wave().viewport()->height() - header - 1);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        timer.Fire();
        // Handling the events after each sample makes the pane update once per sample; otherwise
        // several samples could merge into one repaint.
        QApplication::processEvents();
        const QImage shown = Wave().PaintedImage().copy(rowsArea);
        ASSERT_EQ(doc->GetSamples().GetCount(), static_cast<std::uint32_t>(std::min(i + 1, 16)));
        EXPECT_TRUE(shown == PaintWave().copy(rowsArea)) << "the pane differs from a full repaint";
    }
}

TEST_F(WaveWindowTest, DropAddsTheDraggedPortsAndGroupsUnlessSampling) {
    PortPtrList dragged{ports[2], ports[3]};
    auto group = project->CreateGroup("BUS", {ports[2], ports[3]}, kGroupBinary);
    ASSERT_TRUE(group);
    WaveNameViewHost names;
    // The callbacks capture the local lists by reference, so the pane sees their current content
    // and clearDragPorts empties the test's own list.
    names.dragPorts = [&] { return dragged; };
    names.dragGroups = [&] { return SignalPtrList{group}; };
    names.clearDragPorts = [&] { dragged.clear(); };
    // The frame is built here rather than by Frame(), which passes a host without callbacks.
    frame = std::make_unique<CWaveFrame>(*doc, names, 0);
    frame->resize(700, 300);
    frame->show();
    QApplication::processEvents();
    QMimeData mime;
    // Plays both halves of a drag: the drop is sent only if the enter event was accepted, and the
    // result tells whether the drop was accepted too. The mime data stay empty because the dragged
    // items come from the host callbacks.
    const auto drop = [&](QWidget& target) {
        QDragEnterEvent enter(QPoint(20, 40), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent event(QPointF(20, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
        return event.isAccepted();
    };
    doc->OnStartSampling();
    EXPECT_FALSE(drop(frame->NameView())) << "while sampling";
    doc->OnStopSampling();
    // The refused drop must have left the fixture's three rows alone.
    EXPECT_EQ(doc->GetPattern()->GetSignals().size(), 3u);
    EXPECT_TRUE(drop(frame->NameView()));
    // The new rows go to the end in drag order, the ports before the group.
    EXPECT_EQ(RowNames(doc->GetPattern()->GetSignals()),
              (std::vector<std::string>{"U1.P0", "G", "U1.P1", "U1.P2", "U1.P3", "BUS"}));
    EXPECT_TRUE(dragged.empty()) << "the port drag list is emptied";
    // The port list is empty by now, but dragGroups still returns BUS. The group is already a row,
    // and the drop has to be refused all the same.
    EXPECT_FALSE(drop(frame->NameView())) << "nothing left to drop";
}

}  // namespace
