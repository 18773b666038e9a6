#pragma once

#include <QMainWindow>

#include <map>
#include <vector>

#include "app/document_kind.h"

class CCommandRegistry;
class CProjectView;
class CTarvisApp;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMdiArea;
class QMenu;

// The main window: menu bar, "Standard" toolbar, status bar with the message area and the
// seven waveform readout panes, the docked project view and script pane, and the MDI area
// of the document frames. Closing it runs the close checks (script waiting for input,
// sampling, modified project) before the program ends.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kReadoutPanes = 7;

    explicit CMainFrame(CTarvisApp& app);
    ~CMainFrame() override;

    // Called once by the application after its commands and the document kinds registered
    // theirs: builds the menus and toolbars from the registry.
    void BuildCommandBars(const std::vector<CMenuSpec>& mainMenu);

    CCommandRegistry& Commands() const { return *m_commands; }
    CProjectView& View() const { return *m_view; }
    QMdiArea& MdiArea() const { return *m_mdi; }
    QDockWidget& ScriptPane() const { return *m_scriptPane; }
    QToolBar& StandardToolBar() const { return *m_toolbar; }
    // Readout pane 1..7 (the waveform display writes its cursor and marker readouts here).
    void SetPaneText(int pane, const QString& text, bool enabled = true);
    bool IsPaneEnabled(int pane) const;
    QString PaneText(int pane) const;
    // The document frame that is active, null when none.
    CDocumentFrame* ActiveDocumentFrame() const;
    // Adds a frame to the MDI area and shows it.
    void AddFrame(CDocumentFrame* frame);
    // The menus shown now (the main menu or the active kind's).
    std::vector<QMenu*> CurrentMenus() const;
    // Rebuilds the recent-file entries of every menu bar's File menu.
    void RefreshRecentFiles();
    // Saves the window layout (at exit).
    void SaveLayout();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Dropped files open as File > Open opens them.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::vector<QMenu*> BuildMenus(const std::vector<CMenuSpec>& specs);
    void ShowMenusOf(CDocumentFrame* frame);
    // The readout panes empty and disabled, until the active window fills them.
    void ResetReadoutPanes();
    void RestoreLayout();

    CTarvisApp& m_app;
    CCommandRegistry* m_commands;
    QMdiArea* m_mdi;
    QToolBar* m_toolbar;
    CProjectView* m_view;
    QDockWidget* m_scriptPane;
    std::vector<QLabel*> m_panes;
    std::vector<QMenu*> m_mainMenus;
    std::map<const CDocumentKind*, std::vector<QMenu*>> m_kindMenus;
    // The Recent Files submenus of the main menu bar and of the kinds' copies.
    std::vector<QMenu*> m_recentMenus;
    const CDocumentKind* m_shownKind = nullptr;
};
