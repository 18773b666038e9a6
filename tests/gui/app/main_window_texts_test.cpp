// What the main window says it is: its menus' texts, the program's icon on its windows, and
// the project view that can come back once closed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QUrl>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "gui/modal.h"
#include "project/project.h"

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

// Records the file URLs the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void Open(const QUrl& url) { opened << url; }
};

TEST_F(MainWindowTextsTest, ViewHelpOpensTheProgramsOwnDocumentation) {
    ASSERT_TRUE(Start());
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "Open");
    const auto readme = m_temp.Write("share/doc/kelmora/README.md", "# Kelmora\n");
    ASSERT_TRUE(Execute(kCmdViewHelp));
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.front().toLocalFile().toStdString(), readme.string());
    EXPECT_TRUE(m_messages.Texts().empty());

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

#include "main_window_texts_test.moc"
