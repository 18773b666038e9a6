/*
 * Passes script files and console lines to the binding and, when it accepts them, refreshes the
 * windows and returns the focus to the console. RunScript and ExecuteLine first hand the host's
 * project to FollowProject, so that state held for an earlier project is dropped before Python
 * code runs. SetServices must come before CreateInterpreter, which fails without a console and a
 * host. The history getters share one browsing position, which AddHistory clears.
 */
#include "scripting/script_manager.h"

#include <filesystem>

#include "base/strings.h"
#include "project/project.h"
#include "project/script.h"
#include "scripting/script_api_python.h"
#include "scripting/script_console.h"
#include "scripting/script_host.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_state.h"

namespace {

std::string WithoutPrompt(const std::string& line) {
    if (line.rfind(">>> ", 0) == 0 || line.rfind("... ", 0) == 0)
        return line.substr(4);
    return line;
}

}  // namespace

CScriptManager::CScriptManager() {
    Vantle().manager = this;
}

CScriptManager::~CScriptManager() {
    if (m_binding) {
        m_binding->Finalize();
        m_binding.reset();
    }
    // A manager created later may have entered itself in the context; its entries are then left
    // alone.
    if (Vantle().manager == this) {
        Vantle().manager = nullptr;
        Vantle().windows = nullptr;
    }
}

void CScriptManager::SetServices(IScriptConsole* console, IScriptHost* host,
                                 IScriptWindows* windows) {
    m_console = console;
    m_host = host;
    Vantle().manager = this;
    Vantle().windows = windows;
}

bool CScriptManager::CreateInterpreter() {
    if (!m_console || !m_host)
        return false;
    // The new binding is constructed before the assignment destroys an old one. The old destructor
    // ends the interpreter but leaves the new binding's context entries, and Restart then starts
    // afresh.
    m_binding = std::make_unique<CScriptApiPython>(*m_console, *m_host);
    return m_binding->Restart();
}

void CScriptManager::SetScript(const std::shared_ptr<CScript>& script) {
    m_script = script;
    if (m_console)
        m_console->SetScript(script);
}

void CScriptManager::RunScript() {
    if (!m_script || !m_binding || !m_host)
        return;
    const auto project = m_host->GetProject();
    // Comes before the null check so that a closed project also resets the module's state.
    FollowProject(project);
    if (!project)
        return;
    // A file the script runs (vn_runthefile) is the current script while it runs; afterwards
    // this run's own script is current again, and it is the one the project records.
    const std::shared_ptr<CScript> script = m_script;
    const bool ran = m_binding->RunFile(ResolveScriptPath(script->GetFullPath()));
    if (m_script != script)
        SetScript(script);
    if (ran)
        OnScriptRan();
}

void CScriptManager::OnScriptRan() {
    auto project = m_host ? m_host->GetProject() : nullptr;
    if (project && m_script) {
        const std::string path = m_script->GetFullPath();
        bool known = false;
        for (const auto& script : project->GetScripts())
            known |= EqualsNoCase(script->GetFullPath(), path);
        if (!known)
            project->AddScript(path);
    }
    RefreshViews();
    if (m_console)
        m_console->FocusConsole();
}

void CScriptManager::ExecuteLine(const std::string& line) {
    // A line that reads the module's lists sees them follow the project.
    if (m_host)
        FollowProject(m_host->GetProject());
    // RunCommand returns true even when the line raised an exception, so a mistyped line reaches
    // the history and can be recalled.
    if (!m_binding || !m_binding->RunCommand(line))
        return;
    RefreshViews();
    if (m_console)
        m_console->FocusConsole();
    AddHistory(line);
}

void CScriptManager::RebuildScriptGroups() {
    if (m_binding)
        m_binding->RebuildScriptGroups();
}

void CScriptManager::AddHistory(const std::string& line) {
    const std::string entry = WithoutPrompt(line);
    // With "a=1" and "b=2" stored, adding ">>> A=1" leaves "b=2", "A=1". The positions shift, so
    // browsing starts over.
    std::erase_if(m_history, [&](const std::string& old) { return EqualsNoCase(old, entry); });
    m_history.push_back(entry);
    m_browse.reset();
}

std::string CScriptManager::GetPrevHistory() {
    if (m_history.empty())
        return "";
    // With three entries, repeated calls return index 2, 1, 0 and then 0 again. A set position
    // implies a non-empty history, which GetNextHistory relies on.
    if (!m_browse)
        m_browse = m_history.size() - 1;
    else if (*m_browse > 0)
        --*m_browse;
    return m_history[*m_browse];
}

std::string CScriptManager::GetNextHistory() {
    if (!m_browse)
        return "";
    if (*m_browse + 1 < m_history.size())
        ++*m_browse;
    return m_history[*m_browse];
}

void CScriptManager::RefreshViews() {
    if (m_host)
        m_host->RefreshViews();
}

void CScriptManager::OnProjectChanged() {
    ResetVantleState();
}

void CScriptManager::FollowProject(const std::shared_ptr<CProject>& project) {
    // Neither side ordering before the other means the same control block. This works for an
    // expired project too, and two empty pointers count as the same.
    const bool same = !m_project.owner_before(project) && !project.owner_before(m_project);
    if (same)
        return;
    // The first project seen replaces none, so nothing is reset for it.
    if (m_seenProject)
        OnProjectChanged();
    m_project = project;
    m_seenProject = true;
}

std::string CScriptManager::ResolveScriptPath(const std::string& path) const {
    const std::filesystem::path given(path);
    if (path.empty() || given.is_absolute() || !m_host)
        return path;
    const std::filesystem::path folder = m_host->GetProjectFolder();
    if (folder.empty())
        return path;
    // With the project folder /work/board, "tests/run.py" becomes "/work/board/tests/run.py".
    return (folder / given).string();
}
