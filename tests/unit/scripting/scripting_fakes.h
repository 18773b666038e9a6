#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/probe/communicator.h"
#include "project/project.h"
#include "scripting/script_console.h"
#include "scripting/script_host.h"

class IJTAGManager;

// The console as a test sees it: every text appended, answers for input waits, the path
// box and the script set last.
class RecordingConsole final : public IScriptConsole {
public:
    void AppendText(const std::string& text) override { output += text; }
    // The next queued answer; without one the wait ends unanswered.
    std::string WaitForInput(bool& ok) override;
    std::string GetScriptPath() const override { return scriptPath; }
    void SetScript(const std::shared_ptr<CScript>& script) override;
    void FocusConsole() override { ++focusCount; }
    // Forgets output, answers, path and counts.
    void Clear();

    std::string output;
    std::deque<std::string> answers;
    int waits = 0;
    std::string scriptPath;
    std::shared_ptr<CScript> script;
    int focusCount = 0;
};

// The program around scripting: a project the test sets, a chain engine and a probe link
// (an unconnected one unless the test gives another), and counts of what was asked.
class TestScriptHost final : public IScriptHost, public IProjectHost {
public:
    std::shared_ptr<CProject> GetProject() override { return project; }
    std::filesystem::path GetProjectFolder() override { return projectFolder; }
    IJTAGManager& GetJTAGManager() override;
    CQUORCommunicator& GetProbeLink() override { return link ? *link : m_idleLink; }
    bool RunTimedSample() override;
    bool IsWaveSampling() override { return sampling; }
    void RefreshViews() override { ++viewRefreshes; }
    void RefreshTree() override { ++treeRefreshes; }

    // IProjectHost.
    ProjectOptions GetOptions() const override { return {}; }
    void SetOptions(const ProjectOptions&) override {}
    bool IsProbeProgramRunning() const override { return true; }
    void SetClockByName(const std::string&) override {}
    void CloseSingleDocuments() override {}
    void RebuildScriptGroups() override {}
    void ExecuteTimedSample() override { RunTimedSample(); }

    // Back to no project, no engine, the idle link and zero counts.
    void Clear();

    std::shared_ptr<CProject> project;
    std::filesystem::path projectFolder;
    IJTAGManager* engine = nullptr;
    CQUORCommunicator* link = nullptr;
    bool sampling = false;
    int timedSamples = 0;
    int viewRefreshes = 0;
    int treeRefreshes = 0;

private:
    CQUORCommunicator m_idleLink;
};
