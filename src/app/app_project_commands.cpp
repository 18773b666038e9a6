// The project file, option, editor and help commands of the main menu.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QPageSetupDialog>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "app/app_strings.h"
#include "app/editor_command.h"
#include "app/file_prompt.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/qt_text.h"
#include "app/scripting_part.h"
#include "app/tarvis_app.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "project/project.h"

namespace {

std::string ExtensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

MessageAnswer Ask(int id, MessageButtons buttons, MessageAnswer defaultAnswer) {
    return Messages().Show(LoadString(id), MessageKind::Question, buttons, defaultAnswer);
}

}  // namespace

namespace {

// The title of a file dialog for files of the filter.
int FileDialogTitle(bool open, int filterId) {
    switch (filterId) {
        case kIdsNetListFileFilter:
            return open ? kIdsOpenNetListTitle : kIdsSaveNetListTitle;
        case kIdsScriptFileFilter:
            return open ? kIdsOpenScriptTitle : kIdsSaveScriptTitle;
        case kIdsResultsFileFilter:
            return kIdsSaveResultsTitle;
        default:
            return open ? kIdsOpenProjectTitle : kIdsSaveProjectTitle;
    }
}

}  // namespace

bool CTarvisApp::PromptFileName(bool open, int filterId, const QString& suffix, std::string& path,
                                int titleId) {
    FilePrompt prompt;
    prompt.open = open;
    prompt.title = Text(titleId != 0 ? titleId : FileDialogTitle(open, filterId));
    prompt.filter = Text(filterId);
    prompt.defaultSuffix = suffix;
    prompt.path = path;
    const auto chosen = PromptFile(m_frame.get(), prompt);
    if (!chosen)
        return false;
    path = *chosen;
    return true;
}

bool CTarvisApp::PromptProjectFileName(bool open, std::string& path) {
    return PromptFileName(open, kIdsProjectFileFilter, "kxs", path);
}

bool CTarvisApp::PromptScriptFileName(bool open, std::string& path, int titleId) {
    return PromptFileName(open, kIdsScriptFileFilter, "py", path, titleId);
}

bool CTarvisApp::PromptNetListFileName(bool open, std::string& path) {
    return PromptFileName(open, kIdsNetListFileFilter, "kxn", path);
}

bool CTarvisApp::CloseProject() {
    if (!SaveAllModified())
        return false;
    CProjectView& view = View();
    auto& project = view.GetProject();
    if (project && project->IsModified()) {
        switch (Ask(kIdsProjectChanged, MessageButtons::YesNoCancel, MessageAnswer::Yes)) {
            case MessageAnswer::Yes:
                // A save that was cancelled or failed keeps the project open.
                if (!OnSaveProject())
                    return false;
                break;
            case MessageAnswer::No:
                break;
            default:
                return false;
        }
    }
    CloseSingleDocuments();
    view.CloseProject();
    m_projectPath.clear();
    // The documents had their save question above: nothing may keep the probe connected to
    // a project that is gone.
    DisconnectProbe(true);
    Trace("project closed");
    return true;
}

bool CTarvisApp::AskCloseProject() {
    return !View().HasProject() || (AskStopSampling() && CloseProject());
}

void CTarvisApp::OnCreateNewProject() {
    CProjectView& view = View();
    if (!AskCloseProject())
        return;
    CloseSingleDocuments();
    view.NewProject();
    if (m_link.IsConnected()) {
        std::uint32_t hz = 0;
        if (const int code = m_link.GetJtagClock(&hz); code != 0) {
            m_link.ShowError(code);
            return;
        }
        view.SetJTAGClockText(Format("%d Hz", static_cast<int>(hz)));
        view.SetProbeSerialNumber(m_openParams.record.Serial());
    }
    view.RefreshTree();
    m_projectPath.clear();
    SetExtestWarningSuppressed(false);
}

namespace {

std::filesystem::file_time_type WriteTimeOf(const std::string& path) {
    std::error_code ec;
    return std::filesystem::last_write_time(path, ec);
}

}  // namespace

bool CTarvisApp::OpenProjectFile(const std::string& path) {
    bool refused = false;
    return OpenProjectFileOr(path, refused);
}

bool CTarvisApp::OpenProjectFileOr(const std::string& path, bool& refused) {
    CProjectView& view = View();
    if (EqualsNoCase(ExtensionOf(path), ".kxs")) {
        // The file is read into a new project and checked before the open project is
        // closed: a refused file (2086, or 2200 for a damaged one) leaves it open.
        const auto readAt = WriteTimeOf(path);
        std::shared_ptr<CProject> read = view.ReadProject(path);
        refused = !read;
        if (refused || !AskCloseProject())
            return false;
        // The save question may have written the very file: it is read as it was saved.
        if (WriteTimeOf(path) != readAt && !(read = view.ReadProject(path))) {
            refused = true;
            OnCreateNewProject();
            return false;
        }
        CloseSingleDocuments();
        view.SetProject(std::move(read));
        view.RefreshTree();
        m_projectPath = path;
        SetExtestWarningSuppressed(false);
        AddRecentFile(path);
    }
    if (IsProjectProbeDetected() && Ask(kIdsProjectProbeDetected, MessageButtons::YesNo,
                                        MessageAnswer::Yes) == MessageAnswer::Yes)
        OnConnect();
    return true;
}

void CTarvisApp::OnOpenProject() {
    // The open project is closed once the chosen file was read.
    std::string path;
    if (PromptProjectFileName(true, path))
        OpenProjectFile(path);
}

bool CTarvisApp::OnSaveProject() {
    if (m_projectPath.empty())
        return OnSaveProjectAs();
    CProjectView& view = View();
    // The project reports a failed write with its reason and keeps its modified mark.
    if (!view.SaveProject(m_projectPath))
        return false;
    view.ClearProjectModified();
    view.RefreshTree();
    return true;
}

bool CTarvisApp::OnSaveProjectAs() {
    CProjectView& view = View();
    std::string path = view.GetProjectName();
    if (!PromptProjectFileName(false, path))
        return false;
    const std::string chosen = path;
    if (!EqualsNoCase(ExtensionOf(path), ".kxs"))
        path += ".kxs";
    // The name is the chosen file name without folder and without its last extension.
    std::string name = chosen;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name = name.substr(0, dot);
    const std::string oldName = view.GetProjectName();
    view.SetProjectName(name);
    if (!view.SaveProject(path)) {
        // Nothing of the failed save stays: name, path and recent files as they were.
        view.SetProjectName(oldName);
        view.RefreshProjectLabel();
        return false;
    }
    m_projectPath = path;
    view.ClearProjectModified();
    view.RefreshTree();
    AddRecentFile(path);
    return true;
}

bool CTarvisApp::OpenDocumentFile(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    if (EqualsNoCase(extension, ".kxw"))
        return OpenDocumentOfKind(DocumentKindId::WaveViewer, path) != nullptr;
    if (EqualsNoCase(extension, ".kxs")) {
        OpenProjectFile(path);
        return false;
    }
    return false;
}

void CTarvisApp::OnOpenRecentFile(int entry) {
    const QStringList files = RecentFiles();
    if (entry < 0 || entry >= files.size())
        throw std::invalid_argument("recent file entry out of range");
    const std::string path = FromQ(files[entry]);
    bool refused = false;
    if (EqualsNoCase(ExtensionOf(path), ".kxs"))
        OpenProjectFileOr(path, refused);
    else
        refused = !OpenDocumentFile(path);
    if (refused) {
        // The list may have changed while the file was opened: remove the path, not the slot.
        const int now = RecentFiles().indexOf(files[entry]);
        RemoveRecentFile(now);
    }
}

void CTarvisApp::OnForcedOutputOfJTAGSignal() {
    if (m_forcedOutput) {
        SetForcedOutput(false);
        return;
    }
    if (Messages().Show(LoadString(kIdsForcedOutputWarning), MessageKind::Warning,
                        MessageButtons::OkCancel, MessageAnswer::Cancel) == MessageAnswer::Ok)
        SetForcedOutput(true);
}

void CTarvisApp::OnSpecifyEditor() {
    CScriptingPart* scripting = ScriptingPart();
    if (!scripting)
        return;
    if (const auto path = scripting->AskEditorPath(m_editorPath, m_frame.get()))
        m_editorPath = *path;
}

void CTarvisApp::OnStartEditor() {
    const std::string script = View().GetSelectedScriptPath();
    for (QStringList command : EditorCommands(ToQ(m_editorPath), qEnvironmentVariable("VISUAL"),
                                              qEnvironmentVariable("EDITOR"), ToQ(script))) {
        const QString program = command.takeFirst();
        if (QProcess::startDetached(program, command))
            return;
    }
    ShowError(LoadString(kIdsEditorFailed));
}

void CTarvisApp::OnViewHelp() {
    // The program's own documentation, installed beside the program's folder.
    const std::filesystem::path readme =
        ProgramFolder().parent_path() / "share" / "doc" / "kelmora" / "README.md";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(readme, ec)) {
        ShowError(FormatString(kIdsHelpMissing, readme.string().c_str()));
        return;
    }
    // xdg-open says by its exit status whether a program took the file; it may end only once
    // that program has (a viewer that stays in the foreground), so its end is waited for in
    // the event loop and a failure told then.
    auto* opener = new QProcess(m_frame.get());
    const std::string path = readme.string();
    const auto failed = [opener, path] {
        ShowError(FormatString(kIdsHelpFailed, path.c_str()));
        opener->deleteLater();
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [failed](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            failed();
    });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, failed](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                         else
                             opener->deleteLater();
                     });
    opener->start(QStringLiteral("xdg-open"), {ToQ(path)});
}

void CTarvisApp::OnAppAbout() {
    QDialog about(m_frame.get());
    about.setObjectName("aboutBox");
    about.setWindowTitle(Text(kIdsAboutTitle));
    auto* layout = new QVBoxLayout(&about);
    auto* version = new QLabel(ToQ(FormatString(kIdsAboutVersion, KELMORA_VERSION)), &about);
    version->setObjectName("1043");
    auto* copyright = new QLabel(Text(kIdsAboutCopyright), &about);
    copyright->setObjectName("1044");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(version);
    layout->addWidget(copyright);
    layout->addWidget(buttons);
    about.exec();
}

namespace {

struct NewChoice {
    DocumentKindId kind;
    int title;
    int command;  // the project view's command that opens the kind's window
};

// The kinds File > New offers now: registered, and their window command enabled.
std::vector<NewChoice> NewChoices(CTarvisApp& app) {
    std::vector<NewChoice> choices;
    for (const NewChoice c :
         {NewChoice{DocumentKindId::Waveform, kIdsWaveformFolder, kCmdOpenWaveformWindow},
          NewChoice{DocumentKindId::PinStatusList, kIdsPinStatusListFolder, kCmdOpenPinStatusList},
          NewChoice{DocumentKindId::ConnectionTest, kIdsConnectionTestFolder,
                    kCmdOpenConnectionTest}})
        if (CTarvisApp::FindKind(c.kind) && app.Commands().State(c.command).enabled)
            choices.push_back(c);
    return choices;
}

}  // namespace

bool CTarvisApp::CanFileNew() {
    return !NewChoices(*this).empty();
}

void CTarvisApp::OnFileNew() {
    const std::vector<NewChoice> choices = NewChoices(*this);
    if (choices.empty())
        return;
    QStringList names;
    for (const NewChoice& c : choices) names.push_back(Text(c.title));
    QInputDialog dialog(m_frame.get());
    dialog.setObjectName("fileNew");
    dialog.setWindowTitle(Text(kIdsNewTitle));
    dialog.setLabelText(Text(kIdsNewPrompt));
    dialog.setComboBoxItems(names);
    dialog.setComboBoxEditable(false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The window opens as the project view's own command opens it, inside the project.
    Commands().Execute(choices[names.indexOf(dialog.textValue())].command);
}

void CTarvisApp::OnWindowsDialog() {
    QDialog dialog(m_frame.get());
    dialog.setObjectName("windowsDialog");
    dialog.setWindowTitle(Text(kIdsMenuEntryBase + kCmdWindowsDialog).remove('&'));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    const auto windows = m_frame->MdiArea().subWindowList();
    for (QMdiSubWindow* window : windows) list->addItem(window->windowTitle());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (list->currentRow() >= 0)
            m_frame->MdiArea().setActiveSubWindow(windows[list->currentRow()]);
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.exec();
}

void CTarvisApp::OnPrintSetup() {
    QPageSetupDialog dialog(&Printer(), m_frame.get());
    dialog.exec();
}
