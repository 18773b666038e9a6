// The program's file dialogs: each titled for what it opens or saves, and save dialogs
// starting in the open project's folder.
#include <gtest/gtest.h>

#include "app/app_strings.h"
#include "app/file_prompt.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "base/string_table.h"
#include "project/project.h"

namespace {

class FileDialogTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Stands in for the file dialog: the prompt is recorded and the empty result acts as a
        // cancel. Every command under test therefore stops after asking, and no file is opened or
        // written.
        SetFilePromptHookForTesting([this](const FilePrompt& prompt) -> std::optional<std::string> {
            m_prompts.push_back(prompt);
            return std::nullopt;
        });
    }
    // The demo project opened from a folder of its own.
    void OpenProjectInItsFolder() {
        // The project gets a subfolder of its own, so a dialog starting there can be told apart
        // from one starting in the temporary folder itself.
        std::filesystem::create_directories(m_temp / "work");
        const auto project = m_temp / "work" / "demo.kxs";
        std::filesystem::copy_file(DemoProject(), project);
        ASSERT_TRUE(Start({QString::fromStdString(project.string())}));
        // Drops anything asked during start-up, so the tests count only their own prompts.
        m_prompts.clear();
    }
    // Needs at least one recorded prompt; the tests assert the count before calling it.
    const FilePrompt& Last() const { return m_prompts.back(); }

    std::vector<FilePrompt> m_prompts;
};

TEST_F(FileDialogTest, EachDialogIsTitledForWhatItOpensOrSaves) {
    OpenProjectInItsFolder();
    std::string path;
    struct Case {
        const char* title;
        std::function<void()> open;
    };
    // The entries call the application's prompt functions directly, except the last, which goes
    // through the command. The lambdas share one path variable, whose value is not checked.
    const std::vector<Case> cases = {
        {"Open Project", [&] { m_app->PromptProjectFileName(true, path); }},
        {"Save Project As", [&] { m_app->PromptProjectFileName(false, path); }},
        {"Open Net List", [&] { m_app->PromptNetListFileName(true, path); }},
        {"Save Net List", [&] { m_app->PromptNetListFileName(false, path); }},
        {"Save Connection Test Results",
         [&] { m_app->PromptFileName(false, kIdsResultsFileFilter, "csv", path); }},
        {"Open Script File", [&] { m_app->PromptScriptFileName(true, path); }},
        {"Add Script File", [&] { Execute(kCmdAddScriptFile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_prompts.clear();
        c.open();
        ASSERT_EQ(m_prompts.size(), 1u);
        EXPECT_EQ(Last().title.toStdString(), c.title);
    }
}

TEST_F(FileDialogTest, ScriptDialogsOfferPythonScriptFiles) {
    OpenProjectInItsFolder();
    std::string path;
    m_app->PromptScriptFileName(true, path);
    Execute(kCmdAddScriptFile);
    // One prompt comes from the open function and one from the Add Script File command, so both
    // ways of choosing a script must offer the same filter.
    ASSERT_EQ(m_prompts.size(), 2u);
    for (const FilePrompt& prompt : m_prompts)
        EXPECT_EQ(prompt.filter.toStdString(), "Python Script File (*.py)");
    SetLanguage(Language::Japanese);
    EXPECT_EQ(LoadString(kIdsScriptFileFilter), "Python スクリプト ファイル (*.py)");
    // The language is shared by the whole program, so it is set back for the tests that follow.
    SetLanguage(Language::English);
}

TEST_F(FileDialogTest, SaveDialogsStartInTheProjectsFolder) {
    const std::string folder = (m_temp / "work").string();
    struct Case {
        const char* name;
        FilePrompt prompt;
        std::string expected;  // the folder the dialog starts in
    };
    // The prompts are filled in before the project is opened, so the starting folder has to be
    // worked out when PromptFile runs. Only a save without a folder in its path gets one:
    // "list1.csv" starts in the project's folder, while "/var/tmp/list1.csv" and the open dialog
    // leave it empty.
    FilePrompt save;
    save.open = false;
    save.path = "list1.csv";
    FilePrompt unnamed = save;
    unnamed.path.clear();
    FilePrompt elsewhere = save;
    elsewhere.path = "/var/tmp/list1.csv";
    FilePrompt open;
    open.path = "list1.csv";
    OpenProjectInItsFolder();
    for (const Case& c :
         {Case{"a file name", save, folder}, Case{"no file name", unnamed, folder},
          Case{"a path of its own", elsewhere, ""}, Case{"an open dialog", open, ""}}) {
        SCOPED_TRACE(c.name);
        m_prompts.clear();
        PromptFile(nullptr, c.prompt);
        ASSERT_EQ(m_prompts.size(), 1u);
        EXPECT_EQ(Last().folder, c.expected);
    }
    // Save Project As of the program itself.
    m_prompts.clear();
    // Checks the same rule through the real command, whose prompt the application builds itself.
    Execute(kCmdSaveProjectAs);
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(Last().folder, folder);

    // Without a project, the dialog chooses.
    m_messages.QueueAnswer(MessageAnswer::No);
    ASSERT_TRUE(Execute(kCmdCloseProject));
    m_prompts.clear();
    // The same prompt that started in the project's folder above now has none, so the folder
    // follows the open project and is not remembered after the close.
    PromptFile(nullptr, save);
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(Last().folder, "");
}

}  // namespace
