#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <string>

#include "scripting/console_model.h"
#include "scripting/script_console.h"

class CConsoleEdit;
class CScript;
class CScriptManager;
class CTarvisApp;
class QAction;
class QEventLoop;
class QLineEdit;
class QToolBar;

// The "Script" pane: the script path box (1050) with its toolbar (351: Open File, Run, Clear,
// Save in text format, Save in script format) above the console (1053). It is the console
// of the interpreter: output, prompts, input waits and the pager.
class CScriptPane : public QWidget, public IScriptConsole {
    Q_OBJECT
public:
    // The console text a pane holds at most.
    static constexpr std::size_t kConsoleLimit = 30000;

    CScriptPane(CTarvisApp& app, CScriptManager& manager, QWidget* parent);
    // A wait still running ends first.
    ~CScriptPane() override;

    // IScriptConsole.
    void AppendText(const std::string& text) override;
    std::string WaitForInput(bool& ok) override;
    std::string GetScriptPath() const override;
    void SetScript(const std::shared_ptr<CScript>& script) override;
    void FocusConsole() override;

    bool IsWaiting() const { return m_model.IsWaiting(); }
    CConsoleModel& Model() { return m_model; }
    CConsoleEdit& Console() { return *m_console; }
    QLineEdit& PathBox() { return *m_path; }
    QAction* Action(int command) const;

    // The toolbar commands.
    void OnOpenFile();
    void OnRun();
    void OnClear();
    void OnSave(CConsoleModel::HistoryFormat format);
    // Writes the console as a history file; a file error ends the save silently.
    void SaveHistory(const std::string& path, CConsoleModel::HistoryFormat format);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateCommandStates();
    bool HasProject() const;

    CTarvisApp& m_app;
    CScriptManager& m_manager;
    CConsoleModel m_model{kConsoleLimit};
    std::shared_ptr<CScript> m_script;
    QLineEdit* m_path = nullptr;
    QToolBar* m_toolbar = nullptr;
    CConsoleEdit* m_console = nullptr;
    QEventLoop* m_loop = nullptr;
    QElapsedTimer m_painted;  // since the console was last painted for output
};
