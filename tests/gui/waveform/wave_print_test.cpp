#include <QFile>
#include <QPrinter>
#include <QTest>

#include <string>

#include "support/temp_dir.h"
#include "wave_window_fixture.h"
#include "waveform/gui/wave_print.h"

namespace {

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
    const std::string end = FormatTime((Wave().Scale().width - 1) * 10.0);
    EXPECT_EQ(lines, (std::vector<std::string>{"cycle: 100 msec", "range: 0.00 ns - " + end,
                                               "msec/unit: 100.00 ms"}));
    EXPECT_EQ(PrintTextRowCount(-1, -1, -1), 4);

    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 40));
    QTest::mouseClick(Wave().viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      QPoint(10, 40));
    lines.clear();
    for (const QString& line : PrintTextLines(Wave())) lines.push_back(line.toStdString());
    EXPECT_EQ(lines.size(), 9u);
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
    TempDir dir;
    const QString path = QString::fromStdString((dir.Path() / "wave.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    frame->Print(printer);
    EXPECT_EQ(PdfPages(path), 1);
    if (const char* keep = std::getenv("KELMORA_KEEP_PRINT"))
        QFile::copy(path, QString::fromLocal8Bit(keep));
}

}  // namespace
