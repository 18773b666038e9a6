// Files dropped on the main window open as File > Open opens them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/main_frame.h"
#include "app_fixture.h"
#include "project/project.h"

namespace {

using DropTest = AppFixture;

// Drops the files on the main window as a window system would: enter, then drop.
bool Drop(QWidget& window, const std::vector<std::filesystem::path>& files) {
    // Both events only point to this data, so it has to outlive the enter and the drop.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file));
    data.setUrls(urls);
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // A window that refuses the enter never gets a drop, so false can mean that either step was
    // refused.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

TEST_F(DropTest, AProjectAndAWaveformFileOpenAsFileOpenOpensThem) {
    ASSERT_TRUE(Start());
    CMainFrame& frame = *m_app->GetMainFrame();
    const auto project = CopyOfDemoProject();
    ASSERT_TRUE(Drop(frame, {project}));
    ASSERT_NE(Project(), nullptr);
    EXPECT_EQ(m_app->ProjectPath(), project.string());

    // An empty file is enough, because the fake viewer kind records the path and makes it the
    // window title without reading the file.
    const auto wave = m_temp.Write("wave1.kxw", "");
    ASSERT_TRUE(Drop(frame, {wave}));
    FakeFrame* viewer = Frame(DocumentKindId::WaveViewer);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle().toStdString(), wave.string());
}

TEST_F(DropTest, DataWithoutLocalFilesIsRefused) {
    ASSERT_TRUE(Start());
    QMimeData data;
    // The text looks like a project file name, but it is plain text and not a URL. The enter event
    // must already be refused, before any drop is sent.
    data.setText("demo.kxs");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_app->GetMainFrame(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
