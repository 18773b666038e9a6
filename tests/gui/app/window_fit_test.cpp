// The program's windows fit the screen (the offscreen screen is 800 x 600): the main window,
// a geometry saved on a larger screen, new child windows and dialogs.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QScreen>
#include <QSettings>

#include "app/app_settings.h"
#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/window_fit.h"
#include "app_fixture.h"
#include "gui/modal.h"

namespace {

TEST(FitInside, KeepsWhatFitsAndBringsTheRestInside) {
    const QRect area(0, 0, 800, 600);
    struct Case {
        const char* name;
        QRect wanted, fitted;
    };
    // Size is limited first, then position. In the third case 700 + 300 passes the right edge at
    // 800, so x becomes 800 - 300 = 500, and likewise y becomes 600 - 200 = 400. A rectangle cut
    // down to the full area can only start at 0, 0.
    for (const Case& c : {Case{"fits", {10, 20, 300, 200}, {10, 20, 300, 200}},
                          Case{"too large", {0, 0, 1100, 760}, {0, 0, 800, 600}},
                          Case{"too far right", {700, 500, 300, 200}, {500, 400, 300, 200}},
                          Case{"left of the area", {-50, -10, 300, 200}, {0, 0, 300, 200}},
                          Case{"too large and moved", {200, 100, 1000, 700}, {0, 0, 800, 600}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitInside(c.wanted, area), c.fitted);
    }
}

class WindowFitTest : public AppFixture {
protected:
    static QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(WindowFitTest, TheMainWindowFitsTheScreenAlsoWithALargerSavedGeometry) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Available().contains(m_app->GetMainFrame()->frameGeometry()))
        << m_app->GetMainFrame()->frameGeometry().width();
    // The first application must be closed and gone before the geometry is replaced, so that the
    // second start reads the new value.
    CloseMainWindow();
    m_app.reset();

    // This window is never shown. It exists to produce saved geometry in Qt's own format, larger
    // than the 800 x 600 screen.
    QMainWindow large;
    large.setGeometry(100, 100, 1500, 1100);
    AppSettings::Open()->setValue("Workspace/Geometry", large.saveGeometry());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Available().contains(m_app->GetMainFrame()->frameGeometry()));
}

TEST_F(WindowFitTest, ANewChildWindowFitsInsideTheMdiArea) {
    ASSERT_TRUE(Start());
    CMainFrame& frame = *m_app->GetMainFrame();
    auto* child = new FakeFrame(*CTarvisApp::FindKind(DocumentKindId::PinStatusList));
    // Larger than the screen in both directions, so the child fits only if AddFrame reduces it.
    child->resize(1500, 1000);
    frame.AddFrame(child);
    EXPECT_TRUE(frame.MdiArea().viewport()->rect().contains(child->geometry()))
        << child->geometry().width() << "x" << child->geometry().height();
}

TEST_F(WindowFitTest, ADialogFitsTheScreen) {
    ASSERT_TRUE(Start());
    // Filled in while the dialog is open. If the handler never runs it stays a null rectangle,
    // which contains() rejects, so the test fails instead of passing unnoticed.
    QRect shown;
    ModalAnswers answers;
    // Queued before the command runs, because the command is what opens the dialog.
    answers.Then("328", [&](QDialog& d) {
        shown = d.frameGeometry();
        d.accept();
    });
    ASSERT_TRUE(Execute(kCmdManageBSDL));
    EXPECT_TRUE(Available().contains(shown)) << shown.width() << "x" << shown.height();
}

}  // namespace
