#pragma once

#include <string>

#include "scripting/py_ref.h"
#include "scripting/script_api.h"

class IScriptConsole;
class IScriptHost;

// The binding to the embedded CPython: installs the module "vantle", redirects the standard
// streams into the console and runs script files and console lines in the main module. One
// per process (the interpreter is process-wide); UI thread only.
class CScriptApiPython : public CScriptApi {
public:
    // Neither is owned; both outlive the binding.
    CScriptApiPython(IScriptConsole& console, IScriptHost& host);
    ~CScriptApiPython() override;
    CScriptApiPython(const CScriptApiPython&) = delete;
    CScriptApiPython& operator=(const CScriptApiPython&) = delete;

    bool Initialize() override;
    bool Finalize() override;
    bool Restart() override;
    bool RunFile(const std::string& path) override;
    bool RunCommand(const std::string& line) override;
    void RebuildScriptGroups() override;

    bool IsRunning() const { return !m_stopped; }

    // The runner behind RunFile and vn_runthefile: sys.argv = [path], the file's bytes
    // compiled under its path and run in the main module, then the console catchers put
    // back. 0 when it ran, -1 when an exception ended it (its traceback is in the console).
    // SystemExit ends the script without ending the program: 0 for no code or 0.
    int RunPythonFile(const std::string& path);
    // ">>> ", or "... " while the console awaits a continuation line.
    void PrintPrompt(bool more);
    void PrintNewLine();

    // The running binding, or null.
    static CScriptApiPython* Instance();

private:
    IScriptConsole& m_console;
    IScriptHost& m_host;
    bool m_stopped = true;
    PyRef m_interactiveConsole;
};

// Runs source text in the main module (file input). An exception is printed through the
// redirected standard error, except SystemExit, which is dropped. False on an exception.
bool RunMainSource(const char* source);
