#pragma once

#include "scripting/script_host.h"

class CScriptManager;
class CTarvisApp;

// The program as scripting sees it. A project that is no longer the one seen last (closed,
// or another opened) makes the module forget what it held of the old project's ports.
class CAppScriptHost : public IScriptHost {
public:
    CAppScriptHost(CTarvisApp& app, CScriptManager& manager) : m_app(app), m_manager(manager) {}

    std::shared_ptr<CProject> GetProject() override;
    std::filesystem::path GetProjectFolder() override;
    IJTAGManager& GetJTAGManager() override;
    CQUORCommunicator& GetProbeLink() override;
    bool RunTimedSample() override;
    bool IsWaveSampling() override;
    void RefreshViews() override;
    void RefreshTree() override;

private:
    CTarvisApp& m_app;
    CScriptManager& m_manager;
};
