#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/tarvis_app.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"

class CProject;

// The program without a window system's dialogs: messages recorded and answered from a
// script, file dialogs answered by the test, the program folder a temporary one.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program with these command-line arguments; false when start-up failed.
    bool Start(const QStringList& arguments = {});
    // Closes the main window as the user would and, when it closed, runs the shut-down.
    bool CloseMainWindow();
    // The answer of the next file dialogs (an empty string cancels).
    void AnswerFileDialogs(std::vector<std::string> paths);
    bool Execute(int command);
    bool IsEnabled(int command);
    CProject* Project();

    TempDir m_temp;
    RecordingMessageService m_messages;
    std::vector<std::string> m_trace;
    std::unique_ptr<CTarvisApp> m_app;
    std::vector<std::string> m_fileAnswers;
};
