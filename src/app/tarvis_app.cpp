/*
 * Brings the program's services up and down in a fixed order and keeps the state they share: open
 * document frames, project options, recent files and drag lists. InitInstance builds the main
 * window, hooks the probe link and the engine up to its dialogs, then loads the probe and BSDL
 * libraries, opens the command-line file and starts scripting. ExitInstance closes the probe
 * library and saves the settings, and the destructor unhooks whatever still points into the
 * object. Document commands find their frames through FramesOf and GetDocument, while options
 * travel to and from project files through GetOptions and SetOptions.
 */
#include "app/tarvis_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QPrinter>
#include <QSettings>
#include <QTimer>

#include <algorithm>

#include "app/app_settings.h"
#include "app/app_strings.h"
#include "app/bsdl_dialogs.h"
#include "app/close_while_waiting.h"
#include "app/command_hub.h"
#include "app/command_registry.h"
#include "app/file_prompt.h"
#include "app/main_frame.h"
#include "app/message_boxes.h"
#include "app/probe_dialogs.h"
#include "app/program_icon.h"
#include "app/project_view.h"
#include "app/qt_text.h"
#include "app/scripting_part.h"
#include "app/window_fit.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "pin_status/port_list.h"
#include "project/project.h"

namespace {

// Set by the constructor and cleared by the destructor only while it still names that object, so
// destroying an older instance does not unregister a newer one.
CTarvisApp* g_app = nullptr;

constexpr int kRecentFiles = 4;
constexpr int kProbePresenceIntervalMs = 700;
constexpr const char* kRecentGroup = "Recent File List/File%1";

}  // namespace

CTarvisApp::CTarvisApp(Options options) : m_options(std::move(options)) {
    g_app = this;
    // The chain gives the probe link its highest TCK frequency and the clock fall-back.
    m_link.SetChainClock(&m_jtag);
}

CTarvisApp::~CTarvisApp() {
    // The script manager goes first: the interpreter ends before the services it reaches.
    if (m_interpreterStarted) {
        if (CScriptingPart* scripting = ScriptingPart())
            scripting->FinalizeInterpreter();
        Trace("interpreter finalised");
    }
    // The pump and the folder source are held outside this object, and the folder source captures
    // this. Both are emptied before the main window goes, since the source reads the window's
    // project view.
    CancelWatch::SetMessagePump({});
    SetSaveFolderSource({});
    // The link and the engine were given plain pointers to these dialogs, so they are detached
    // before the objects behind the pointers are destroyed.
    m_link.SetCancelWindow(nullptr);
    m_jtag.SetPrompts(nullptr);
    // These two were built on the main window, one of them with a reference to it, so they go
    // before m_frame.
    m_closeWhileWaiting.reset();
    m_cancelWindow.reset();
    m_frame.reset();
    // The service was registered as a plain pointer. It is withdrawn here because m_messageBoxes
    // itself is destroyed only with the members, after this body. It stays installed until the
    // main window is gone.
    if (m_messageBoxes)
        SetMessageService(nullptr);
    // ExitInstance normally has disconnected already; this covers an object destroyed without it.
    if (m_link.IsConnected())
        m_link.Disconnect();
    m_link.SetChainClock(nullptr);
    if (g_app == this)
        g_app = nullptr;
    Trace("application destroyed");
}

CTarvisApp* CTarvisApp::Instance() {
    return g_app;
}

void CTarvisApp::Trace(const std::string& step) const {
    if (m_options.trace)
        m_options.trace(step);
}

QPrinter& CTarvisApp::Printer() {
    // Created on the first call and then kept, so the settings made in it last for the rest of the
    // run.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    return *m_printer;
}

CProjectView& CTarvisApp::View() const {
    // Needs the main window: valid only after InitInstance has created m_frame. Commands() has the
    // same precondition.
    return m_frame->View();
}

CCommandRegistry& CTarvisApp::Commands() const {
    return m_frame->Commands();
}

// --- start-up and shut-down ----------------------------------------------------------------

bool CTarvisApp::InitInstance() {
    if (m_options.messageBoxes) {
        m_messageBoxes = std::make_unique<CMessageBoxService>();
        SetMessageService(m_messageBoxes.get());
    }
    // QSettings objects built without explicit names take these two, so they are set before the
    // document kinds and the main window get a chance to read settings.
    QCoreApplication::setOrganizationName("Dunmere");
    QCoreApplication::setApplicationName("Kelmora");
    // No display name of its own: the window system would add it to every title, which
    // already names the program. The program's icon is every window's.
    QApplication::setWindowIcon(ProgramIcon());
    Trace("settings store");

    RegisterKinds();
    Trace("document kinds");

    // Its filter on the application must be in place before the main window is shown, or the
    // window's first show event would pass unfitted.
    m_screenFit = std::make_unique<CScreenFit>();
    m_frame = std::make_unique<CMainFrame>(*this);
    // The main commands and those of every document kind are registered before BuildCommandBars
    // runs, so the registry is complete by then.
    RegisterMainCommands(*this, m_frame->Commands());
    for (CDocumentKind* kind : DocumentKinds()) kind->RegisterCommands(m_frame->Commands(), *this);
    m_frame->BuildCommandBars(MainMenuBar());
    // The engine's questions and the cancel window of long probe commands are dialogs now;
    // while quordll waits, the event loop runs (MessageLoop's pump).
    m_prompts = std::make_unique<CJTAGPromptDialogs>(m_frame.get());
    m_jtag.SetPrompts(m_prompts.get());
    m_cancelWindow = std::make_unique<CCancelWindow>(m_frame.get());
    m_link.SetCancelWindow(m_cancelWindow.get());
    // The handler can be called in the middle of a probe command, so it only sets the flag and
    // defers the rest to the event loop. With m_frame as the timer's context, the call is dropped
    // if the window is destroyed first. The presence timer below is tied to the window in the same
    // way.
    m_link.SetLinkLostHandler([this] {
        m_linkLostUntold = true;
        QTimer::singleShot(0, m_frame.get(), [this] { OnProbeLinkLost(); });
    });
    auto* presence = new QTimer(m_frame.get());
    QObject::connect(presence, &QTimer::timeout, m_frame.get(), [this] { CheckProbePresence(); });
    presence->start(kProbePresenceIntervalMs);
    // Painting and timers only: user input waits until the probe command ends. The main
    // window's close box still answers: the window system counts its request as input, so a
    // wait for a probe another program holds, which can last, serves it and drops the input.
    CancelWatch::SetMessagePump([] {
        if (ProbeWaitsForHolder())
            ServeEventsWithoutInput();
        else
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    m_closeWhileWaiting =
        std::make_unique<CCloseWhileWaiting>(*m_frame, [this] { return m_link.IsBusy(); });
    // Save dialogs start in the open project's folder.
    SetSaveFolderSource([this] {
        // An empty string means no preferred folder: either no project is open or it has no path
        // yet. A project at "work/board/a.kxs" gives "work/board".
        return m_projectPath.empty() || !View().HasProject()
                   ? std::string()
                   : std::filesystem::path(m_projectPath).parent_path().string();
    });
    Trace("main frame");

    // The command line names at most one file; it is only remembered until the library is in.
    if (!m_options.arguments.isEmpty())
        m_commandLineFile = FromQ(m_options.arguments.front());
    if (m_options.showWindow)
        m_frame->show();
    Trace("window shown");

    // A probe library that does not open is not fatal: the error is shown, start-up goes on and
    // InitInstance still returns true.
    if (const int code = m_link.Open(); code != 0)
        m_link.ShowError(code);
    m_probes.Refresh();
    Trace("probe library");

    m_bsdl.LoadLibrary(ProgramFolder());
    m_jtag.SetBSDLManager(&m_bsdl);
    Trace("BSDL library");

    OpenCommandLineFile();

    if (CScriptingPart* scripting = ScriptingPart()) {
        scripting->CreateInterpreter(*this);
        // The destructor finalises the interpreter only when this is set, so an application
        // destroyed before reaching this step does not finalise one that was never started.
        m_interpreterStarted = true;
    }
    Trace("interpreter");
    LoadUserSettings();
    Trace("user settings");
    return true;
}

void CTarvisApp::OpenCommandLineFile() {
    if (m_commandLineFile.empty())
        return;
    const std::string path = m_commandLineFile;
    // The extension runs from the last dot and is compared without regard to case: "board.v2.KXS"
    // gives ".KXS" and opens as a project. Any other extension, or none, is ignored without a
    // message.
    const auto dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    if (EqualsNoCase(extension, ".kxs")) {
        Trace("command-line project");
        OpenProjectFile(path);
    } else if (EqualsNoCase(extension, ".kxw")) {
        Trace("command-line waveform");
        OpenDocumentOfKind(DocumentKindId::WaveViewer, path);
    }
}

int CTarvisApp::ExitInstance() {
    // The probe is disconnected while the library is still open; Close comes second.
    m_link.Disconnect();
    m_link.Close();
    Trace("probe library closed");
    SaveUserSettings();
    Trace("user settings saved");
    return 0;
}

void CTarvisApp::RegisterKinds() {
    // The kinds registered themselves when their libraries loaded; the order of the
    // original templates is viewer, waveform, pin status list, connection test.
}

// --- single documents ----------------------------------------------------------------------

CDocumentKind* CTarvisApp::FindKind(DocumentKindId id) {
    for (CDocumentKind* kind : DocumentKinds())
        if (kind->Id() == id)
            return kind;
    return nullptr;
}

QString CTarvisApp::FileFilterOf(DocumentKindId id) const {
    CDocumentKind* kind = FindKind(id);
    const QString filter = kind ? kind->FileFilter() : QString();
    return filter.isEmpty() ? Text(kIdsAllFilesFilter) : filter;
}

std::vector<CDocumentFrame*> CTarvisApp::FramesOf(DocumentKindId id) const {
    std::vector<CDocumentFrame*> frames;
    // There is no main window before InitInstance creates it or once the destructor has reset it;
    // callers then get an empty list.
    if (!m_frame)
        return frames;
    for (QMdiSubWindow* window : m_frame->MdiArea().subWindowList()) {
        auto* frame = dynamic_cast<CDocumentFrame*>(window);
        // A closed frame waits for its deletion hidden; it no longer counts.
        if (frame && frame->Kind().Id() == id && !frame->isHidden())
            frames.push_back(frame);
    }
    return frames;
}

CDocumentFrame* CTarvisApp::GetDocument(DocumentKindId id, bool create) {
    const std::vector<CDocumentFrame*> open = FramesOf(id);
    const QPointer<CDocumentFrame>& cached = m_singleDocs[id];
    // The cached pointer counts only while FramesOf still lists the frame. A frame that was closed
    // but not yet deleted leaves the pointer non-null, yet it must not be handed out; with create
    // set, a new frame then takes its place in the cache.
    if (cached && std::find(open.begin(), open.end(), cached.data()) != open.end())
        return cached;
    if (!create)
        return nullptr;
    CDocumentKind* kind = FindKind(id);
    if (!kind)
        return nullptr;
    CDocumentFrame* frame = kind->CreateFrame(*this, "");
    if (!frame)
        return nullptr;
    m_frame->AddFrame(frame);
    m_singleDocs[id] = frame;
    return frame;
}

CDocumentFrame* CTarvisApp::OpenDocumentOfKind(DocumentKindId id, const std::string& path) {
    CDocumentKind* kind = FindKind(id);
    if (!kind)
        return nullptr;
    CDocumentFrame* frame = kind->CreateFrame(*this, path);
    // The frame is not entered in m_singleDocs, so several documents of the kind can be open at
    // once and GetDocument does not return them.
    if (frame)
        m_frame->AddFrame(frame);
    return frame;
}

void CTarvisApp::CloseSingleDocuments() {
    for (DocumentKindId id : {DocumentKindId::Waveform, DocumentKindId::PinStatusList,
                              DocumentKindId::ConnectionTest}) {
        if (!m_singleDocs[id])
            continue;
        // The cache entry is dropped first, then every open frame of the kind is closed. No save
        // question is asked here, so a caller that wants one must run SaveAllModified beforehand.
        // Waveform viewers are not in the list and stay open.
        m_singleDocs[id].clear();
        for (CDocumentFrame* frame : FramesOf(id)) frame->CloseWithoutAsking();
    }
}

void CTarvisApp::UpdateSingleDocuments() {
    for (DocumentKindId id :
         {DocumentKindId::Waveform, DocumentKindId::PinStatusList, DocumentKindId::ConnectionTest})
        if (CDocumentFrame* frame = GetDocument(id, false))
            frame->UpdateAllViews();
}

void CTarvisApp::ActivateFrame(DocumentKindId id) {
    const auto frames = FramesOf(id);
    if (frames.empty())
        return;
    m_frame->MdiArea().setActiveSubWindow(frames.front());
    frames.front()->raise();
}

bool CTarvisApp::SaveAllModified() {
    if (!m_frame)
        return true;
    // Stops at the first cancelled question. Documents saved before that stay saved, and the
    // remaining ones are not asked about.
    for (QMdiSubWindow* window : m_frame->MdiArea().subWindowList())
        if (auto* frame = dynamic_cast<CDocumentFrame*>(window); frame && !frame->SaveModified())
            return false;
    return true;
}

bool CTarvisApp::IsSampling() {
    CDocumentFrame* wave = GetDocument(DocumentKindId::Waveform, false);
    return wave && wave->IsSampling();
}

void CTarvisApp::StopSampling() {
    if (CDocumentFrame* wave = GetDocument(DocumentKindId::Waveform, false))
        wave->StopSampling();
}

bool CTarvisApp::AskStopSampling() {
    if (!IsSampling())
        return true;
    if (Messages().Show(LoadString(kIdsSamplingWillStop), MessageKind::Plain, MessageButtons::YesNo,
                        MessageAnswer::Yes) != MessageAnswer::Yes)
        return false;
    StopSampling();
    return true;
}

// --- options -------------------------------------------------------------------------------

void CTarvisApp::MarkProjectModified() {
    auto& project = View().GetProject();
    // Without a project there is nothing to mark; the changed option still holds in the
    // application.
    if (!project)
        return;
    project->SetModified();
    View().RefreshProjectLabel();
}

void CTarvisApp::SetForcedOutput(bool on) {
    // Setting the value it already has must not mark the project as modified.
    if (m_forcedOutput == on)
        return;
    m_forcedOutput = on;
    MarkProjectModified();
}

void CTarvisApp::ToggleAtomDeviceOption() {
    m_atomDeviceOption = !m_atomDeviceOption;
    MarkProjectModified();
}

void CTarvisApp::SetAtomModeInUse(bool on) {
    if (m_atomModeInUse == on)
        return;
    m_atomModeInUse = on;
    MarkProjectModified();
}

// The two warning switches are read from the user's settings, not from members, so a project file
// records the setting in force when it is written.
ProjectOptions CTarvisApp::GetOptions() const {
    ProjectOptions options;
    options.extestWarningSuppressed = IsExtestWarningSuppressed();
    options.forcedOutput = m_forcedOutput;
    options.atomDevice = m_atomDeviceOption;
    options.atomModeInUse = m_atomModeInUse;
    options.outputWarningSuppressed = IsOutputWarningSuppressed();
    return options;
}

void CTarvisApp::SetOptions(const ProjectOptions& options) {
    // A project file may switch on what drives the board or switch off a safety warning;
    // the user confirms each such change before it takes effect.
    auto confirm = [](int id) {
        return Messages().Show(LoadString(id), MessageKind::Warning, MessageButtons::YesNo,
                               MessageAnswer::No) == MessageAnswer::Yes;
    };
    // The question comes only for a change from off to on. Answering anything but Yes leaves the
    // option off, although the file asks for it. The members are assigned directly, because
    // SetForcedOutput would mark the project as modified.
    if (options.forcedOutput && !m_forcedOutput)
        m_forcedOutput = confirm(kIdsFileSwitchesForcedOutput);
    else
        m_forcedOutput = options.forcedOutput;
    m_atomDeviceOption = options.atomDevice;
    m_atomModeInUse = options.atomModeInUse;
    // Turning a warning back on needs no question; turning it off needs a Yes. An accepted change
    // goes into the user's settings, so it outlasts this project.
    if (options.extestWarningSuppressed != IsExtestWarningSuppressed()) {
        if (!options.extestWarningSuppressed || confirm(kIdsFileSwitchesExtestWarningOff))
            SetExtestWarningSuppressed(options.extestWarningSuppressed);
    }
    if (options.outputWarningSuppressed != IsOutputWarningSuppressed()) {
        if (!options.outputWarningSuppressed || confirm(kIdsFileSwitchesOutputWarningOff))
            SetOutputWarningSuppressed(options.outputWarningSuppressed);
    }
}

void CTarvisApp::RebuildScriptGroups() {
    if (CScriptingPart* scripting = ScriptingPart())
        scripting->RebuildScriptGroups();
}

// --- settings ------------------------------------------------------------------------------

void CTarvisApp::SaveUserSettings() {
    // Only the editor path is written here. Recent files and warning switches are stored at the
    // moment they change.
    auto settings = AppSettings::Open();
    settings->setValue(AppSettings::kScriptEditorKey, ToQ(m_editorPath));
    AppSettings::Sync(*settings);
}

void CTarvisApp::LoadUserSettings() {
    auto settings = AppSettings::Open();
    const QVariant editor = settings->value(AppSettings::kScriptEditorKey);
    // A missing key leaves m_editorPath as it was.
    if (editor.isValid())
        m_editorPath = FromQ(editor.toString());
}

bool CTarvisApp::IsExtestWarningSuppressed() {
    return AppSettings::IsSuppressed(AppSettings::kExtestWarning);
}

bool CTarvisApp::IsOutputWarningSuppressed() {
    return AppSettings::IsSuppressed(AppSettings::kOutputWarning);
}

void CTarvisApp::SetExtestWarningSuppressed(const bool& suppressed) {
    AppSettings::SetSuppressed(AppSettings::kExtestWarning, suppressed);
}

void CTarvisApp::SetOutputWarningSuppressed(const bool& suppressed) {
    AppSettings::SetSuppressed(AppSettings::kOutputWarning, suppressed);
}

QStringList CTarvisApp::RecentFiles() const {
    auto settings = AppSettings::Open();
    QStringList files;
    for (int k = 1; k <= kRecentFiles; ++k) {
        const QString path = settings->value(QString(kRecentGroup).arg(k)).toString();
        // Empty slots are skipped, so an index in the result need not match the number in the key.
        if (!path.isEmpty())
            files.push_back(path);
    }
    return files;
}

namespace {

void WriteRecentFiles(const QStringList& files) {
    auto settings = AppSettings::Open();
    // All four slots are visited: with three files, File1 to File3 are written and File4 is
    // removed, so no old entry survives a shorter list.
    for (int k = 1; k <= kRecentFiles; ++k) {
        const QString key = QString(kRecentGroup).arg(k);
        if (k <= files.size())
            settings->setValue(key, files[k - 1]);
        else
            settings->remove(key);
    }
    AppSettings::Sync(*settings);
}

}  // namespace

void CTarvisApp::AddRecentFile(const std::string& path) {
    const QString full = QFileInfo(ToQ(path)).absoluteFilePath();
    QStringList files = RecentFiles();
    // Removing the path first moves a known file to the front instead of listing it twice: A B C D
    // plus C gives C A B D, and plus a new E gives E A B C. The absolute path makes relative
    // spellings of one file match.
    files.removeAll(full);
    files.push_front(full);
    while (files.size() > kRecentFiles) files.pop_back();
    WriteRecentFiles(files);
    if (m_frame)
        m_frame->RefreshRecentFiles();
}

void CTarvisApp::RemoveRecentFile(int entry) {
    QStringList files = RecentFiles();
    // The entry is a zero-based index into RecentFiles(), not a key number; one out of range
    // changes nothing.
    if (entry < 0 || entry >= files.size())
        return;
    files.removeAt(entry);
    WriteRecentFiles(files);
    if (m_frame)
        m_frame->RefreshRecentFiles();
}

// --- drag lists ----------------------------------------------------------------------------

void CTarvisApp::GetPortsOfGroup(const CSignal& group, std::vector<CPort*>& out) {
    // Ports are appended to out, which is not cleared. Without a project, or for a signal that is
    // not a group, it stays unchanged.
    auto& project = View().GetProject();
    if (!project)
        return;
    const auto* members = dynamic_cast<const CGroup*>(&group);
    if (!members)
        return;
    const auto all = project->GetAllPortsList();
    // A pin whose index finds no port is skipped, so fewer ports than pins may come back. The
    // pointers put in out do not own their ports.
    for (const CPin& pin : members->GetPins())
        if (const auto port = all->GetPortByIndex(pin.GetPortIndex()))
            out.push_back(port.get());
}
