/*
 * Passes scripting's requests on to the application and its view. Each project lookup also tells
 * the script manager which project is current, so scripting learns of a change when it next asks
 * for the project.
 */
#include "scripting/gui/app_script_host.h"

#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/tarvis_app.h"
#include "scripting/script_manager.h"

std::shared_ptr<CProject> CAppScriptHost::GetProject() {
    std::shared_ptr<CProject> project;
    if (m_app.GetMainFrame())
        project = m_app.View().GetProject();
    // Called with a null project too, so that a closed project is noticed as well as a switch to
    // another.
    m_manager.FollowProject(project);
    return project;
}

std::filesystem::path CAppScriptHost::GetProjectFolder() {
    const std::string& path = m_app.ProjectPath();
    return path.empty() ? std::filesystem::path() : std::filesystem::path(path).parent_path();
}

IJTAGManager& CAppScriptHost::GetJTAGManager() {
    return m_app.JTAG();
}

CQUORCommunicator& CAppScriptHost::GetProbeLink() {
    return m_app.ProbeLink();
}

bool CAppScriptHost::RunTimedSample() {
    return m_app.TimedSample();
}

bool CAppScriptHost::IsWaveSampling() {
    return m_app.IsSampling();
}

void CAppScriptHost::RefreshViews() {
    if (!m_app.GetMainFrame())
        return;
    m_app.View().RefreshTree();
    m_app.UpdateSingleDocuments();
}

void CAppScriptHost::RefreshTree() {
    m_app.View().RefreshTree();
}
