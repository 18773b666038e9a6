// The program's scripting: the script manager with the embedded interpreter, its console
// pane and the program as its host.
#include <memory>

#include "app/tarvis_app.h"
#include "scripting/gui/app_script_host.h"
#include "scripting/gui/app_script_windows.h"
#include "scripting/gui/python_scripting.h"
#include "scripting/gui/script_editor_dialog.h"
#include "scripting/gui/script_pane.h"
#include "scripting/script_manager.h"

namespace {

// Owns the manager and the two adapters through which scripts reach the program. The pane and the
// interpreter may be created in either order, since both start with Ensure.
class CPythonScripting final : public CScriptingPart {
public:
    void CreateInterpreter(CTarvisApp& app) override {
        Ensure(app);
        // The automatic JTAG clock of scripts is the chain's.
        app.ProbeLink().SetChainClock(&app.JTAG());
        m_app = &app;
        // The services are set before the interpreter is created. The pane is still null here if
        // CreatePane has not run.
        m_manager->SetServices(m_pane, m_host.get(), m_windows.get());
        m_manager->CreateInterpreter();
    }
    void FinalizeInterpreter() override {
        // An input wait is cancelled before the manager goes, so that no script is left waiting
        // for an answer.
        if (m_pane)
            m_pane->Model().CancelInput();
        // From here on SetScript, RunScript and RebuildScriptGroups find no manager and do
        // nothing.
        m_manager.reset();  // finalises the interpreter
        if (m_app)
            m_app->ProbeLink().SetChainClock(nullptr);
    }
    QWidget* CreatePane(CTarvisApp& app, QWidget* parent) override {
        Ensure(app);
        m_pane = new CScriptPane(app, *m_manager, parent);
        return m_pane;
    }
    bool IsWaitingForInput() const override { return m_pane && m_pane->IsWaiting(); }
    void SetScript(const std::shared_ptr<CScript>& script) override {
        if (m_manager)
            m_manager->SetScript(script);
    }
    void RunScript() override {
        if (m_manager)
            m_manager->RunScript();
    }
    void RebuildScriptGroups() override {
        if (m_manager)
            m_manager->RebuildScriptGroups();
    }
    std::optional<std::string> AskEditorPath(const std::string& current, QWidget* parent) override {
        CScriptEditorSettingDlg dialog(parent);
        dialog.SetEditorPath(current);
        // No value means cancelled, which the caller can tell from an empty path confirmed with
        // OK.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.GetEditorPath();
    }

private:
    // The manager stands for all three objects: while it exists nothing is made again, and after
    // FinalizeInterpreter the next call replaces them all. It is made first because the host takes
    // a reference to it.
    void Ensure(CTarvisApp& app) {
        if (m_manager)
            return;
        m_manager = std::make_unique<CScriptManager>();
        m_host = std::make_unique<CAppScriptHost>(app, *m_manager);
        m_windows = std::make_unique<CAppScriptWindows>(app);
    }

    // Set by CreateInterpreter only, so it is null as long as no chain clock was set.
    CTarvisApp* m_app = nullptr;
    std::unique_ptr<CScriptManager> m_manager;
    std::unique_ptr<CAppScriptHost> m_host;
    std::unique_ptr<CAppScriptWindows> m_windows;
    CScriptPane* m_pane = nullptr;  // owned by the main frame's dock
};

}  // namespace

std::unique_ptr<CScriptingPart> MakePythonScripting() {
    return std::make_unique<CPythonScripting>();
}

KELMORA_SCRIPTING_PART(CPythonScripting);
