// What the main window says it is: its menus' texts, the program's icon on its windows, and
// the project view that can come back once closed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "gui/modal.h"
#include "project/project.h"
#include "support/env_setting.h"
#include "support/file_bytes.h"

namespace {

class MainWindowTextsTest : public AppFixture {
protected:
    QMenu* Menu(int titleId) {
        for (QMenu* menu : m_app->GetMainFrame()->CurrentMenus())
            if (menu->objectName() == QStringLiteral("menu%1").arg(titleId))
                return menu;
        return nullptr;
    }
};

TEST_F(MainWindowTextsTest, EveryWindowMenuEntryAndTheWindowsDialogHaveTexts) {
    ASSERT_TRUE(Start());
    QMenu* window = Menu(kIdsMenuWindow);
    ASSERT_NE(window, nullptr);
    for (QAction* action : window->actions()) {
        if (action->isSeparator())
            continue;
        EXPECT_FALSE(action->text().isEmpty()) << action->objectName().toStdString();
    }
    QString title;
    ModalAnswers answers;
    answers.Then("windowsDialog", [&](QDialog& d) {
        title = d.windowTitle();
        d.reject();
    });
    ASSERT_TRUE(Execute(kCmdWindowsDialog));
    EXPECT_EQ(title.toStdString(), "Windows...");
}

TEST_F(MainWindowTextsTest, WindowsShowTheProgramsIcon) {
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    ASSERT_FALSE(QApplication::windowIcon().isNull());
    Project()->SetConsistencyPassed(true);
    ASSERT_TRUE(Execute(kCmdOpenPinStatusList));
    FakeFrame* child = Frame(DocumentKindId::PinStatusList);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

TEST_F(MainWindowTextsTest, AClosedProjectViewComesBackFromTheViewMenu) {
    ASSERT_TRUE(Start());
    m_app->GetMainFrame()->show();
    CProjectView& view = m_app->View();
    view.close();
    ASSERT_FALSE(view.isVisible());
    QMenu* menu = Menu(kIdsMenuView);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->actions().contains(view.toggleViewAction()));
    view.toggleViewAction()->trigger();
    EXPECT_TRUE(view.isVisible());
}

}  // namespace

namespace {

// View Help hands the program's own documentation to xdg-open (here a stand-in, first on the
// path, that notes its arguments and ends with the status given): a status other than 0 means
// no program took the file, and the message says so, naming the file.
TEST_F(MainWindowTextsTest, ViewHelpHandsItsPageToTheDesktopAndTellsAFailure) {
    ASSERT_TRUE(Start());
    const auto readme = m_temp.Write("share/doc/kelmora/README.md", "# Kelmora\n");
    const auto bin = m_temp.Path() / "desktop-bin";
    const auto noted = m_temp.Path() / "xdg-open-arguments";
    const std::string statusFile = (bin / "status").string();
    const auto opener = m_temp.Write("desktop-bin/xdg-open",
                                     "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + noted.string() +
                                         "'\nexit \"$(cat '" + statusFile + "')\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const EnvSetting path("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());
    const auto viewHelp = [&](const char* status) {
        std::filesystem::remove(noted);
        m_temp.Write("desktop-bin/status", status);
        m_messages.Clear();
        ASSERT_TRUE(Execute(kCmdViewHelp));
        // Bounded: the stand-in ends at once.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_app->GetMainFrame()->findChildren<QProcess*>().isEmpty(); }, 20000));
        EXPECT_EQ(FileText(noted), readme.string() + "\n");
    };
    viewHelp("0");
    EXPECT_TRUE(m_messages.Texts().empty()) << ::testing::PrintToString(m_messages.Texts());
    for (const char* status : {"3", "4"}) {
        SCOPED_TRACE(status);
        viewHelp(status);
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        const std::string message = m_messages.Texts().front();
        EXPECT_NE(message.find("Could not open the help page " + readme.string()),
                  std::string::npos)
            << message;
    }
}

// When the help page cannot be shown, the message names the file looked for and where the
// same text can be read.
TEST_F(MainWindowTextsTest, ViewHelpNamesTheFileItLookedFor) {
    ASSERT_TRUE(Start());
    const auto readme = m_temp.Path() / "share" / "doc" / "kelmora" / "README.md";
    ASSERT_FALSE(std::filesystem::exists(readme));
    ASSERT_TRUE(Execute(kCmdViewHelp));
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    const std::string message = m_messages.Texts().front();
    EXPECT_NE(message.find(readme.string()), std::string::npos) << message;
    EXPECT_NE(message.find("README.md at the top of the Kelmora source tree"), std::string::npos)
        << message;
}

}  // namespace
