// The waveform window in the program on a small screen with a window manager: it opens inside
// the area of the child windows, its title bar in sight. The test leaves a picture of the
// whole screen, fit-waveform-<width>x<height>.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>
#include <QTest>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "gui/screenshot.h"
#include "wave_program_fixture.h"

namespace {

class WaveformFit : public WaveProgramTest {};

TEST_F(WaveformFit, TheWindowOpensWithItsTitleBarInSight) {
    ASSERT_TRUE(StartOnDemo());
    CMainFrame& main = *m_app->GetMainFrame();
    SettleWindow(main);
    // Opened after the other windows, as the third child window.
    ASSERT_TRUE(Execute(kCmdOpenPinStatusList));
    ASSERT_TRUE(Execute(kCmdOpenConnectionTest));
    SettleWindow(main);
    ASSERT_TRUE(Execute(kCmdOpenWaveformWindow));
    const auto frames = m_app->FramesOf(DocumentKindId::Waveform);
    ASSERT_EQ(frames.size(), 1u);
    QMdiSubWindow& frame = *frames.front();
    SettleWindow(main);
    const QRect area = main.MdiArea().viewport()->rect();
    const QRect shown = frame.geometry();
    EXPECT_TRUE(area.contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
        << " in " << area.width() << "x" << area.height();
    // The main window's own title bar too.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(main.frameGeometry().topLeft()));
    const QSize size = QGuiApplication::primaryScreen()->size();
    const QString folder = qEnvironmentVariable("KELMORA_SCREENSHOT_DIR", "screenshots");
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(
        QString("fit-waveform-%1x%2.png").arg(size.width()).arg(size.height()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

}  // namespace
