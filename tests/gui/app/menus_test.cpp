// The menus as the user sees them: the recent files in every menu bar, each key shown once
// beside the command it runs, and the status bar's "Ready" back after a menu's prompts.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QTest>

#include <functional>
#include <map>

#include "app/app_strings.h"
#include "app/command_hub.h"
#include "app/main_frame.h"
#include "app_fixture.h"
#include "project/project.h"

namespace {

class MenusTest : public AppFixture {
protected:
    static QMenu* Find(const std::vector<QMenu*>& menus, int titleId) {
        for (QMenu* menu : menus)
            if (menu->objectName() == QStringLiteral("menu%1").arg(titleId))
                return menu;
        return nullptr;
    }
    QMenu* CurrentMenu(int titleId) {
        return Find(m_app->GetMainFrame()->CurrentMenus(), titleId);
    }
    // File > Recent Files of the menu bar shown now.
    QMenu* RecentFiles() {
        if (QMenu* file = CurrentMenu(kIdsMenuFile))
            for (QAction* action : file->actions())
                if (action->menu() && action->menu()->objectName() ==
                                          QStringLiteral("menu%1").arg(kIdsRecentFilesMenu))
                    return action->menu();
        return nullptr;
    }
};

TEST_F(MenusTest, EveryWindowsMenuBarListsTheRecentFiles) {
    struct Case {
        DocumentKindId kind;
        int opens;
    };
    const Case cases[] = {{DocumentKindId::Waveform, kCmdOpenWaveformWindow},
                          {DocumentKindId::PinStatusList, kCmdOpenPinStatusList},
                          {DocumentKindId::ConnectionTest, kCmdOpenConnectionTest}};
    // Each kind's menu bar copies the main menus, as the program's kinds do.
    for (const Case& c : cases) m_parts.Kind(c.kind).menuBar = MainMenuBar();
    const auto project = CopyOfDemoProject();
    ASSERT_TRUE(Start({QString::fromStdString(project.string())}));
    Project()->SetConsistencyPassed(true);
    const QMenu* mainFile = CurrentMenu(kIdsMenuFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        ASSERT_TRUE(Execute(c.opens));
        ASSERT_EQ(m_app->GetMainFrame()->ActiveDocumentFrame(), Frame(c.kind));
        ASSERT_NE(CurrentMenu(kIdsMenuFile), mainFile) << "the window's own menu bar";
        QMenu* recent = RecentFiles();
        ASSERT_NE(recent, nullptr);
        ASSERT_EQ(recent->actions().size(), 1);
        EXPECT_TRUE(recent->isEnabled());
        EXPECT_EQ(recent->actions().front()->toolTip().toStdString(), project.string());
    }
    // An entry of a window's menu bar opens the project as the main menu's does.
    Project()->SetName("changed");
    m_messages.QueueAnswer(MessageAnswer::No);  // not saved
    RecentFiles()->actions().front()->trigger();
    EXPECT_EQ(Project()->GetName(), "demo");
    EXPECT_EQ(m_app->ProjectPath(), project.string());
}

TEST_F(MenusTest, AKeyIsShownOnlyBesideTheCommandItRuns) {
    ASSERT_TRUE(Start());
    // Key -> the entries showing it.
    std::map<std::string, std::vector<std::string>> shownBeside;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu()) {
                walk(action->menu());
                continue;
            }
            const std::string text = action->text().section('\t', 0, 0).toStdString();
            const std::string column = action->text().section('\t', 1).toStdString();
            const std::string key =
                action->shortcut().toString(QKeySequence::NativeText).toStdString();
            if (!column.empty() || !key.empty())
                shownBeside[column.empty() ? key : column].push_back(text);
            if (!column.empty()) {
                EXPECT_EQ(column, key) << text;
            }
        }
    };
    for (QMenu* menu : m_app->GetMainFrame()->CurrentMenus()) walk(menu);
    for (const auto& [key, texts] : shownBeside) EXPECT_EQ(texts.size(), 1u) << key;
    EXPECT_EQ(shownBeside["Ctrl+N"], std::vector<std::string>{"Create &New Project"});
    EXPECT_EQ(shownBeside["Ctrl+O"], std::vector<std::string>{"&Open Project"});
}

TEST_F(MenusTest, ReadyComesBackAfterAMenusPrompts) {
    ASSERT_TRUE(Start());
    CMainFrame& frame = *m_app->GetMainFrame();
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_EQ(frame.PaneText(0), "Ready");
    // The user opens File on the menu bar, runs over its entries (each sends its prompt, an
    // empty one too, to the main window's status bar) and leaves the menu.
    QMenu* file = CurrentMenu(kIdsMenuFile);
    frame.menuBar()->setActiveAction(file->menuAction());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    for (QAction* action : file->actions())
        if (!action->isSeparator() && action->isEnabled())
            file->setActiveAction(action);
    file->hide();
    EXPECT_EQ(frame.PaneText(0), "Ready");
    // A prompt shown and taken back, as a window's own entries do.
    QStatusTipEvent prompt("Opens a project");
    QCoreApplication::sendEvent(&frame, &prompt);
    EXPECT_EQ(frame.PaneText(0), "Opens a project");
    QStatusTipEvent none{QString()};
    QCoreApplication::sendEvent(&frame, &none);
    EXPECT_EQ(frame.PaneText(0), "Ready");
}

}  // namespace
