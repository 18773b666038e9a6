/*
 * Puts the connection test window into the application as a document frame and serves as that
 * window's host. The document kind supplies the command texts, the menu bar and new frames.
 * Commands flow from the application through the frame to the window, while the window's requests
 * for prompts, the project or the tree come back through the host methods to the application and
 * its project view. Several of these check for the main frame first, because frames can outlive it
 * when the program ends.
 */
#include "conntest/gui/ct_frame.h"

#include <algorithm>

#include "app/app_strings.h"
#include "app/command_hub.h"
#include "app/command_registry.h"
#include "app/project_view.h"
#include "app/tarvis_app.h"
#include "conntest/gui/ct_commands.h"
#include "project/project.h"

namespace {

constexpr int kIdsResultsFilter = 59;
constexpr int kIdsMenuConnectionTest = 1200500;

class CConnectionTestKind : public CDocumentKind {
public:
    DocumentKindId Id() const override { return DocumentKindId::ConnectionTest; }
    void RegisterCommands(CCommandRegistry& registry, CTarvisApp&) override {
        // The context menu's list names every command id of this window, so going through it
        // registers the toolbar's and the menu bar's commands too. Ids that are already in the
        // registry keep their entry.
        for (int id : kCtContextMenu) {
            if (id == 0 || registry.Has(id))
                continue;
            CommandSpec spec;
            spec.id = id;
            spec.text = CtMenuText(id);
            spec.statusTip = CtPrompt(id);
            registry.Register(spec);
        }
    }
    // The main menu with the net list and results saves in "File" after "Open Net List", and
    // "Connection Test" (learn, run) after "Project".
    std::vector<CMenuSpec> MenuBar() const override {
        std::vector<CMenuSpec> menus = MainMenuBar();
        for (CMenuSpec& menu : menus) {
            if (menu.titleStringId != kIdsMenuFile)
                continue;
            auto& entries = menu.commands;
            auto at = std::find(entries.begin(), entries.end(), kCmdOpenNetList);
            if (at != entries.end())
                ++at;
            // Without an Open Net List entry the iterator is still at the end, so the two saves
            // are appended to the menu.
            entries.insert(at, {kCmdCtSaveNetList, kCmdCtSaveResults});
        }
        auto project = std::find_if(menus.begin(), menus.end(), [](const CMenuSpec& m) {
            return m.titleStringId == kIdsMenuProject;
        });
        // Without a Project menu the new menu goes last; the check also keeps the end iterator
        // from being moved past the end.
        menus.insert(
            project == menus.end() ? project : project + 1,
            CMenuSpec{
                kIdsMenuConnectionTest, {kCmdCtLearnExpectedValues, kCmdCtConnectionTest}, {}});
        return menus;
    }
    CDocumentFrame* CreateFrame(CTarvisApp& app, const std::string&) override {
        return new CConnectionTestFrame(*this, app);
    }
};

}  // namespace

KELMORA_DOCUMENT_KIND(CConnectionTestKind);

std::unique_ptr<CDocumentKind> MakeConnectionTestKind() {
    return std::make_unique<CConnectionTestKind>();
}

// The window receives this frame as its host while the frame is still being built. m_app is
// declared before m_window and so is already set if the window calls the host from its
// constructor.
CConnectionTestFrame::CConnectionTestFrame(CDocumentKind& kind, CTarvisApp& app, QWidget* parent)
    : CDocumentFrame(kind, parent), m_app(app), m_window(new CConnectionTestWindow(*this, this)) {
    setWidget(m_window);
    // Copied once by hand, because the connection below does not carry a title that was set while
    // the window was being built.
    setWindowTitle(m_window->windowTitle());
    connect(m_window, &CConnectionTestWindow::TitleChanged, this, &QWidget::setWindowTitle);
    resize(900, 420);
}

CConnectionTestDoc* CConnectionTestFrame::ConnectionTestDocument() {
    return &m_window->Document();
}

// Left to Qt's child deletion, the window would go in a base class destructor, when this class's
// host methods can no longer be called. Deleting it here also takes it off the list of children,
// so it is not deleted twice.
CConnectionTestFrame::~CConnectionTestFrame() {
    // The window's document still talks to this host while it closes.
    delete m_window;
}

void CConnectionTestFrame::UpdateAllViews() {
    m_window->Document().UpdateAllRows();
    m_window->UpdateActions();
}

bool CConnectionTestFrame::HandlesCommand(int id) const {
    return m_window->HandlesCommand(id);
}

CommandState CConnectionTestFrame::CommandStateOf(int id) const {
    CommandState state;
    state.enabled = m_window->IsEnabled(id);
    return state;
}

void CConnectionTestFrame::RunCommand(int id) {
    m_window->RunCommand(id);
}

void CConnectionTestFrame::SetConnectionTest(const std::shared_ptr<CConnectionTest>& test) {
    m_window->Document().SetConnectionTest(test);
    // Comes after the document has its new test, so that the actions are not brought up to date
    // against the old one.
    m_window->UpdateActions();
}

void CConnectionTestFrame::MarkProjectModified() {
    m_app.MarkProjectModified();
}

void CConnectionTestFrame::AddDeviceListeners(CDeviceDeleteEventListener* deleted,
                                              CChangeChainEventListener* chain) {
    if (const auto project = Project()) {
        project->AddDeleteListenerToDevices(deleted);
        project->AddChainListenerToDevices(chain);
    }
}

void CConnectionTestFrame::RemoveDeviceListeners(CDeviceDeleteEventListener* deleted,
                                                 CChangeChainEventListener* chain) {
    if (const auto project = Project()) {
        project->RemoveDeleteListenerFromDevices(deleted);
        project->RemoveChainListenerFromDevices(chain);
    }
}

void CConnectionTestFrame::ClearShownConnectionTest() {
    // Only while the main window lives: it goes before its frames when the program ends.
    if (m_app.GetMainFrame())
        m_app.View().SetCurrentConnectionTest(nullptr);
}

// Null once the main window is gone, since the project is reached through its view; callers have
// to check the result.
std::shared_ptr<CProject> CConnectionTestFrame::Project() {
    return m_app.GetMainFrame() ? m_app.View().GetProject() : nullptr;
}

std::optional<std::string> CConnectionTestFrame::PromptNetList(bool open, const std::string& path) {
    std::string chosen = path;
    // The path goes in as the suggestion and is overwritten with the choice; when the prompt
    // returns false, the caller gets nullopt and not the old path.
    if (!m_app.PromptNetListFileName(open, chosen))
        return std::nullopt;
    return chosen;
}

std::optional<std::string> CConnectionTestFrame::PromptResults(const std::string& path) {
    std::string chosen = path;
    if (!m_app.PromptFileName(false, kIdsResultsFilter, "csv", chosen))
        return std::nullopt;
    return chosen;
}

void CConnectionTestFrame::ShowTest(const std::shared_ptr<CConnectionTest>& test) {
    m_app.View().ShowConnectionTest(test, false);
}

void CConnectionTestFrame::RefreshTree() {
    if (m_app.GetMainFrame())
        m_app.View().RefreshTree();
}

// Builds the text that a drop hands to the document: ports first, then groups, each followed by a
// space. Port A0 of device IC1 and group BUS give "IC1.A0 BUS ". A group counts only if the
// current project still finds it, so without a project no group is added.
std::string CConnectionTestFrame::DropText() {
    std::string text;
    for (const auto& port : m_app.GetDragSinglePorts())
        if (port)
            text += port->GetDeviceReferenceName() + '.' + port->GetPortName() + ' ';
    const auto project = Project();
    for (const auto& group : m_app.GetDragGroups())
        if (group && project && project->FindSignal(group.get()))
            text += group->GetName() + ' ';
    return text;
}
