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
#include "app/tarvis_app.h"
#include "conntest/connection_test.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/ct_frame.h"
#include "conntest/gui/ct_view.h"
#include "gui/conntest/ct_program_fixture.h"
#include "gui/screenshot.h"

namespace {

class ConnectionTestFit : public ConnectionTestInTheProgram {};

TEST_F(ConnectionTestFit, EveryColumnShowsWholeAtTheFirstWidth) {
    ServeDemoBoard();
    m_messages.QueueAnswer(MessageAnswer::Yes);
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    ASSERT_TRUE(Execute(kCmdOpenConnectionTest));
    auto* frame = dynamic_cast<CConnectionTestFrame*>(
        m_app->GetDocument(DocumentKindId::ConnectionTest, false));
    ASSERT_TRUE(frame);
    const auto kxn =
        m_temp.Write("demo.kxn",
                     "[Net]\r\n1, Dev0.IO(0) Dev0.IO(1), Dev1.A(0) Dev1.A(1)\r\n"
                     "2, Dev1.Y(0) Dev1.Y(1) Dev1.Y(2) Dev1.Y(3) Dev1.Y(4) Dev1.Y(5) Dev1.Y(6) "
                     "Dev1.Y(7), Dev0.IO(2) Dev0.IO(3)\r\n");
    AnswerFileDialogs({kxn.string()});
    ASSERT_TRUE(Execute(kCmdCtOpenNetList));
    CConnectionTestView& view = frame->Window().View();
    SettleWindow(*m_app->GetMainFrame());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isVisible() && view.viewport()->width() > 0; }));
    const QHeaderView& header = *view.horizontalHeader();
    EXPECT_LE(header.length(), view.viewport()->width());
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    const QFontMetrics metrics(header.font());
    for (int c = 0; c < header.count(); ++c) {
        const QString title = view.model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(header.sectionSize(c), metrics.horizontalAdvance(title)) << title.toStdString();
    }
    const QSize size = QGuiApplication::primaryScreen()->size();
    const QString folder = qEnvironmentVariable("KELMORA_SCREENSHOT_DIR", "screenshots");
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(
        QString("fit-conntest-%1x%2.png").arg(size.width()).arg(size.height()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

}  // namespace
