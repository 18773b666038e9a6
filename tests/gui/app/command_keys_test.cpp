// The program's keys in the real key path: each follows its command's rule when pressed, and
// each reaches one action also while a child window is active.
#include <gtest/gtest.h>

#include <QInputDialog>
#include <QTest>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app_fixture.h"
#include "gui/modal.h"
#include "project/project.h"

namespace {

class CommandKeysTest : public AppFixture {
protected:
    // The demo project, its probe connected at start-up (outside any command).
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(StartOnDemo());
        ASSERT_TRUE(Project()->IsConsistencyPassed());
        CMainFrame* frame = m_app->GetMainFrame();
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }
    void Press(const char* key) {
        const QKeySequence sequence(key);
        QTest::keySequence(m_app->GetMainFrame(), sequence);
    }
};

TEST_F(CommandKeysTest, MenuOnlyKeysWorkWithoutTheMenuEverOpening) {
    struct Case {
        const char* key;
        DocumentKindId opens;
    };
    for (const Case& c :
         {Case{"Ctrl+L", DocumentKindId::PinStatusList}, Case{"Ctrl+W", DocumentKindId::Waveform},
          Case{"Ctrl+T", DocumentKindId::ConnectionTest}}) {
        SCOPED_TRACE(c.key);
        Press(c.key);
        EXPECT_NE(Frame(c.opens), nullptr);
    }
}

TEST_F(CommandKeysTest, AKeyReachesItsCommandWhileAChildWindowIsActive) {
    Press("Ctrl+L");
    ASSERT_NE(Frame(DocumentKindId::PinStatusList), nullptr);
    ASSERT_EQ(m_app->GetMainFrame()->ActiveDocumentFrame(), Frame(DocumentKindId::PinStatusList));
    Press("Ctrl+W");
    EXPECT_NE(Frame(DocumentKindId::Waveform), nullptr);
}

}  // namespace

namespace {

using FileNewTest = AppFixture;

// File > New offers only what the project view's commands may open now, and opens it as they
// do: inside the project.
TEST_F(FileNewTest, FollowsTheWindowCommandsGateAndOpensInTheProject) {
    m_messages.QueueAnswer(MessageAnswer::No);
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    Project()->SetConsistencyPassed(false);
    EXPECT_FALSE(IsEnabled(kCmdFileNew));
    EXPECT_FALSE(Execute(kCmdFileNew));
    EXPECT_EQ(Frame(DocumentKindId::PinStatusList), nullptr);

    Project()->SetConsistencyPassed(true);
    ModalAnswers answers;
    QStringList offered;
    answers.Then("fileNew", [&](QDialog& d) {
        auto& input = static_cast<QInputDialog&>(d);
        offered = input.comboBoxItems();
        input.setTextValue(offered.at(1));
        d.accept();
    });
    ASSERT_TRUE(Execute(kCmdFileNew));
    EXPECT_EQ(offered.size(), 3);
    FakeFrame* frame = Frame(DocumentKindId::PinStatusList);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->list, nullptr);
    EXPECT_EQ(Project()->GetPortLists().size(), 1u) << "the list is the project's";
}

}  // namespace
