/*
 * Defines the main window's commands and the layout of its menu bar. One table ties each command
 * id to a shortcut, a handler and a rule for its state; a loop completes the rows with menu text
 * and icon and hands them to the registry. Handlers pass the work on to the application, the frame
 * or the project view, while the rules ask those same objects for their current state. The menu
 * bar is described separately and refers to commands by id alone, so a command can be registered
 * without standing in a menu.
 */
#include "app/command_hub.h"

#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QInputDialog>
#include <QMdiArea>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <stdexcept>

#include "app/app_strings.h"
#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/qt_text.h"
#include "app/tarvis_app.h"
#include "project/project.h"

namespace {

// A row of the table in RegisterMainCommands. The rows are written without field names, so the
// order of the fields matters. Handler and update may both be empty, as for printing, and are
// passed on empty.
struct Command {
    int id;
    QKeySequence key;
    CommandHandler handler;
    UpdateRule update;
};

// For commands that carry no check mark: only the enabled part is set, and the checked part keeps
// its default.
CommandState Enabled(bool on) {
    return CommandState{on, {}};
}

// For switches, which are enabled at all times and report their setting in the second field. The
// two warning switches pass the negated suppression, so a suppressed warning gives false and a
// warning that still appears gives true.
CommandState Checked(bool on) {
    return CommandState{true, on};
}

// Takes the icons from the current style, so the program needs no image files for them. Print asks
// the desktop theme first and falls back to a style icon. An id without a case gets an empty icon,
// which is a normal result and not an error.
QIcon IconOf(int id) {
    QStyle* style = QApplication::style();
    switch (id) {
        case kCmdCreateNewProject:
            return style->standardIcon(QStyle::SP_FileIcon);
        case kCmdOpenProject:
            return style->standardIcon(QStyle::SP_DialogOpenButton);
        case kCmdSaveProject:
            return style->standardIcon(QStyle::SP_DialogSaveButton);
        case kCmdFilePrint:
            return QIcon::fromTheme("document-print", style->standardIcon(QStyle::SP_ComputerIcon));
        case kCmdAppAbout:
            return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case kCmdConnect:
            return style->standardIcon(QStyle::SP_DialogYesButton);
        case kCmdDisconnect:
            return style->standardIcon(QStyle::SP_DialogNoButton);
        case kCmdAddDevice:
            return style->standardIcon(QStyle::SP_FileDialogNewFolder);
        case kCmdEditDevice:
            return style->standardIcon(QStyle::SP_FileDialogContentsView);
        case kCmdDeleteDevice:
            return style->standardIcon(QStyle::SP_TrashIcon);
        case kCmdMoveDeviceUp:
            return style->standardIcon(QStyle::SP_ArrowUp);
        case kCmdMoveDeviceDown:
            return style->standardIcon(QStyle::SP_ArrowDown);
        case kCmdConsistencyTest:
            return style->standardIcon(QStyle::SP_DialogApplyButton);
        default:
            return {};
    }
}

// The main menu's text of a command (the project tree's context menu has its own).
QString MenuText(int id) {
    // The string number is the base plus the command id, so a new command also needs a string at
    // that offset.
    return Text(kIdsMenuEntryBase + id);
}

}  // namespace

// The main frame must exist before this call, as it is dereferenced at once. The handlers and
// rules keep references to the application, the frame and the view, so these must live as long as
// the registry may call them.
void RegisterMainCommands(CTarvisApp& app, CCommandRegistry& registry) {
    CMainFrame& frame = *app.GetMainFrame();
    CProjectView& view = frame.View();
    // Asks the view for the project on each call and does not keep it, so a rule sees the project
    // that is open at that moment. The result is null when there is none. These helpers are locals
    // of this function; the rules capture them by value because they run long after it has
    // returned, when a reference to a helper would dangle.
    auto project = [&view]() -> CProject* { return view.GetProject().get(); };
    auto hasProject = [&view] { return view.HasProject(); };
    auto connected = [&app] { return app.ProbeLink().IsConnected(); };
    auto sampling = [&app] { return app.IsSampling(); };
    // The null test comes first, so without a project the answer is false.
    auto passed = [project] { return project() && project()->IsConsistencyPassed(); };

    // The fields are id, shortcut, handler and rule, with {} for one that is not needed. The rules
    // for the tool bar, status bar and script pane use isHidden, which tells the widget's own
    // state, whereas isVisible is also false while the parent window is not shown.
    const std::vector<Command> commands = {
        // Project files.
        {kCmdCreateNewProject, QKeySequence("Ctrl+N"), [&app] { app.OnCreateNewProject(); }, {}},
        {kCmdOpenProject, QKeySequence("Ctrl+O"), [&app] { app.OnOpenProject(); }, {}},
        {kCmdSaveProject, QKeySequence("Ctrl+S"), [&app] { app.OnSaveProject(); },
         [hasProject] { return Enabled(hasProject()); }},
        {kCmdSaveProjectAs,
         {},
         [&app] { app.OnSaveProjectAs(); },
         [hasProject] { return Enabled(hasProject()); }},
        {kCmdCloseProject,
         {},
         [&app] {
             // When AskStopSampling returns false the project stays open, so the question has to
             // come before the close.
             if (app.AskStopSampling())
                 app.CloseProject();
         },
         [hasProject] { return Enabled(hasProject()); }},
        {kCmdOpenWaveformInViewer,
         {},
         [&app] {
             const QString path =
                 QFileDialog::getOpenFileName(app.GetMainFrame(), QString(), QString(),
                                              app.FileFilterOf(DocumentKindId::WaveViewer));
             // A cancelled file dialog returns an empty string, and then nothing is opened.
             if (!path.isEmpty())
                 app.OpenDocumentFile(FromQ(path));
         },
         {}},
        {kCmdFileNew,
         {},
         [&app] { app.OnFileNew(); },
         [&app] { return Enabled(app.CanFileNew()); }},
        {kCmdFileOpen,
         {},
         [&app] {
             // Unlike the waveform command above, this one sets no filter, so files of every kind
             // are offered.
             const QString path = QFileDialog::getOpenFileName(app.GetMainFrame());
             if (!path.isEmpty())
                 app.OpenDocumentFile(FromQ(path));
         },
         {}},
        {kCmdPrintSetup, {}, [&app] { app.OnPrintSetup(); }, {}},
        // Printing belongs to the document frames.
        {kCmdFilePrint, QKeySequence("Ctrl+P"), {}, {}},
        {kCmdAppExit, {}, [&frame] { frame.close(); }, {}},

        // Probe and chain.
        {kCmdConnect, QKeySequence("Ctrl+C"), [&app] { app.OnConnect(); },
         [hasProject, connected] { return Enabled(hasProject() && !connected()); }},
        {kCmdDisconnect, QKeySequence("Ctrl+Shift+C"), [&app] { app.OnDisconnect(); },
         [connected, sampling] { return Enabled(connected() && !sampling()); }},
        {kCmdSetJTAGClock,
         {},
         [&app] { app.OnSetJTAGClock(); },
         [connected] { return Enabled(connected()); }},
        {kCmdConsistencyTest,
         {},
         [&view] { view.RunConsistencyTest(); },
         [project, connected] {
             // Fetched once and tested before use, since the rule also runs with no project open.
             // Connected with an empty board, the command is disabled; with one device it becomes
             // enabled; once the test has passed it is disabled again, and the window commands
             // that depend on passed become available.
             CProject* p = project();
             return Enabled(p && !p->IsConsistencyPassed() && connected() &&
                            p->GetBoard().GetDevices().size() >= 1);
         }},

        // Devices.
        {kCmdAddDevice,
         {},
         [&view] { view.AddDevice(); },
         [hasProject, sampling] { return Enabled(hasProject() && !sampling()); }},
        {kCmdEditDevice,
         {},
         [&view] { view.EditDevice(); },
         [&view, sampling] { return Enabled(view.IsDeviceSelected() && !sampling()); }},
        {kCmdDeleteDevice,
         {},
         [&view] { view.DeleteDevice(); },
         [&view, sampling] { return Enabled(view.IsDeviceSelected() && !sampling()); }},
        {kCmdMoveDeviceUp,
         {},
         [&view] { view.MoveDeviceUp(); },
         [&view, sampling] { return Enabled(!view.CannotMoveDeviceUp() && !sampling()); }},
        {kCmdMoveDeviceDown,
         {},
         [&view] { view.MoveDeviceDown(); },
         [&view, sampling] { return Enabled(!view.CannotMoveDeviceDown() && !sampling()); }},
        {kCmdDeviceProperties, {}, [&view] { view.ShowDeviceProperties(); }, {}},
        {kCmdSetDeviceReferenceName, {}, [&view] { view.SetDeviceReferenceName(); }, {}},
        {kCmdResetDeviceReferenceName, {}, [&view] { view.ResetDeviceReferenceName(); }, {}},

        // Groups and port names.
        {kCmdAddPortGroup, QKeySequence("Ctrl+G"), [&view] { view.AddPortGroup(); },
         [hasProject] { return Enabled(hasProject()); }},
        {kCmdEditGroup, {}, [&view] { view.EditPortGroup(); }, {}},
        {kCmdChangePortName, {}, [&view] { view.ChangePortName(); }, {}},
        {kCmdSaveChangedPortNames,
         {},
         [&view] { view.SaveChangedPortNames(); },
         [&app] { return Enabled(app.IsSavePortNamesEnabled()); }},
        {kCmdResetPortName,
         {},
         [&view] { view.ResetPortName(); },
         [&app] { return Enabled(app.IsResetPortNameEnabled()); }},

        // Tree items.
        {kCmdChangeName, QKeySequence(Qt::Key_F2), [&view] { view.EditSelectedLabel(); }, {}},
        {kCmdDelete, {}, [&view] { view.DeleteSelectedItem(); }, {}},

        // Single windows.
        {kCmdOpenWaveformWindow, QKeySequence("Ctrl+W"),
         [&app, &view] {
             // The same guard as for closing the project: if AskStopSampling returns false, no
             // waveform window is opened.
             if (app.AskStopSampling())
                 view.OpenWaveformWindow();
         },
         [passed] { return Enabled(passed()); }},
        {kCmdOpenPinStatusList, QKeySequence("Ctrl+L"), [&view] { view.OpenPinStatusListWindow(); },
         [passed] { return Enabled(passed()); }},
        {kCmdOpenConnectionTest, QKeySequence("Ctrl+T"),
         [&view] { view.OpenConnectionTestWindow(); }, [passed] { return Enabled(passed()); }},
        {kCmdOpenNetList, QKeySequence("Ctrl+Shift+T"), [&view] { view.OpenNetList(); },
         [passed] { return Enabled(passed()); }},

        // Scripts.
        {kCmdAddScriptFile,
         {},
         [&view] { view.AddScriptFile(); },
         [hasProject] { return Enabled(hasProject()); }},
        {kCmdExecuteScript,
         {},
         [&frame, &view] {
             // The pane may be hidden or lie behind another docked pane; show deals with the first
             // and raise with the second. Both come before the script is started.
             frame.ScriptPane().show();
             frame.ScriptPane().raise();
             view.ExecuteSelectedScript();
         },
         {}},
        {kCmdSpecifyEditor, {}, [&app] { app.OnSpecifyEditor(); }, {}},
        {kCmdStartEditor, {}, [&app] { app.OnStartEditor(); }, {}},

        // Options.
        {kCmdManageBSDL, QKeySequence("Ctrl+B"), [&app] { app.OnManageBSDL(); }, {}},
        {kCmdForcedOutput,
         {},
         [&app] { app.OnForcedOutputOfJTAGSignal(); },
         [&app] { return Checked(app.IsForcedOutput()); }},
        {kCmdAtomDevice,
         {},
         [&app] { app.ToggleAtomDeviceOption(); },
         [&app] { return Checked(app.IsAtomDeviceOption()); }},
        {kCmdExtestWarning,
         {},
         [] { CTarvisApp::SetExtestWarningSuppressed(!CTarvisApp::IsExtestWarningSuppressed()); },
         [] { return Checked(!CTarvisApp::IsExtestWarningSuppressed()); }},
        {kCmdOutputWarning,
         {},
         [] { CTarvisApp::SetOutputWarningSuppressed(!CTarvisApp::IsOutputWarningSuppressed()); },
         [] { return Checked(!CTarvisApp::IsOutputWarningSuppressed()); }},

        // View, window and help.
        {kCmdViewToolBar,
         {},
         [&frame] { frame.StandardToolBar().setVisible(!frame.StandardToolBar().isVisible()); },
         [&frame] { return Checked(!frame.StandardToolBar().isHidden()); }},
        {kCmdViewStatusBar,
         {},
         [&frame] { frame.statusBar()->setVisible(!frame.statusBar()->isVisible()); },
         [&frame] { return Checked(!frame.statusBar()->isHidden()); }},
        {kCmdViewScriptPane,
         {},
         [&frame] { frame.ScriptPane().setVisible(frame.ScriptPane().isHidden()); },
         [&frame] { return Checked(!frame.ScriptPane().isHidden()); }},
        {kCmdWindowCascade, {}, [&frame] { frame.MdiArea().cascadeSubWindows(); }, {}},
        {kCmdWindowTile, {}, [&frame] { frame.MdiArea().tileSubWindows(); }, {}},
        {kCmdWindowsDialog, {}, [&app] { app.OnWindowsDialog(); }, {}},
        {kCmdViewHelp, QKeySequence(Qt::Key_F1), [&app] { app.OnViewHelp(); }, {}},
        {kCmdAppAbout, {}, [&app] { app.OnAppAbout(); }, {}},
    };
    // Whether a command is checkable is read from its rule's answer here, so each rule that exists
    // runs once during registration. The tool bar, the status bar, the script pane and the
    // application's state must therefore be ready by this time. The test for an empty rule has to
    // come first, because calling an empty std::function throws.
    for (const Command& c : commands)
        registry.Register(CommandSpec{.id = c.id,
                                      .text = MenuText(c.id),
                                      .key = c.key,
                                      .handler = c.handler,
                                      .update = c.update,
                                      .checkable = c.update && c.update().checked,
                                      .icon = IconOf(c.id)});
    // The entries of the recent-file list.
    for (int k = kCmdRecentFileFirst; k <= kCmdRecentFileLast; ++k) {
        // The entry number counts from zero: the first id gives entry 0 and the id two above it
        // gives entry 2. It is captured by value so that each handler keeps its own number after
        // the loop has moved on.
        const int entry = k - kCmdRecentFileFirst;
        // All entries start with the text of the first id. They have no shortcut, rule or icon,
        // and the range includes its last id.
        registry.Register(CommandSpec{.id = k,
                                      .text = MenuText(kCmdRecentFileFirst),
                                      .handler = [&app, entry] { app.OnOpenRecentFile(entry); }});
    }
}

// Each menu has a title string, a list of command ids and a list of submenus. A 0 in the list
// stands between groups and is not a command. The menus are returned in the order in which they
// are listed at the end.
std::vector<CMenuSpec> MainMenuBar() {
    // The one kMenuSubmenu in the id list goes with the one submenu in the last field, the recent
    // files. That submenu has no ids of its own here; its commands are registered separately by
    // RegisterMainCommands. Keep the marker and the submenu in step when either is changed.
    CMenuSpec file{kIdsMenuFile,
                   {kCmdCreateNewProject,
                    kCmdOpenProject,
                    kCmdSaveProject,
                    kCmdSaveProjectAs,
                    kCmdCloseProject,
                    0,
                    kCmdFileNew,
                    kCmdFileOpen,
                    kCmdOpenWaveformInViewer,
                    0,
                    kCmdOpenWaveformWindow,
                    kCmdOpenPinStatusList,
                    kCmdOpenConnectionTest,
                    kCmdOpenNetList,
                    0,
                    kCmdFilePrint,
                    kCmdPrintSetup,
                    0,
                    kMenuSubmenu,
                    0,
                    kCmdAppExit},
                   {CMenuSpec{kIdsRecentFilesMenu, {}, {}}}};
    // Connection, device and group commands stand here. Some commands that act on a tree item,
    // such as editing a group or changing a port name, are registered but not listed in this menu
    // bar.
    CMenuSpec project{kIdsMenuProject,
                      {kCmdConnect, kCmdDisconnect, kCmdSetJTAGClock, 0, kCmdAddDevice,
                       kCmdEditDevice, kCmdDeleteDevice, kCmdMoveDeviceUp, kCmdMoveDeviceDown,
                       kCmdConsistencyTest, 0, kCmdAddPortGroup, kCmdAddScriptFile},
                      {}};
    // The three entries between the zeros are switches whose rules use Checked. The atom device
    // switch is registered in the same way but has no entry here.
    CMenuSpec options{kIdsMenuOptions,
                      {kCmdManageBSDL, 0, kCmdForcedOutput, kCmdExtestWarning, kCmdOutputWarning, 0,
                       kCmdSpecifyEditor},
                      {}};
    // All three entries show or hide a part of the frame, and their check marks follow its present
    // state.
    CMenuSpec view{kIdsMenuView, {kCmdViewToolBar, kCmdViewStatusBar, kCmdViewScriptPane}, {}};
    CMenuSpec window{kIdsMenuWindow, {kCmdWindowCascade, kCmdWindowTile, kCmdWindowsDialog}, {}};
    CMenuSpec help{kIdsMenuHelp, {kCmdViewHelp, 0, kCmdAppAbout}, {}};
    return {file, project, options, view, window, help};
}
