/*
 * Assembles the main window and keeps its menus, readout panes and recent files in step with the
 * active child window. The constructor creates the widgets and connects the command registry;
 * BuildCommandBars then fills menus and toolbars, and must run before a frame's own menus can
 * appear. From then on each window activation clears the readouts, swaps the menu bar and
 * schedules a command update. While a probe command is waiting, commands are held, drops are
 * ignored and closing is refused.
 */
#include "app/main_frame.h"
#include "app/recent_file_label.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

#include "app/app_settings.h"
#include "app/app_strings.h"
#include "app/command_registry.h"
#include "app/project_view.h"
#include "app/qt_text.h"
#include "app/scripting_part.h"
#include "app/status_pane_fit.h"
#include "app/tarvis_app.h"
#include "app/window_fit.h"
#include "base/messages.h"
#include "base/string_table.h"

namespace {

// Indicator strings of the readout panes 1..7, in pane order.
constexpr int kPaneStrings[CMainFrame::kReadoutPanes] = {340, 336, 337, 341, 338, 342, 339};

}  // namespace

// The registry and the MDI area get this window as parent, so Qt deletes them after the
// destructor's body has run.
CMainFrame::CMainFrame(CTarvisApp& app)
    : m_app(app), m_commands(new CCommandRegistry(this)), m_mdi(new QMdiArea(this)) {
    setObjectName("mainFrame");
    setWindowTitle("Kelmora");
    setAcceptDrops(true);
    m_mdi->setObjectName("mdiArea");
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    m_toolbar = addToolBar(Text(kIdsStandardToolBar));
    m_toolbar->setObjectName("standardToolBar");

    // The message area keeps room of its own; the readout panes take the rest.
    for (int k = 0; k < kReadoutPanes; ++k) {
        auto* pane = new QLabel(Text(kPaneStrings[k]), this);
        pane->setObjectName(QStringLiteral("pane%1").arg(k + 1));
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addPermanentWidget(pane);
        m_panes.push_back(pane);
    }
    new CStatusPaneFit(*statusBar(), m_panes);
    ResetReadoutPanes();
    // The message area says "Ready" whenever nothing else is shown, as after a menu's prompts.
    QStatusBar* bar = statusBar();
    // Showing "Ready" emits messageChanged again, but with a text that is not empty, so the
    // handler does not go round a second time.
    connect(bar, &QStatusBar::messageChanged, bar, [bar](const QString& message) {
        if (message.isEmpty())
            bar->showMessage(Text(kIdsReady));
    });
    statusBar()->showMessage(Text(kIdsReady));

    m_view = new CProjectView(app, this);
    addDockWidget(Qt::LeftDockWidgetArea, m_view);
    // On a small screen the tree leaves the child windows most of the width.
    const int screenWidth = screen() ? screen()->availableGeometry().width() : 1280;
    // A quarter of the screen, at most 320: a width of 1024 gives 256, and 1920 gives 320. Without
    // a screen the assumed 1280 also gives 320.
    resizeDocks({m_view}, {std::min(320, screenWidth / 4)}, Qt::Horizontal);

    m_scriptPane = new QDockWidget(Text(kIdsScriptPaneTitle), this);
    m_scriptPane->setObjectName("scriptPane");
    if (CScriptingPart* scripting = ScriptingPart())
        m_scriptPane->setWidget(scripting->CreatePane(app, m_scriptPane));
    else
        m_scriptPane->setWidget(new QWidget(m_scriptPane));
    addDockWidget(Qt::BottomDockWidgetArea, m_scriptPane);
    // The pane starts tucked away at the bottom; View > Script shows it.
    m_scriptPane->hide();

    // The target is looked up when the registry asks, not stored, so it follows the active window;
    // it is null when no document frame is active.
    m_commands->SetRouter([this]() -> CCommandTarget* { return ActiveDocumentFrame(); });
    // Commands run from inside a waiting probe command would pull the connection or the
    // project from under it.
    m_commands->SetHold([this] { return m_app.ProbeLink().IsBusy(); });
    // Qt also sends a null window, for instance when the last child closes. The cast then yields
    // null and the main menus come back.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        ResetReadoutPanes();
        ShowMenusOf(dynamic_cast<CDocumentFrame*>(window));
        m_commands->ScheduleUpdate();
    });
    // The first size fits the screen's available area.
    resize(1100, 760);
    FitToScreen(*this);
}

CMainFrame::~CMainFrame() {
    // The frames close with the MDI area; nothing may follow them into a half-gone window.
    disconnect(m_mdi, nullptr, this, nullptr);
    // The registry is still alive after this body, and its router captures this window, so the
    // router is emptied first.
    m_commands->SetRouter({});
}

// Calls itself for submenus, one spec at a time, so front() always has an element. Each
// kMenuSubmenu in the commands takes the next submenu: with commands A, kMenuSubmenu, B and two
// submenus, the first lands between A and B and the second after B. The object name carries the
// title's string id, by which BuildCommandBars finds menus again.
std::vector<QMenu*> CMainFrame::BuildMenus(const std::vector<CMenuSpec>& specs) {
    std::vector<QMenu*> menus;
    for (const CMenuSpec& spec : specs) {
        auto* menu = new QMenu(Text(spec.titleStringId), this);
        menu->setObjectName(QStringLiteral("menu%1").arg(spec.titleStringId));
        std::size_t nextSubmenu = 0;
        for (int id : spec.commands) {
            if (id == kMenuSubmenu && nextSubmenu < spec.submenus.size())
                menu->addMenu(BuildMenus({spec.submenus[nextSubmenu++]}).front());
            else
                m_commands->AddToMenu(menu, {id});
        }
        // Submenus that no marker placed are appended in their order.
        while (nextSubmenu < spec.submenus.size())
            menu->addMenu(BuildMenus({spec.submenus[nextSubmenu++]}).front());
        m_commands->WatchMenu(menu);
        menus.push_back(menu);
    }
    return menus;
}

// The order matters: the recent-file and View entries are searched for in menus already built, and
// the saved layout is restored only once the toolbars and docks it describes exist.
void CMainFrame::BuildCommandBars(const std::vector<CMenuSpec>& mainMenu) {
    m_mainMenus = BuildMenus(mainMenu);
    for (CDocumentKind* kind : DocumentKinds()) {
        const auto specs = kind->MenuBar();
        // A kind without menus gets no map entry, which ShowMenusOf takes as a sign to use the
        // main menus.
        if (!specs.empty())
            m_kindMenus[kind] = BuildMenus(specs);
    }
    // Every menu bar that copies the File menu lists the recent files.
    auto findRecentMenus = [this](const std::vector<QMenu*>& menus) {
        for (QMenu* menu : menus)
            for (QAction* action : menu->actions())
                if (action->menu() && action->menu()->objectName() ==
                                          QStringLiteral("menu%1").arg(kIdsRecentFilesMenu))
                    m_recentMenus.push_back(action->menu());
    };
    findRecentMenus(m_mainMenus);
    for (const auto& [kind, menus] : m_kindMenus) findRecentMenus(menus);
    // A closed project view comes back from the View menu.
    auto addViewToggle = [this](const std::vector<QMenu*>& menus) {
        for (QMenu* menu : menus)
            if (menu->objectName() == QStringLiteral("menu%1").arg(kIdsMenuView))
                menu->addAction(m_view->toggleViewAction());
    };
    addViewToggle(m_mainMenus);
    for (const auto& [kind, menus] : m_kindMenus) addViewToggle(menus);
    m_commands->AddToToolBar(m_toolbar, {kCmdCreateNewProject, kCmdOpenProject, kCmdSaveProject, 0,
                                         kCmdFilePrint, kCmdAppAbout});
    m_commands->WatchToolBar(m_toolbar);
    QToolBar& paneBar = m_view->ToolBar();
    m_commands->AddToToolBar(
        &paneBar, {kCmdConnect, kCmdDisconnect, kCmdAddDevice, kCmdEditDevice, kCmdDeleteDevice,
                   kCmdMoveDeviceUp, kCmdMoveDeviceDown, kCmdConsistencyTest});
    m_commands->WatchToolBar(&paneBar);
    // No kind is shown yet, but the empty menu bar makes ShowMenusOf fill it all the same.
    ShowMenusOf(nullptr);
    RefreshRecentFiles();
    RestoreLayout();
    m_commands->UpdateAll();
}

void CMainFrame::ShowMenusOf(CDocumentFrame* frame) {
    const CDocumentKind* kind = frame ? &frame->Kind() : nullptr;
    // From here a non-null kind has an entry in m_kindMenus; CurrentMenus relies on that when it
    // calls at().
    if (kind && !m_kindMenus.count(kind))
        kind = nullptr;
    // Moving between two frames of the same kind leaves the menu bar untouched.
    if (kind == m_shownKind && !menuBar()->actions().isEmpty())
        return;
    m_shownKind = kind;
    // This only detaches the menus. They belong to the window and are added again on a later
    // switch.
    menuBar()->clear();
    for (QMenu* menu : kind ? m_kindMenus[kind] : m_mainMenus) menuBar()->addMenu(menu);
}

std::vector<QMenu*> CMainFrame::CurrentMenus() const {
    if (m_shownKind)
        return m_kindMenus.at(m_shownKind);
    return m_mainMenus;
}

// Fills each recent-files menu from the same list, so entry k means the same file everywhere. The
// third file, k = 2, becomes recentFile2 and runs kCmdRecentFileFirst + 2. Clearing first deletes
// the old entries, which the menu owns.
void CMainFrame::RefreshRecentFiles() {
    const QStringList files = m_app.RecentFiles();
    for (QMenu* recent : m_recentMenus) {
        recent->clear();
        for (int k = 0; k < files.size(); ++k) {
            QAction* entry = recent->addAction(RecentFileLabel(k, files[k], QDir::homePath()));
            entry->setObjectName(QStringLiteral("recentFile%1").arg(k));
            entry->setToolTip(files[k]);
            entry->setData(kCmdRecentFileFirst + k);
            connect(entry, &QAction::triggered, this,
                    [this, k] { m_commands->Execute(kCmdRecentFileFirst + k); });
        }
        recent->setEnabled(!files.isEmpty());
    }
}

void CMainFrame::SetPaneText(int pane, const QString& text, bool enabled) {
    // Panes count from 1 while m_panes counts from 0: pane 3 is m_panes[2]. A number outside 1 to
    // 7 is ignored.
    if (pane < 1 || pane > kReadoutPanes)
        return;
    m_panes[pane - 1]->setText(text);
    m_panes[pane - 1]->setEnabled(enabled);
}

bool CMainFrame::IsPaneEnabled(int pane) const {
    return pane >= 1 && pane <= kReadoutPanes && m_panes[pane - 1]->isEnabled();
}

void CMainFrame::ResetReadoutPanes() {
    for (int k = 0; k < kReadoutPanes; ++k) SetPaneText(k + 1, Text(kPaneStrings[k]), false);
}

QString CMainFrame::PaneText(int pane) const {
    // Pane 0 stands for the message area here, though SetPaneText does not accept it.
    if (pane == 0)
        return statusBar()->currentMessage();
    return pane >= 1 && pane <= kReadoutPanes ? m_panes[pane - 1]->text() : QString();
}

CDocumentFrame* CMainFrame::ActiveDocumentFrame() const {
    // Null both when no child is active and when the active one is not a document frame.
    return dynamic_cast<CDocumentFrame*>(m_mdi->activeSubWindow());
}

void CMainFrame::AddFrame(CDocumentFrame* frame) {
    m_mdi->addSubWindow(frame);
    // One key, one action: the child window's own menu gives up the program's keys.
    if (QMenu* menu = frame->systemMenu())
        for (QAction* action : menu->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            // A key that belongs to a registry command is dropped here, since Qt runs neither
            // action when two claim the same key. The menu's other keys stay.
            keys.removeIf(
                [this](const QKeySequence& key) { return m_commands->CommandOfKey(key) != 0; });
            action->setShortcuts(keys);
        }
    frame->show();
    // A new child window fits inside the area of the child windows.
    frame->setGeometry(FitInside(frame->geometry(), m_mdi->viewport()->rect()));
    // A change of active window runs the handler from the constructor, which resets the readouts
    // and shows this frame's menus.
    m_mdi->setActiveSubWindow(frame);
}

namespace {

// The local files among dropped data.
QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

}  // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFiles(event->mimeData());
    // A probe command may have started since the drag entered, so the link is asked again at the
    // drop.
    if (files.isEmpty() || m_app.ProbeLink().IsBusy())
        return;
    event->acceptProposedAction();
    try {
        // The first file that throws ends the loop: files before it stay open, those after it are
        // not tried.
        for (const QString& file : files) m_app.OpenDocumentFile(FromQ(file));
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// The event starts out ignored, so each early return keeps the window open; only the last line
// accepts it. The checks run from a busy probe to a waiting script, then sampling, then the
// project, so the project is not closed until nothing else objects.
void CMainFrame::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (m_app.ProbeLink().IsBusy()) {
        // Nothing may close under a waiting probe command; its cancel window ends it.
        m_app.ProbeLink().ShowError(probe_code::kLibraryBusy);
        return;
    }
    try {
        CScriptingPart* scripting = ScriptingPart();
        if (scripting && scripting->IsWaitingForInput()) {
            ShowError(LoadString(kIdsScriptWaitingCannotExit));
            return;
        }
        if (!m_app.AskStopSampling())
            return;
        if (!m_app.CloseProject())
            return;
    } catch (const std::exception& e) {
        ShowError(e.what());
        return;
    }
    m_app.Trace("main window closed");
    // Saved only once the close is certain, while the docks and toolbars are still in place.
    SaveLayout();
    event->accept();
}

void CMainFrame::SaveLayout() {
    auto settings = AppSettings::Open();
    settings->setValue("Workspace/Geometry", saveGeometry());
    settings->setValue("Workspace/State", saveState());
}

void CMainFrame::RestoreLayout() {
    auto settings = AppSettings::Open();
    // On a first start the values are missing and the byte arrays empty; Qt rejects these and the
    // constructor's size and arrangement remain.
    restoreGeometry(settings->value("Workspace/Geometry").toByteArray());
    restoreState(settings->value("Workspace/State").toByteArray());
    // A geometry saved on a larger screen is brought inside this one.
    FitToScreen(*this);
}
