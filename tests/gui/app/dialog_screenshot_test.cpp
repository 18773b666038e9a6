// The dialogs of the devices and the probe under a real window system (Xvfb), in English and
// Japanese, each with the demo project's data: pictures for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/app_strings.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "base/string_table.h"
#include "gui/modal.h"
#include "gui/screenshot.h"
#include "project/project.h"

namespace {

class DialogScreenshots : public AppFixture, public ::testing::WithParamInterface<Language> {
protected:
    // Runs the command; its dialog is pictured as window and closed.
    void Picture(int command, const char* dialog, const QString& window,
                 std::function<void(QDialog&)> prepare = {}) {
        ModalAnswers answers;
        answers.Then(dialog, [&](QDialog& d) {
            if (prepare)
                prepare(d);
            EXPECT_FALSE(SaveScreenshot(d, window).isEmpty());
            d.reject();
        });
        ASSERT_TRUE(m_app->Commands().Execute(command));
        EXPECT_TRUE(answers.AllUsed()) << window.toStdString();
    }
};

TEST_P(DialogScreenshots, DeviceAndProbeDialogs) {
    SetLanguage(GetParam());
    ServeDemoBoard("DEMO0001");
    ServeDemoBoard("DEMO0002");
    m_messages.QueueAnswer(MessageAnswer::No);  // not connected yet
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    CProjectView& view = m_app->View();

    // The library by maker: the maker with the most descriptions is shown.
    Picture(kCmdManageBSDL, "328", "bsdl-library", [](QDialog& d) {
        auto* manufacturers = d.findChild<QListWidget*>("1006");
        auto* entries = d.findChild<QTreeWidget*>("1007");
        int best = 0;
        int most = -1;
        for (int row = 0; row < manufacturers->count(); ++row) {
            manufacturers->setCurrentRow(row);
            if (manufacturers->item(row)->text() != "Unknown" &&
                entries->topLevelItemCount() > most) {
                most = entries->topLevelItemCount();
                best = row;
            }
        }
        manufacturers->setCurrentRow(best);
    });
    view.SelectNode(view.Model().Find(TreeNodeKind::Device));
    Picture(kCmdDeviceProperties, "332", "device-properties");
    Picture(kCmdAddPortGroup, "329", "make-group", [](QDialog& d) {
        auto* all = d.findChild<QListWidget*>("1018");
        for (int k = 1; k <= 3; ++k) all->item(k)->setSelected(true);
        d.findChild<QWidget*>("1015")->setFocus();
        QMetaObject::invokeMethod(d.findChild<QObject*>("1015"), "click");
    });
    // The project's probe is listed twice over: the selection dialog decides.
    Project()->SetProbeSerial("Unknown");
    Picture(kCmdConnect, "selectProbe", "probe-selection");

    Project()->SetProbeSerial("DEMO0001");
    m_messages.QueueAnswer(MessageAnswer::Yes);
    ASSERT_TRUE(m_app->Commands().Execute(kCmdConnect));
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    Picture(kCmdSetJTAGClock, "jtagClock", "jtag-clock", [](QDialog& d) {
        auto* list = d.findChild<QListWidget*>("1030");
        for (int k = 0; k < list->count(); ++k)
            if (list->item(k)->text() == QString::fromStdString(LoadString(2026)))
                list->setCurrentRow(k);
    });

    // The cancel window of a command the probe holds.
    m_sim->Control({{"op", "fault"}, {"action", "hold"}});
    bool pictured = false;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "cancelWindow" && w->isVisible() && !pictured) {
                pictured = true;
                QTest::qWait(600);  // one tick of its elapsed time
                EXPECT_FALSE(SaveScreenshot(*w, "cancel-window").isEmpty());
                w->findChild<QPushButton*>("2")->click();
            }
    });
    timer.start();
    std::uint32_t forced = 0;
    m_app->ProbeLink().GetForcedOutput(&forced);
    timer.stop();
    EXPECT_TRUE(pictured);
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogScreenshots,
                         ::testing::Values(Language::English, Language::Japanese),
                         [](const auto& info) {
                             return info.param == Language::English ? "en" : "ja";
                         });

}  // namespace
