/*
 * Renders the waveform windows on a real screen and stores pictures of them, once in English and
 * once in Japanese. The first test samples into a live window, saves the samples to a file and
 * opens that file in a viewer window; the second shows a live window whose sample ring has
 * wrapped. Both put a frame into a Host, drive it with ticks, clicks and commands, and pass the
 * main window to Save. The pictures are not compared with anything, so a test fails only on its
 * assertions.
 */
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include "base/string_table.h"
#include "sim_window_fixture.h"
#include "support/temp_dir.h"
#include "waveform/gui/wave_status_panes.h"
#include "waveform/wave_viewer_doc.h"

namespace {

// Saves the screen under the window (so that an open popup menu shows too) as
// <screenshots>/<name>-<lang>.png.
void Save(QWidget& window, const char* name) {
    // The event rounds and the wait let pending layout, paint and popup work reach the screen; the
    // grab reads screen pixels, not the widget, so anything not yet drawn would be missing from
    // the picture.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QTest::qWait(100);
    const QString folder = qEnvironmentVariable("KELMORA_SCREENSHOT_DIR", "screenshots");
    QDir().mkpath(folder);
    const char* lang = CurrentLanguage() == Language::Japanese ? "ja" : "en";
    const QString path = QString("%1/%2-%3.png").arg(folder, name, lang);
    const QRect area = window.frameGeometry();
    const QPixmap shot =
        window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    // A fatal assertion in a helper returns from the helper alone: the calling test is marked as
    // failed but goes on.
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
}

// The window's commands as the program's menu bar offers them while it is active.
void AddWaveMenu(QMainWindow& window, CWaveBaseFrame& frame, const std::vector<int>& ids) {
    QMenu* menu = window.menuBar()->addMenu(QString::fromStdString(CWaveBaseDoc::DocumentName()));
    for (int id : ids) {
        QAction* action = menu->addAction(WaveMenuText(id));
        // The enabled state is read once, here, so the menu has to be built after the clicks and
        // selections whose effect it should show.
        action->setEnabled(frame.StateOf(id).enabled);
    }
}

// The name column's context menu, open beside its selected row.
std::unique_ptr<QMenu> OpenContextMenu(CWaveBaseNameView& names) {
    auto menu = std::make_unique<QMenu>();
    for (int id : names.MenuCommands()) menu->addAction(WaveMenuText(id));
    // With no selection SelectedRow is negative, and the menu then opens beside row 0.
    const int row = names.SelectedRow() < 0 ? 0 : names.SelectedRow();
    menu->popup(names.mapToGlobal(QPoint(60, names.Rows().NameRowTop(row) + 10)));
    return menu;
}

// A main window around a waveform frame, with the status bar's time panes.
struct Host {
    explicit Host(CWaveBaseFrame* frame) : panes(*window.statusBar()) {
        // The main window takes ownership of the frame, which is why the tests create frames with
        // new and never delete them.
        window.setCentralWidget(frame);
        window.setWindowTitle(frame->Title());
        window.move(20, 20);
        window.resize(1100, 520);
        panes.Follow(frame);
        window.show();
        QApplication::processEvents();
    }
    // Declared before panes because panes is built on this window's status bar; swapping the two
    // would use the window before its construction.
    QMainWindow window;
    CWaveStatusPanes panes;
};

class WaveScreenshots : public SamplingWindowTest, public testing::WithParamInterface<Language> {
protected:
    void SetUp() override {
        SetLanguage(GetParam());
        SamplingWindowTest::SetUp();
    }
    void TearDown() override {
        SamplingWindowTest::TearDown();
        // The language is global state, so it goes back to English for the tests that run
        // afterwards.
        SetLanguage(Language::English);
    }
};

TEST_P(WaveScreenshots, LiveWindowWhileSamplingAndTheViewerOfItsFile) {
    auto* live = new CWaveFrame(*doc, WaveNameViewHost{}, 0);
    Host host(live);
    doc->SetInterval(10);
    doc->OnStartSampling();
    for (int i = 0; i < 700; ++i) {
        Tick();
        if (i % 20 == 0)
            QApplication::processEvents();
    }
    CWaveBaseWaveView& wave = live->WaveView();
    // A plain click places the cursor, Ctrl marker 1 and Ctrl+Shift marker 2.
    QTest::mouseClick(wave.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 60));
    QTest::mouseClick(wave.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(120, 60));
    QTest::mouseClick(wave.viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      QPoint(500, 60));
    AddWaveMenu(
        host.window, *live,
        {kCmdWaveStart, kCmdWaveStop, kCmdWaveSave, kCmdWaveAdd, kCmdWaveDelete, kCmdWaveUp,
         kCmdWaveDown, kCmdWaveCreateGroup, kCmdWaveBinary, kCmdWaveHex, kCmdWaveCursorToMarker1,
         kCmdWaveCursorToMarker2, kCmdWaveZoomIn, kCmdWaveZoomOut});
    Save(host.window, "waveform");

    doc->OnStopSampling();
    TempDir dir;
    // The local Host hides the fixture's member of the same name, hence this->host.
    this->host.savePath = dir.Path() / "clock.kxw";
    ASSERT_TRUE(doc->OnSaveWaveform());
    CWaveViewerDoc viewerDoc;
    ASSERT_TRUE(viewerDoc.OpenDocument(*this->host.savePath));
    auto* viewer = new CWaveViewerFrame(viewerDoc);
    Host viewerHost(viewer);
    viewer->RunCommand(kCmdWaveZoomIn);
    viewer->NameView().SelectAt(viewer->NameView().Rows().NameRowTop(2) + 3);
    QTest::mouseClick(viewer->WaveView().viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(250, 60));
    AddWaveMenu(viewerHost.window, *viewer,
                {kCmdWaveUp, kCmdWaveDown, kCmdWaveBinary, kCmdWaveHex, kCmdWaveCursorToMarker1,
                 kCmdWaveCursorToMarker2, kCmdWaveZoomIn, kCmdWaveZoomOut});
    const auto menu = OpenContextMenu(viewer->NameView());
    Save(viewerHost.window, "waveform_viewer");
    menu->close();
    viewerHost.window.close();
    host.window.close();
}

TEST_P(WaveScreenshots, LiveWindowAfterTheRingWrapped) {
    // A ring of 150 samples, filled more than twice over: the rows show its last 150.
    auto small = std::make_unique<SmallRingWaveDoc>(document, host, timer);
    small->ShrinkRing(150);
    // The pattern has to be taken over before the next line, where the assignment destroys the old
    // document.
    small->SetPattern(doc->GetPattern());
    doc = std::move(small);
    auto* live = new CWaveFrame(*doc, WaveNameViewHost{}, 0);
    Host window(live);
    doc->SetInterval(10);
    live->RunCommand(kCmdWaveZoomIn);
    live->RunCommand(kCmdWaveZoomIn);
    doc->OnStartSampling();
    for (int i = 0; i < 333; ++i) {
        Tick();
        QApplication::processEvents();
    }
    ASSERT_EQ(doc->GetSamples().GetCount(), 150u);
    Save(window.window, "waveform_wrapped");
    doc->OnStopSampling();
    window.window.close();
}

INSTANTIATE_TEST_SUITE_P(Languages, WaveScreenshots,
                         testing::Values(Language::English, Language::Japanese),
                         [](const auto& info) {
                             return info.param == Language::English ? "English" : "Japanese";
                         });

}  // namespace
