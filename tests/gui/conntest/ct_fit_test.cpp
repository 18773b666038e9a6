// The connection test window in the program on a small screen with a window manager: at its
// first width every column shows whole, with no horizontal scroll bar. The test leaves a
// picture of the whole screen, fit-conntest-<width>x<height>.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/tarvis_app.h"
#include "conntest/connection_test.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/ct_frame.h"
#include "conntest/gui/ct_view.h"
#include "gui/conntest/ct_program_fixture.h"
#include "gui/screenshot.h"

namespace {

class ConnectionTestFit : public ConnectionTestInTheProgram {};

// The program with the demo project and a connection test holding a net list.
class ConnectionTestFitWindow : public ConnectionTestFit {
protected:
    void SetUp() override {
        ConnectionTestFit::SetUp();
        ASSERT_TRUE(StartOnDemo());
        ASSERT_TRUE(Execute(kCmdOpenConnectionTest));
        m_frame = dynamic_cast<CConnectionTestFrame*>(
            m_app->GetDocument(DocumentKindId::ConnectionTest, false));
        ASSERT_TRUE(m_frame);
        const auto kxn = m_temp.Write(
            "demo.kxn",
            "[Net]\r\n1, Dev0.IO(0) Dev0.IO(1), Dev1.A(0) Dev1.A(1)\r\n"
            "2, Dev1.Y(0) Dev1.Y(1) Dev1.Y(2) Dev1.Y(3) Dev1.Y(4) Dev1.Y(5) Dev1.Y(6) "
            "Dev1.Y(7), Dev0.IO(2) Dev0.IO(3)\r\n");
        AnswerFileDialogs({kxn.string()});
        ASSERT_TRUE(Execute(kCmdCtOpenNetList));
    }

    CConnectionTestView& View() { return m_frame->Window().View(); }

    void Settle() {
        SettleWindow(*m_app->GetMainFrame());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return View().isVisible() && View().viewport()->width() > 0; }));
    }

    void SaveScreen(const QString& name) {
        const QSize size = QGuiApplication::primaryScreen()->size();
        const QString folder = qEnvironmentVariable("KELMORA_SCREENSHOT_DIR", "screenshots");
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(
            QString("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path))
            << path.toStdString();
    }

    CConnectionTestFrame* m_frame = nullptr;
};

// Every column shows within the view at its first width; every title shows whole, but on a
// small screen those of the pin lists, which give way first.
TEST_F(ConnectionTestFitWindow, EveryColumnShowsAtTheFirstWidth) {
    Settle();
    CConnectionTestView& view = View();
    const QHeaderView& header = *view.horizontalHeader();
    EXPECT_LE(header.length(), view.viewport()->width());
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    const QFontMetrics metrics(header.font());
    const bool small = QGuiApplication::primaryScreen()->size().width() < 1024;
    for (int c = 0; c < header.count(); ++c) {
        if (small && (c == kColumnOutputPins || c == kColumnInputPins))
            continue;
        const QString title = view.model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(header.sectionSize(c), metrics.horizontalAdvance(title)) << title.toStdString();
    }
    SaveScreen("fit-conntest");
}

// Maximised inside the main window with the project tree shown: the values and the result
// show without scrolling, the pin lists giving up their width first.
TEST_F(ConnectionTestFitWindow, TheValuesAndTheResultShowWhenMaximisedBesideTheTree) {
    m_frame->showMaximized();
    Settle();
    ASSERT_TRUE(m_app->View().isVisible());
    CConnectionTestView& view = View();
    const QHeaderView& header = *view.horizontalHeader();
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    for (int c : {kColumnInputValue, kColumnResult}) {
        EXPECT_LE(header.sectionViewportPosition(c) + header.sectionSize(c),
                  view.viewport()->width())
            << c;
        EXPECT_GE(header.sectionViewportPosition(c), 0) << c;
    }
    SaveScreen("fit-conntest-maximised");
}

}  // namespace
