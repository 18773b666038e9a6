#pragma once

#include <QPointer>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/document_kind.h"
#include "engine/bsdl/bsdl_manager.h"
#include "engine/jtag/jtag_manager.h"
#include "engine/jtag/probe_link.h"
#include "engine/probe/communicator.h"
#include "engine/probe/open_params.h"
#include "engine/probe/probe_list.h"
#include "model/port.h"
#include "model/signal.h"
#include "project/jtag_project_engine.h"
#include "project/project_services.h"

class CCancelWindow;
class CCloseWhileWaiting;
class CCommandRegistry;
class CJTAGPromptDialogs;
class CMainFrame;
class CMessageBoxService;
class CProject;
class CProjectView;
class CScreenFit;
class QPrinter;

// The one application object: owns the long-lived services (probe list, probe link, JTAG
// engine, BSDL library, option flags, the single documents) and runs start-up, the commands
// of the main menu and shut-down. Lives on the UI thread for the whole run.
class CTarvisApp : public IProjectHost {
public:
    struct Options {
        // The args of the command line, without the program (at most one file is used).
        QStringList arguments;
        // Install the message-box service (off in tests that record messages).
        bool messageBoxes = true;
        // Show the main window at start-up.
        bool showWindow = true;
        // Told of every start-up and shut-down step, in order (tests).
        std::function<void(const std::string&)> trace;
    };

    explicit CTarvisApp(Options options);
    ~CTarvisApp() override;
    CTarvisApp(const CTarvisApp&) = delete;
    CTarvisApp& operator=(const CTarvisApp&) = delete;

    // The application object while one exists.
    static CTarvisApp* Instance();

    // Start-up; false ends the program.
    virtual bool InitInstance();
    // Shut-down after the main window closed; the exit code.
    virtual int ExitInstance();

    // Members.
    CMainFrame* GetMainFrame() const { return m_frame.get(); }
    CProjectView& View() const;
    CCommandRegistry& Commands() const;
    CQUORCommunicator& ProbeLink() { return m_link; }
    CLocalProbeInfo& ProbeList() { return m_probes; }
    CQUOR2Open& OpenParams() { return m_openParams; }
    CJTAGManager& JTAG() { return m_jtag; }
    CBSDLManager& BSDL() { return m_bsdl; }
    IProjectEngine& ProjectEngine() { return m_projectEngine; }
    // The printer that Set Printer sets up and the frames print on.
    QPrinter& Printer();
    const std::string& ProjectPath() const { return m_projectPath; }
    void SetProjectPath(const std::string& path) { m_projectPath = path; }

    // Single documents (one of each single kind, made on demand). Null when the kind is not
    // registered, when create is false and there is none, or when it could not be made.
    virtual CDocumentFrame* GetDocument(DocumentKindId kind, bool create);
    CDocumentFrame* GetWaveDoc(bool create) {
        return GetDocument(DocumentKindId::Waveform, create);
    }
    CDocumentFrame* GetPortListDoc(bool create) {
        return GetDocument(DocumentKindId::PinStatusList, create);
    }
    CDocumentFrame* GetConnectionTestDoc(bool create) {
        return GetDocument(DocumentKindId::ConnectionTest, create);
    }
    // Opens a document of the kind from a file (the waveform viewer); null on failure.
    virtual CDocumentFrame* OpenDocumentOfKind(DocumentKindId kind, const std::string& path);
    void CloseSingleDocuments() override;
    virtual void UpdateSingleDocuments();
    virtual void ActivateFrame(DocumentKindId kind);
    // The registered kind, null when none.
    static CDocumentKind* FindKind(DocumentKindId kind);
    // The kind's file dialog filter; every file when the kind gives none.
    QString FileFilterOf(DocumentKindId kind) const;
    // Frames of a kind that are open now.
    std::vector<CDocumentFrame*> FramesOf(DocumentKindId kind) const;
    // The save question of every modified document frame; false when one was cancelled.
    virtual bool SaveAllModified();
    virtual bool IsSampling();
    virtual void StopSampling();
    // The sampling question (311); true when the command may go on.
    bool AskStopSampling();

    // Options.
    bool IsForcedOutput() const { return m_forcedOutput; }
    void SetForcedOutput(bool on);
    bool IsAtomDeviceOption() const { return m_atomDeviceOption; }
    void ToggleAtomDeviceOption();
    bool IsAtomModeInUse() const { return m_atomModeInUse; }
    void SetAtomModeInUse(bool on);
    void MarkProjectModified();
    bool IsSavePortNamesEnabled() const { return m_savePortNamesEnabled; }
    bool IsResetPortNameEnabled() const { return m_resetPortNameEnabled; }
    void SetSavePortNamesEnabled(bool on) { m_savePortNamesEnabled = on; }
    void SetResetPortNameEnabled(bool on) { m_resetPortNameEnabled = on; }
    int LastSampleTime() const { return m_lastSampleTime; }

    // Settings and warning switches.
    virtual void SaveUserSettings();
    virtual void LoadUserSettings();
    std::string EditorPath() const { return m_editorPath; }
    void SetEditorPath(const std::string& path) { m_editorPath = path; }
    static bool IsExtestWarningSuppressed();
    static bool IsOutputWarningSuppressed();
    static void SetExtestWarningSuppressed(const bool& suppressed);
    static void SetOutputWarningSuppressed(const bool& suppressed);

    // Recent files, most recent first (four kept).
    QStringList RecentFiles() const;
    void AddRecentFile(const std::string& path);
    void RemoveRecentFile(int entry);

    // Drag lists.
    void SetDragPorts(const PortPtrList& ports) { m_dragPorts = ports; }
    void SetDragSinglePorts(const PortPtrList& ports) { m_dragSinglePorts = ports; }
    void SetDragGroups(const SignalPtrList& groups) { m_dragGroups = groups; }
    const PortPtrList& GetDragPorts() const { return m_dragPorts; }
    const PortPtrList& GetDragSinglePorts() const { return m_dragSinglePorts; }
    const SignalPtrList& GetDragGroups() const { return m_dragGroups; }
    void GetPortsOfGroup(const CSignal& group, std::vector<CPort*>& out);

    // File dialogs; true on OK with the path in and out. A dialog is titled for the files of
    // its filter unless titleId names its title.
    bool PromptProjectFileName(bool open, std::string& path);
    bool PromptFileName(bool open, int filterId, const QString& suffix, std::string& path,
                        int titleId = 0);
    bool PromptScriptFileName(bool open, std::string& path, int titleId = 0);
    bool PromptNetListFileName(bool open, std::string& path);

    // Project file commands (the command hub calls them).
    virtual bool CloseProject();
    virtual void OnCreateNewProject();
    // Every road of opening a project: a ".kxs" file is read into a new project, and once
    // it was read the open project is closed (sampling and save questions); false when it
    // was not opened. A refused file leaves the open project open.
    virtual bool OpenProjectFile(const std::string& path);
    virtual void OnOpenProject();
    // True when the project was written.
    virtual bool OnSaveProject();
    virtual bool OnSaveProjectAs();
    virtual bool OpenDocumentFile(const std::string& path);
    virtual void OnOpenRecentFile(int entry);
    virtual void OnFileNew();
    // File > New's rule: a window it offers can be opened now.
    bool CanFileNew();
    virtual void OnPrintSetup();
    virtual void OnForcedOutputOfJTAGSignal();
    virtual void OnSpecifyEditor();
    virtual void OnManageBSDL();
    virtual void OnWindowsDialog();
    virtual void OnStartEditor();
    virtual void OnViewHelp();
    virtual void OnAppAbout();

    // Probe (connect flows).
    virtual bool IsProjectProbeDetected();
    virtual void OnConnect();
    virtual int OnDisconnect();
    // Disconnect without questions; the project view's disconnect operation's result.
    int DisconnectProbe(bool keepProbeData);
    virtual void OnSetJTAGClock();
    void ExecuteTimedSample() override { TimedSample(); }
    // As ExecuteTimedSample: false when the SAMPLE failed.
    bool TimedSample();
    // Run by a timer every 700 ms: a connected probe that left the bus while no command ran
    // is a lost link. Two checks in a row must miss it: a stalled probe may miss one.
    void CheckProbePresence();

    // IProjectHost.
    ProjectOptions GetOptions() const override;
    void SetOptions(const ProjectOptions& options) override;
    bool IsProbeProgramRunning() const override { return m_openParams.programRunning; }
    void SetClockByName(const std::string& clockText) override;
    void RebuildScriptGroups() override;

    void Trace(const std::string& step) const;

private:
    // As OpenProjectFile; refused tells a file that could not be read from a kept project.
    bool OpenProjectFileOr(const std::string& path, bool& refused);
    // After a command found the probe gone: says so once and disconnects as Disconnect does,
    // keeping the probe data. Told once the command in progress and every dialog of it have
    // ended, never beside another window; a link that answered again meanwhile needs no word.
    void OnProbeLinkLost();
    void RegisterKinds();
    // The sampling question and CloseProject, when a project is open; false when refused.
    bool AskCloseProject();
    void OpenCommandLineFile();

    Options m_options;
    CQUORCommunicator m_link;
    CLocalProbeInfo m_probes{m_link};
    CQUOR2Open m_openParams;
    std::map<DocumentKindId, QPointer<CDocumentFrame>> m_singleDocs;
    std::string m_projectPath;
    PortPtrList m_dragPorts;
    PortPtrList m_dragSinglePorts;
    SignalPtrList m_dragGroups;
    CCommunicatorProbeLink m_engineLink{&m_link};
    CJTAGManager m_jtag{m_engineLink};
    CBSDLManager m_bsdl;
    JTAGProjectEngine m_projectEngine{m_jtag};
    bool m_forcedOutput = false;
    bool m_atomDeviceOption = false;
    bool m_atomModeInUse = false;
    bool m_savePortNamesEnabled = true;
    bool m_resetPortNameEnabled = true;
    int m_lastSampleTime = 0;
    int m_probeMissedChecks = 0;
    bool m_linkLostUntold = false;
    std::string m_editorPath;
    std::string m_commandLineFile;
    std::unique_ptr<CMessageBoxService> m_messageBoxes;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<CJTAGPromptDialogs> m_prompts;
    std::unique_ptr<CCancelWindow> m_cancelWindow;
    std::unique_ptr<CCloseWhileWaiting> m_closeWhileWaiting;
    std::unique_ptr<CScreenFit> m_screenFit;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_interpreterStarted = false;
};
