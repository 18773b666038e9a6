#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CProject;
class CScript;
class CScriptApi;
class CScriptApiPython;
class IScriptConsole;
class IScriptHost;
class IScriptWindows;

// The program's one owner of scripting: the interpreter binding, the current script, the
// console's line history, the external editor's path, and the refresh of the windows after
// a script or a console line. UI thread only.
class CScriptManager {
public:
    // Started by the program's Start Editor command with the script as its argument.
    static constexpr const char* kDefaultEditor = "xdg-open";

    CScriptManager();
    // Finalises the interpreter.
    virtual ~CScriptManager();
    CScriptManager(const CScriptManager&) = delete;
    CScriptManager& operator=(const CScriptManager&) = delete;

    // The console, the host and (optionally) the windows; not owned, set before
    // CreateInterpreter and kept until the manager goes.
    void SetServices(IScriptConsole* console, IScriptHost* host, IScriptWindows* windows = nullptr);

    // Creates the binding and starts the interpreter; the result of the start.
    virtual bool CreateInterpreter();
    // The current script; the console shows its path.
    virtual void SetScript(const std::shared_ptr<CScript>& script);
    virtual std::shared_ptr<CScript> GetScript() const { return m_script; }
    // Runs the current script; a run without an uncaught exception calls OnScriptRan. The
    // script is the current one again after the run, whatever files it ran.
    virtual void RunScript();
    // The script joins the project (unless a script of that path, any case, is there), the
    // windows are refreshed and the console takes the focus.
    virtual void OnScriptRan();
    virtual void SetEditorPath(const std::string& path) { m_editorPath = path; }
    virtual std::string GetEditorPath() const { return m_editorPath; }
    // One console line (its prompt may be in front) to the interpreter; then refresh, focus
    // and history. Nothing without a running interpreter.
    virtual void ExecuteLine(const std::string& line);
    virtual void RebuildScriptGroups();
    // The line without its prompt becomes the newest entry; an equal entry (any case) goes.
    // A blank line (the end of a block) is no entry.
    virtual void AddHistory(const std::string& line);
    // Up: the newest entry first, then older ones, staying at the oldest.
    virtual std::string GetPrevHistory();
    // Down: "" without a position, else newer ones, staying at the newest.
    virtual std::string GetNextHistory();
    virtual void ResetEditorPath() { m_editorPath = kDefaultEditor; }
    virtual void RefreshViews();

    // The open project changed (opened, closed or replaced): the module forgets what it held
    // of the old project's ports and the script groups are rebuilt for none.
    void OnProjectChanged();
    // The open project as the host sees it now. One that is not the project seen last is a
    // change, also when a new project took the closed one's address: a project is known by
    // its ownership, which no later project shares.
    void FollowProject(const std::shared_ptr<CProject>& project);
    // A relative path is taken against the open project's folder.
    std::string ResolveScriptPath(const std::string& path) const;

    CScriptApiPython* GetBinding() const { return m_binding.get(); }
    const std::vector<std::string>& GetHistory() const { return m_history; }

private:
    std::shared_ptr<CScript> m_script;
    std::unique_ptr<CScriptApiPython> m_binding;
    std::string m_editorPath = kDefaultEditor;
    std::vector<std::string> m_history;
    std::optional<std::size_t> m_browse;
    IScriptConsole* m_console = nullptr;
    IScriptHost* m_host = nullptr;
    std::weak_ptr<CProject> m_project;  // the project seen last
    bool m_seenProject = false;
};
