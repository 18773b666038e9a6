#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tarvis_app.h"
#include "fake_parts.h"
#include "support/recording_messages.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

class CProject;
class QDialog;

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
    // The demo board served by one more simulated probe with that serial number.
    void ServeDemoBoard(const std::string& serial = "DEMO0001");
    // Serves the demo board and starts the program on a copy of the demo project, answering
    // Yes when it offers to connect the project's probe; false when start-up failed.
    bool StartOnDemo();
    // A board control request to the served probe (fault, clearFaults, ...).
    nlohmann::json Board(const nlohmann::json& request, int probe = 0);
    // The demo project beside the program (built with the program).
    static std::filesystem::path DemoProject();
    // A copy of the demo project in the test's folder.
    std::filesystem::path CopyOfDemoProject(const std::string& name = "demo.kxs");
    // Runs a probe command; one still waiting after the bound has the simulated probes'
    // connections broken, so a fault fails the test instead of hanging it. True when that
    // was needed.
    bool RunBounded(const std::function<void()>& command, std::chrono::seconds bound);
    // In the BSDL browser of Edit Device: picks the row of the entity, under whichever
    // manufacturer, and confirms.
    static void PickLibraryEntity(QDialog& dialog, const QString& entity);
    // The open frame of a kind, null when none.
    FakeFrame* Frame(DocumentKindId kind);

    FakeParts m_parts;
    std::unique_ptr<SimFixture> m_sim;
    std::size_t m_served = 0;
    TempDir m_temp;
    RecordingMessageService m_messages;
    std::vector<std::string> m_trace;
    std::unique_ptr<CTarvisApp> m_app;
    std::vector<std::string> m_fileAnswers;
};
