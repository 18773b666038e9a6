/*
 * Checks the print of a waveform window from three sides: the lines of its text block, the page
 * count of a PDF file, and the pixels of a page painted into a large image. Samples are recorded
 * first, then the frame is made and the times are placed by mouse: a plain click sets the cursor,
 * Ctrl marker 1, and Ctrl with Shift marker 2.
 */
#include <QFile>
#include <QPrinter>
#include <QSplitter>
#include <QTest>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "wave_window_fixture.h"
#include "waveform/gui/wave_print.h"
#include "waveform/gui/wave_style.h"

namespace {

// Counts page objects by searching the raw bytes, which works only where they are stored
// uncompressed. The character after /Page is part of each pattern so that the page tree's /Pages
// is not counted. A file that cannot be read or is no PDF gives -1, distinct from a count of 0.
int PdfPages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("%PDF"))
        return -1;
    return static_cast<int>(bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") +
                            bytes.count("/Type /Page>") + bytes.count("/Type /Page/"));
}

TEST_F(WaveWindowTest, PrintedTextBlockHasALinePerPlacedTime) {
    engine.scans = {{0x00, 0x01}, {0x11, 0x11}};
    Record(30);
    Frame();
    std::vector<std::string> lines;
    for (const QString& line : PrintTextLines(Wave())) lines.push_back(line.toStdString());
    // The range ends at the last visible pixel column, at 10 ms each: a width of 501 would give
    // 500 * 10 = 5000 ms.
    const std::string end = FormatTime((Wave().Scale().width - 1) * 10.0);
    EXPECT_EQ(lines, (std::vector<std::string>{"cycle: 100 msec", "range: 0.00 ns - " + end,
                                               "msec/unit: 100.00 ms"}));
    // -1 stands for a time that is not placed. The count is one more than the lines printed: 4 for
    // three lines here, 10 for nine below.
    EXPECT_EQ(PrintTextRowCount(-1, -1, -1), 4);

    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      QPoint(10, 40));
    lines.clear();
    for (const QString& line : PrintTextLines(Wave())) lines.push_back(line.toStdString());
    EXPECT_EQ(lines.size(), 9u);
    // The clicks at x = 50, 20 and 10 give 500, 200 and 100 ms, so C - M1 is 300 ms.
    EXPECT_EQ(lines[3], "C: 500.00 ms");
    EXPECT_EQ(lines[4], "C - M1: 300.00 ms");
    EXPECT_EQ(lines[8], "M2: 100.00 ms");
    EXPECT_EQ(PrintTextRowCount(Wave().CursorTime(), Wave().Marker1Time(), Wave().Marker2Time()),
              10);
}

TEST_F(WaveWindowTest, PrintingToPdfGivesOnePage) {
    engine.scans = {{0x00, 0x01}, {0x11, 0x11}, {0x20, 0x10}};
    Record(40);
    Frame();
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(60, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      QPoint(250, 40));
    TempDir dir;
    const QString path = QString::fromStdString((dir.Path() / "wave.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    frame->Print(printer);
    EXPECT_EQ(PdfPages(path), 1);
    // The copy is made while dir still exists. QFile::copy does not overwrite, so a file already
    // at that path stays as it is.
    if (const char* keep = std::getenv("KELMORA_KEEP_PRINT"))
        QFile::copy(path, QString::fromLocal8Bit(keep));
}

// The runs of a colour along a line of pixels: (start, length) pairs.
std::vector<std::pair<int, int>> Runs(const QImage& image, QColor colour, bool vertical, int at,
                                      int from, int to) {
    std::vector<std::pair<int, int>> runs;
    for (int k = from; k < to; ++k) {
        const bool hit = (vertical ? image.pixelColor(at, k) : image.pixelColor(k, at)) == colour;
        if (!hit)
            continue;
        // A hit right behind the last run lengthens it, otherwise a new run begins: hits at 5, 6,
        // 7 and 10 give (5, 3) and (10, 1). The colour has to match exactly, and to is not
        // included.
        if (!runs.empty() && runs.back().first + runs.back().second == k)
            ++runs.back().second;
        else
            runs.push_back({k, 1});
    }
    return runs;
}

TEST_F(WaveWindowTest, PrintedLinesKeepTheirWidthAndPatternsAtPrinterResolution) {
    engine.scans = {{0x00, 0x01}};
    Record(80);
    Frame();
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(100, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      QPoint(200, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 40));
    // A page of about 1200 dpi: some ten device pixels to one pixel of the window.
    QImage page(frame->Splitter().width() * 10, frame->Splitter().height() * 10,
                QImage::Format_RGB32);
    page.fill(Qt::white);
    frame->Print(page);
    const int nameWidth = frame->Splitter().sizes().value(0);
    const double sx = 10.0;
    // The page's height is shared by the window and the text block below or above it. With a
    // window 300 high, rows of 20 and 10 text rows, 500 units fill 3000 pixels, so one unit is 6
    // pixels here, not 10 as across.
    const int middle =
        static_cast<int>((RowTop(0) + RowHeight() / 2) * page.height() /
                         (frame->Splitter().height() + PrintTextRowCount(0, 0, 0) * RowHeight()));
    struct Line {
        const char* name;
        int x;
        QColor colour;
    };
    const Line lines[] = {{"C", 300, wave_style::kCursor},
                          {"M1", 100, wave_style::kMarker1},
                          {"M2", 200, wave_style::kMarker2}};
    std::vector<int> longest;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        // From the page's left edge: the name pane, one pixel between the panes, then the position
        // in the wave view. With names 100 wide the cursor is at (100 + 1 + 300) * 10 = 4010.
        const int x = static_cast<int>((nameWidth + 1 + line.x) * sx);
        const auto across = Runs(page, line.colour, false, middle, x - 40, x + 40);
        ASSERT_EQ(across.size(), 1u) << "one line";
        EXPECT_GE(across[0].second, 5) << "wide enough to show at the printer's resolution";
        const int column = across[0].first + across[0].second / 2;
        const auto along = Runs(page, line.colour, true, column, middle, page.height() / 2);
        ASSERT_FALSE(along.empty());
        // The scan may cut the first and last runs short, so the longest one stands for a whole
        // dash or dot.
        int length = 0;
        for (const auto& run : along) length = std::max(length, run.second);
        longest.push_back(length);
        if (line.x == 300)
            EXPECT_EQ(along.size(), 1u) << "the cursor is solid";
        else
            EXPECT_GT(along.size(), 3u) << "dashes or dots with gaps between them";
    }
    // The indexes follow the order of the table above: 1 is M1, 2 is M2.
    EXPECT_GT(longest[1], longest[2] * 2) << "M1's dashes are longer than M2's dots";
}

}  // namespace
