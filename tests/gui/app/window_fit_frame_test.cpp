// The program's windows fit the screen with the frame a real window manager gives them: the
// test program runs on a display of its own, managed by openbox, once per screen size. The
// frame is read from the X server itself (the window manager's window around the program's),
// and each case leaves a picture of the whole screen, fit-<case>-<width>x<height>.png.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTest>

#include <cstdlib>

#include "app/app_settings.h"
#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/qt_text.h"
#include "app_fixture.h"
#include "base/string_table.h"
#include "gui/modal.h"
#include "gui/screenshot.h"
#include "x_window.h"

namespace {

QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString ScreenSize() {
    const QSize size = QGuiApplication::primaryScreen()->size();
    return QString("%1x%2").arg(size.width()).arg(size.height());
}

// Waits until the window manager has framed the shown window and the frame lies inside the
// available area; false when that does not come about.
bool FramedInside(QWidget& window) {
    return QTest::qWaitFor(
        [&] {
            const XFrame frame = FrameOf(window);
            return frame.framed && Available().contains(frame.geometry);
        },
        120000);
}

std::string Describe(const QWidget& window) {
    const XFrame frame = FrameOf(window);
    const QRect g = frame.geometry;
    return (frame.framed ? "frame " : "unframed ") + std::to_string(g.x()) + "," +
           std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
           std::to_string(g.height()) + " on " + ScreenSize().toStdString();
}

// The whole screen once the window has painted, frames and all.
void SaveScreen(QWidget& shown, const QString& name) {
    SettleWindow(shown);
    const QString folder = qEnvironmentVariable("KELMORA_SCREENSHOT_DIR", "screenshots");
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath("fit-" + name + "-" + ScreenSize() + ".png");
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

class WindowFitWithFrame : public AppFixture {
protected:
    QWidget& MainWindow() { return *m_app->GetMainFrame(); }
};

TEST_F(WindowFitWithFrame, TheMainWindowFitsAtItsFirstStart) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(FramedInside(MainWindow())) << Describe(MainWindow());
    SaveScreen(MainWindow(), "main-window");
}

TEST_F(WindowFitWithFrame, TheMainWindowFitsWithARestoredGeometryOfALargerScreen) {
    struct Case {
        const char* name;
        const char* picture;
        QRect saved;
    };
    const QSize screen = QGuiApplication::primaryScreen()->size();
    for (const Case& c :
         {Case{"larger than the screen", "restored-larger", {100, 100, 1500, 1100}},
          Case{"the screen's size", "restored-screen-size", {QPoint(0, 0), screen}}}) {
        SCOPED_TRACE(c.name);
        QMainWindow saved;
        saved.setGeometry(c.saved);
        AppSettings::Open()->setValue("Workspace/Geometry", saved.saveGeometry());
        ASSERT_TRUE(Start());
        EXPECT_TRUE(FramedInside(MainWindow())) << Describe(MainWindow());
        SaveScreen(MainWindow(), c.picture);
        m_app->GetMainFrame()->hide();
        m_app.reset();
    }
}

TEST_F(WindowFitWithFrame, TheStatusBarShowsItsMessageBeforeTheReadoutPanes) {
    struct Case {
        Language language;
        const char* picture;
    };
    for (const Case& c :
         {Case{Language::English, "status-bar-en"}, Case{Language::Japanese, "status-bar-ja"}}) {
        SCOPED_TRACE(c.picture);
        SetLanguage(c.language);
        ASSERT_TRUE(Start());
        EXPECT_TRUE(FramedInside(MainWindow())) << Describe(MainWindow());
        SaveScreen(MainWindow(), c.picture);
        QStatusBar& bar = *m_app->GetMainFrame()->statusBar();
        const QString message = bar.currentMessage();
        EXPECT_EQ(message, Text(kIdsReady));
        // The message is drawn from a small margin at the bar's left edge up to the first pane.
        const QLabel* first = bar.findChild<QLabel*>("pane1");
        const QLabel* last = bar.findChild<QLabel*>("pane7");
        EXPECT_GE(first->x() - 8, bar.fontMetrics().horizontalAdvance(message))
            << "first pane at " << first->x() << " of " << bar.width();
        EXPECT_LE(last->geometry().right(), bar.width());
        m_app->GetMainFrame()->hide();
        m_app.reset();
    }
}

TEST_F(WindowFitWithFrame, TheMakeGroupDialogFitsAndItsListsShareTheWidth) {
    m_messages.QueueAnswer(MessageAnswer::No);  // not connected
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    CProjectView& view = m_app->View();
    view.SelectNode(view.Model().Find(TreeNodeKind::Device));
    ModalAnswers answers;
    answers.Then("329", [](QDialog& d) {
        EXPECT_TRUE(FramedInside(d)) << Describe(d);
        auto* all = d.findChild<QListWidget*>("1018");
        EXPECT_EQ(d.findChild<QListWidget*>("1012")->width(), all->width());
        for (int row = 0; row < all->count(); ++row)
            EXPECT_GE(all->viewport()->width(), all->visualItemRect(all->item(row)).width())
                << all->item(row)->text().toStdString();
        SaveScreen(d, "make-group");
        d.reject();
    });
    ASSERT_TRUE(Execute(kCmdAddPortGroup));
    EXPECT_TRUE(answers.AllUsed());
}

}  // namespace
