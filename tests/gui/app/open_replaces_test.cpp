// Opening a project file while a project is open, by File > Open..., Open Project, Recent
// Files and a drop: the file is read first; once it was read the open project is closed (save
// question) and the file's project takes its place. A refused file leaves the open one open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <fstream>
#include <functional>
#include <iterator>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app_fixture.h"
#include "base/string_table.h"
#include "gui/modal.h"
#include "project/project.h"
#include "project/string_ids.h"

namespace {

const std::string kSaveQuestion = "The current project has been changed. Do you want to save it?";
const std::string kConnectQuestion =
    "A probe registered in project has been detected. Do you want to connect it?";

class OpenReplacesTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ServeDemoBoard();
        m_first = CopyOfDemoProject("first.kxs");
        m_other = CopyOfDemoProject("other.kxs");
        m_messages.QueueAnswer(MessageAnswer::Yes);  // connect the project's probe
        ASSERT_TRUE(Start({QString::fromStdString(m_first.string())}));
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
        ASSERT_TRUE(Project()->IsConsistencyPassed());
        // An unsaved change.
        Project()->SetName("changed");
        Project()->SetModified();
        m_messages.Clear();
    }

public:
    // File > Open... with the file chosen in its dialog.
    void FileOpen(const std::filesystem::path& file) {
        ModalAnswers answers;
        answers.Then("", [&file](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            ASSERT_NE(files, nullptr);
            // The name typed in full: selectFile() leaves the name field alone while it has
            // the focus, and the dialog's view of the folder fills in later.
            auto* name = files->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(file.string()));
            dialog.accept();
        });
        ASSERT_TRUE(Execute(kCmdFileOpen));
        EXPECT_TRUE(answers.AllUsed());
    }

    // Open Project with the file chosen in its prompt.
    void OpenProject(const std::filesystem::path& file) {
        m_fileAnswers = {file.string()};
        ASSERT_TRUE(Execute(kCmdOpenProject));
        EXPECT_TRUE(m_fileAnswers.empty());
    }

    // The file as the first entry of Recent Files.
    void Recent(const std::filesystem::path& file) {
        m_app->AddRecentFile(file.string());
        ASSERT_EQ(m_app->RecentFiles().value(0).toStdString(), file.string());
        ASSERT_TRUE(Execute(kCmdRecentFileFirst));
    }

    // The file dropped on the main window.
    void Drop(const std::filesystem::path& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QWidget& window = *m_app->GetMainFrame();
        const QPoint at = window.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
    }

protected:
    // The first project as it was: its unsaved change, its file and its probe connection.
    void ExpectKept(const CProject* before) {
        ASSERT_EQ(Project(), before);
        EXPECT_EQ(Project()->GetName(), "changed");
        EXPECT_TRUE(Project()->IsModified());
        EXPECT_EQ(Project()->GetBoard().GetDevices().size(), 3u);
        EXPECT_TRUE(Project()->IsConsistencyPassed());
        EXPECT_TRUE(m_app->ProbeLink().IsConnected());
        EXPECT_EQ(m_app->ProjectPath(), m_first.string());
    }

    std::filesystem::path m_first;
    std::filesystem::path m_other;
};

struct Road {
    const char* name;
    void (OpenReplacesTest::*open)(const std::filesystem::path&);
};

const Road kRoads[] = {{"File > Open", &OpenReplacesTest::FileOpen},
                       {"Open Project", &OpenReplacesTest::OpenProject},
                       {"Recent Files", &OpenReplacesTest::Recent},
                       {"drop", &OpenReplacesTest::Drop}};

TEST_F(OpenReplacesTest, CancelAtTheSaveQuestionKeepsTheOpenProject) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        CProject* before = Project();
        m_messages.QueueAnswer(MessageAnswer::Cancel);
        (this->*road.open)(m_other);
        EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{kSaveQuestion});
        ExpectKept(before);
        m_messages.Clear();
    }
}

TEST_F(OpenReplacesTest, YesOrNoClosesTheProjectAndOpensTheFileInANewOne) {
    struct Case {
        MessageAnswer save;
        MessageAnswer connect;
        const char* savedName;  // the name the first file holds afterwards
    };
    const Case cases[] = {{MessageAnswer::Yes, MessageAnswer::Yes, "changed"},
                          {MessageAnswer::No, MessageAnswer::No, "demo"}};
    for (const Road& road : kRoads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.name) +
                         (c.save == MessageAnswer::Yes ? ", saved" : ", not saved"));
            CopyOfDemoProject("first.kxs");
            Project()->ClearModified();
            m_messages.QueueAnswer(MessageAnswer::Yes);  // connect
            ASSERT_TRUE(m_app->OpenProjectFile(m_first.string()));
            if (!m_app->ProbeLink().IsConnected()) {
                ASSERT_TRUE(Execute(kCmdConnect));
            }
            Project()->SetName("changed");
            Project()->SetModified();
            m_messages.Clear();

            m_messages.QueueAnswer(c.save);
            m_messages.QueueAnswer(c.connect);
            (this->*road.open)(m_other);
            EXPECT_EQ(m_messages.Texts(), (std::vector<std::string>{kSaveQuestion,
                                                                    kConnectQuestion}));
            ASSERT_NE(Project(), nullptr);
            EXPECT_EQ(Project()->GetName(), "demo");
            EXPECT_FALSE(Project()->IsModified());
            EXPECT_EQ(Project()->GetBoard().GetDevices().size(), 3u);
            EXPECT_EQ(m_app->ProjectPath(), m_other.string());
            const bool connected = c.connect == MessageAnswer::Yes;
            EXPECT_EQ(m_app->ProbeLink().IsConnected(), connected);
            // The flag is the new project's own: set only by its own consistency test.
            EXPECT_EQ(Project()->IsConsistencyPassed(), connected);

            // The first file holds what the save question's answer made of it.
            m_messages.QueueAnswer(MessageAnswer::No);
            ASSERT_TRUE(m_app->OpenProjectFile(m_first.string()));
            EXPECT_EQ(Project()->GetName(), c.savedName);
            m_messages.Clear();
        }
    }
}

// A file that holds no project this program knows, by every road, is refused before anything
// is closed: the message names the file, and the open project stays as it was, with its
// unsaved change, its file and its probe connection.
TEST_F(OpenReplacesTest, ARefusedFileLeavesTheOpenProjectOpen) {
    std::ifstream in(m_other, std::ios::binary);
    const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(demo.size(), 4u);
    const auto withVersion = [&demo](std::int32_t version) {
        std::string bytes = demo;
        for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>(version >> (8 * k));
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut short", demo.substr(0, demo.size() / 2)},
        {"version 0", withVersion(0)},
        {"version -1", withVersion(-1)},
        {"version 6", withVersion(6)},
        {"empty", ""},
        {"1 MB of NUL bytes", std::string(1 << 20, '\0')},
    };
    CProject* before = Project();
    for (const Road& road : kRoads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ", " + c.name);
            const auto file = m_temp.Write("unreadable.kxs", c.bytes);
            m_messages.Clear();
            (this->*road.open)(file);
            EXPECT_EQ(m_messages.Texts(), (std::vector<std::string>{FormatString(
                                              kIdsProjectDamaged, file.string().c_str())}));
            ExpectKept(before);
        }
    }
}

// Opening the open project's own file, changed: the file is read as the save question's Yes
// wrote it.
TEST_F(OpenReplacesTest, TheOpenProjectsOwnFileIsReadAsItWasSaved) {
    m_messages.QueueAnswer(MessageAnswer::Yes);  // save
    m_messages.QueueAnswer(MessageAnswer::No);   // connect
    ASSERT_TRUE(m_app->OpenProjectFile(m_first.string()));
    EXPECT_EQ(m_messages.Texts(), (std::vector<std::string>{kSaveQuestion, kConnectQuestion}));
    ASSERT_NE(Project(), nullptr);
    EXPECT_EQ(Project()->GetName(), "changed");
    EXPECT_FALSE(Project()->IsModified());
    EXPECT_EQ(m_app->ProjectPath(), m_first.string());
}

}  // namespace
