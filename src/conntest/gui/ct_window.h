#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/busy.h"
#include "conntest/connection_test_doc.h"

class CConnectionTestView;
class CProject;
class QAction;
class QDialog;
class QToolBar;

// What the connection test window needs of the application beyond its document's needs.
class IConnectionTestWindowHost : public IConnectionTestDocHost {
public:
    // The open project; null without one.
    virtual std::shared_ptr<CProject> Project() = 0;
    // The net list file dialog (open or save) and the results file dialog, starting at path;
    // nothing on Cancel.
    virtual std::optional<std::string> PromptNetList(bool open, const std::string& path) = 0;
    virtual std::optional<std::string> PromptResults(const std::string& path) = 0;
    // The project view shows the test in this window (and takes it as its current test).
    virtual void ShowTest(const std::shared_ptr<CConnectionTest>& test) = 0;
    virtual void RefreshTree() = 0;
    // What the project tree drags: "ref.port " per single port, "group " per group.
    virtual std::string DropText() = 0;
};

// The connection test window: its toolbar over the list, and every command of the window by
// id, with the enabling rules of each. The window owns its document.
class CConnectionTestWindow : public QWidget {
    Q_OBJECT
public:
    explicit CConnectionTestWindow(IConnectionTestWindowHost& host, QWidget* parent = nullptr);
    ~CConnectionTestWindow() override;

    CConnectionTestDoc& Document() { return m_doc; }
    CConnectionTestView& View() const { return *m_view; }
    // The window's action of a command (toolbar and context menu); null for another id.
    QAction* Action(int id) const;

    bool HandlesCommand(int id) const;
    bool IsEnabled(int id) const;
    // Runs the command when it is enabled; false otherwise.
    bool RunCommand(int id);
    void UpdateActions();

    // Tests run the modal dialogs through the hook (it fills the dialog and accepts or
    // rejects it) instead of exec().
    void SetDialogHookForTesting(std::function<void(QDialog&)> hook) {
        m_dialogHook = std::move(hook);
    }
    // The clock by which a load's busy dialog waits its second before it shows.
    void SetBusyClockForTesting(CDelayedBusySign::Clock clock) { m_busyClock = std::move(clock); }

Q_SIGNALS:
    void TitleChanged(const QString& title);

private:
    int Exec(QDialog& dialog);
    void OpenNetList();
    void SaveNetList();
    void SaveResults();
    // The output warning (2057), which the user may have switched off.
    bool ConfirmOutput();
    void EditPinList(bool forOutput);
    void EditGroups();

    IConnectionTestWindowHost& m_host;
    CConnectionTestDoc m_doc;
    QToolBar* m_toolBar;
    CConnectionTestView* m_view;
    std::map<int, QAction*> m_actions;
    std::function<void(QDialog&)> m_dialogHook;
    CDelayedBusySign::Clock m_busyClock;
};
