#pragma once

#include <filesystem>
#include <memory>

class CProject;
class CQUORCommunicator;
class IJTAGManager;

// What scripting needs of the program around it: the open project, the chain engine, the
// probe link and the windows' refresh. The program implements it; tests implement it over a
// simulated probe.
class IScriptHost {
public:
    virtual ~IScriptHost() = default;

    // The open project; empty when none.
    virtual std::shared_ptr<CProject> GetProject() = 0;
    // The folder of the open project's file; empty when it has none yet.
    virtual std::filesystem::path GetProjectFolder() = 0;
    virtual IJTAGManager& GetJTAGManager() = 0;
    virtual CQUORCommunicator& GetProbeLink() = 0;
    // One timed SAMPLE of the project's "AllPorts" list: false when the SAMPLE failed.
    virtual bool RunTimedSample() = 0;
    // True while the waveform window is open and samples.
    virtual bool IsWaveSampling() = 0;
    // The project tree, then every open window of the project.
    virtual void RefreshViews() = 0;
    virtual void RefreshTree() = 0;
};
