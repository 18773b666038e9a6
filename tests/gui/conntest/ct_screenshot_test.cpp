/*
 * Takes pictures of the connection test window, its result tip and its dialogs, once in each
 * language, and checks on the way that each could be saved. Windows that stay open are shown,
 * settled and grabbed in turn. Those that exist only while a command runs are caught from a timer,
 * which fires in the event loop of that command; the saved path then tells whether the timer found
 * its dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <chrono>

#include "app/message_boxes.h"
#include "base/string_table.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/ct_list_model.h"
#include "conntest/gui/group_manager_dialog.h"
#include "conntest/gui/pin_list_dialog.h"
#include "ct_window_fixture.h"
#include "gui/screenshot.h"

namespace {

// The parameter is the language, so each TEST_P below runs once per language on a board and window
// of its own.
class ConnectionTestScreenshots : public ConnectionTestWindowTest,
                                  public testing::WithParamInterface<Language> {
protected:
    void SetUp() override {
        // Comes before the base SetUp, which builds the window, so that the window is made under
        // the chosen language.
        SetLanguage(GetParam());
        ConnectionTestWindowTest::SetUp();
    }
    void TearDown() override {
        ConnectionTestWindowTest::TearDown();
        // The language outlives the test, so it is put back for the tests that follow, after the
        // window is gone.
        SetLanguage(Language::English);
    }
};

TEST_P(ConnectionTestScreenshots, WindowAfterARunWithAShortAndBothDialogs) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    ASSERT_NO_FATAL_FAILURE(LearnAndRun());
    // Added after learning. The second net learned 00, 01, 10, 11; with its two lines joined as a
    // wired OR, 01 and 10 both read 11, so two of its rows fail.
    board->AddShort("NB0", "NB1", ShortMode::WiredOr);
    ASSERT_TRUE(window->RunCommand(kCmdCtConnectionTest));
    window->setWindowTitle(window->windowTitle());
    window->resize(860, 300);
    View().SetCurSel(-1);
    SettleWindow(*window);
    EXPECT_FALSE(SaveScreenshot(*window, "conntest-window").isEmpty());

    // The verdict's tip, as hovering over a result shows it.
    const QRect cell = View().visualRect(View().ListModel().index(0, kColumnResult));
    QToolTip::showText(View().viewport()->mapToGlobal(cell.center()),
                       View().ListModel().CellToolTip(0, kColumnResult), View().viewport());
    QWidget* tip = nullptr;
    // Qt gives no access to its tip window, so it is looked up among the top-level widgets by its
    // internal class name.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    ASSERT_NE(tip, nullptr);
    // Grabbed at once: the tip goes away by itself once events run.
    EXPECT_LE(tip->width(), window->screen()->availableGeometry().width());
    QLabel picture;
    picture.setPixmap(tip->grab());
    QToolTip::hideText();
    picture.show();
    EXPECT_FALSE(SaveScreenshot(picture, "conntest-result-tip").isEmpty());

    // Row 4 is the first row of the second net, so the dialog opens with the members of YBUS.
    View().SetCurSel(4);
    CEditPinListDialog pins(window->Document().GetPinListSignalsOfRow(true), window.get());
    pins.SetCandidateSignals(window->Document().GetPinListSignals(true));
    pins.show();
    SettleWindow(pins);
    EXPECT_FALSE(SaveScreenshot(pins, "conntest-pin-list-dialog").isEmpty());
    pins.reject();

    CCTGroupManagerDialog groups(Test().GetGroupDefinitions(), *host.project, window.get());
    groups.show();
    SettleWindow(groups);
    EXPECT_FALSE(SaveScreenshot(groups, "conntest-group-manager").isEmpty());
    groups.reject();
}

// The busy dialog of a load past a second, taken while the load runs.
TEST_P(ConnectionTestScreenshots, BusyDialogOfALongLoad) {
    auto now = std::chrono::steady_clock::now();
    // Each reading moves the clock on by half a second: the third is already 1000 ms after the
    // first, and the load counts as long without any waiting.
    window->SetBusyClockForTesting([&now] { return now += std::chrono::milliseconds(500); });
    QString saved;
    // Queued before the load and run only when the load serves its events. If no busy dialog is up
    // at that moment, saved stays empty and the test fails.
    QTimer::singleShot(0, window.get(), [&] {
        if (auto* dialog = window->findChild<QProgressDialog*>()) {
            SettleWindow(*dialog);
            saved = SaveScreenshot(*dialog, "conntest-busy-dialog");
        }
    });
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    EXPECT_FALSE(saved.isEmpty());
}

// An error list that cannot be written: the message box says why and shows the problems, and
// the rows in error keep their marks. Taken from the box the program shows.
TEST_P(ConnectionTestScreenshots, AnErrorListThatCannotBeWrittenShowsItsProblems) {
    kxn = dir.Write("bus.kxn", "[Net]\r\n1, U1.IO(0), U2.NOSUCH\r\n2, U1.NOSUCH, U2.A(1)\r\n");
    std::filesystem::create_directory(dir / "bus.kxe");  // in the way of any user
    CMessageBoxService boxes;
    // The former service is kept to be put back, since boxes lives only as long as this test.
    MessageService* recording = SetMessageService(&boxes);
    QString saved, text;
    QTimer poll;
    // The box blocks OpenNetList until it is closed, so the timer works it from within the box's
    // own event loop. Without the accept the load would never return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            SettleWindow(*box);
            text = box->text();
            saved = SaveScreenshot(*box, "conntest-error-list-not-written");
            box->accept();
        }
    });
    poll.start(50);
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    poll.stop();
    SetMessageService(recording);
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_TRUE(text.contains(QString::fromStdString((dir / "bus.kxe").string()))) << text.toStdString();
    EXPECT_TRUE(text.contains("U2.NOSUCH")) << text.toStdString();
    ASSERT_EQ(window->Document().GetRowCount(), 2);
    EXPECT_TRUE(Test().GetNets().GetAt(0)->m_input.IsError());
    EXPECT_TRUE(Test().GetNets().GetAt(1)->m_output.IsError());
}

// The names become suffixes of the test names and must be unique, so a third language would need a
// name of its own here.
INSTANTIATE_TEST_SUITE_P(Languages, ConnectionTestScreenshots,
                         testing::Values(Language::English, Language::Japanese),
                         [](const auto& info) {
                             return info.param == Language::English ? "English" : "Japanese";
                         });

}  // namespace
