/*
 * Runs the project dock: it holds the open project, shows it as a tree and turns clicks, menu
 * commands and drags on that tree into work on the project's objects. Fill copies the project into
 * nodes, so added or removed objects appear once RefreshTree has run. Item operations start from
 * the tree's current item, find the object behind it and then open, rename or delete it. The
 * pattern, list and test last shown are remembered, which keeps an item in use from being deleted.
 */
#include "app/project_view.h"

#include <QHeaderView>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/app_strings.h"
#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app/project_tree.h"
#include "app/qt_text.h"
#include "app/tarvis_app.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "project/script.h"
#include "waveform/wave_view_pattern.h"

namespace {

// The literal name of no project.
constexpr const char* kNoProjectName = "無題";
// ProbeLabel compares the serial with this exact text, so it is a marker for an unknown serial as
// well as a display string.
constexpr const char* kUnknownSerial = "Unknown";

// The first item whose name equals name without regard to case; null when none.
template <class T>
std::shared_ptr<T> FirstNamed(const std::vector<std::shared_ptr<T>>& items,
                              const std::string& name) {
    // Names that differ just in case count as equal, so with "Bus" and "BUS" both present the
    // earlier one in the list wins.
    for (const auto& item : items)
        if (EqualsNoCase(item->GetName(), name))
            return item;
    return nullptr;
}

}  // namespace

CProjectView::CProjectView(CTarvisApp& app, QWidget* parent)
    : QDockWidget(Text(kIdsProjectViewTitle), parent),
      m_app(app),
      m_model(new CProjectTreeModel(this)),
      m_tree(new CProjectTree(this)),
      m_toolbar(new QToolBar(this)) {
    setObjectName("projectView");
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar->setObjectName("projectViewToolBar");
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_tree, 1);
    setWidget(body);
    m_tree->setModel(m_model);
    // Long labels scroll sideways instead of being cut.
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);

    // The handler ignores the node it is given and renames the tree's current item, so editing has
    // to happen on the current item; EditSelectedLabel keeps to that.
    m_model->SetRenameHandler(
        [this](CTreeNode&, const QString& text) { RenameSelectedItem(FromQ(text)); });
    connect(m_tree, &QTreeView::doubleClicked, this, &CProjectView::OnDoubleClick);
    m_tree->SetDragHandler([this] { return BeginDragSignals(); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, &CProjectView::ShowContextMenu);
}

CProjectView::~CProjectView() = default;

// --- project -------------------------------------------------------------------------------

void CProjectView::NewProject() {
    // Letting go of the old project first means that, if this was the last reference, it is
    // destroyed before the new one is built. The tree keeps its old nodes until RefreshTree is
    // called.
    m_project.reset();
    m_project = std::make_shared<CProject>();
    m_project->SetServices(&m_app.ProjectEngine(), &m_app);
}

std::string CProjectView::GetProjectName() const {
    return m_project ? m_project->GetName() : kNoProjectName;
}

void CProjectView::SetProjectName(const std::string& name) {
    if (m_project)
        m_project->SetName(name);
}

// Loads into a separate object and leaves the open project untouched, so a failed load loses
// nothing. Results other than Failed count as loaded. SetProject makes the returned project the
// current one.
std::shared_ptr<CProject> CProjectView::ReadProject(const std::string& path) {
    auto project = std::make_shared<CProject>();
    project->SetServices(&m_app.ProjectEngine(), &m_app);
    if (project->LoadFromFile(path) == ProjectLoadResult::Failed)
        return nullptr;
    return project;
}

void CProjectView::SetProject(std::shared_ptr<CProject> project) {
    m_project = std::move(project);
}

bool CProjectView::SaveProject(const std::string& path) {
    return m_project && m_project->SaveToFile(path) == ProjectSaveResult::Saved;
}

void CProjectView::CloseProject() {
    if (!m_project)
        return;
    // The project is taken off the devices' delete listeners while the devices are still there, so
    // this has to come before RemoveAllDevices.
    m_project->RemoveDeleteListenerFromDevices(m_project.get());
    m_project->RemoveAllWavePatterns();
    m_project->RemoveAllPortLists();
    m_project->RemoveAllDevices();
    m_project->ResetProbe();
    std::shared_ptr<CProject> old;
    // After the swap m_project is already empty, so code that runs during the old project's
    // destruction finds no open project here.
    old.swap(m_project);
    old.reset();
    m_expandState.clear();
    // The nodes hold shared references to patterns, lists, devices and the like; objects that
    // nothing else holds are freed here, after the project itself.
    m_model->Reset(nullptr);
}

void CProjectView::ClearProjectModified() {
    if (m_project)
        m_project->ClearModified();
}

// --- probe record --------------------------------------------------------------------------

void CProjectView::SetProbeSerialNumber(const std::string& serial) {
    if (m_project)
        m_project->SetProbeSerial(serial);
}

std::string CProjectView::GetProbeSerialNumber() const {
    return m_project ? m_project->GetProbe().GetSerial() : kUnknownSerial;
}

void CProjectView::SetJTAGClockText(const std::string& text) {
    if (m_project)
        m_project->SetProbeClockText(text);
}

// --- tree ----------------------------------------------------------------------------------

QString CProjectView::ProjectLabel() const {
    return ToQ(m_project->GetName());
}

QString CProjectView::ProbeLabel() const {
    CProbe& probe = m_project->GetProbe();
    if (probe.GetSerial() == kUnknownSerial)
        return kUnknownSerial;
    // For serial 1234 and clock text 10 MHz this gives the probe name followed by [S/N 1234]: 10
    // MHz, and one more colon and text while the link is down.
    std::string label =
        LoadString(kIdsProbeName) + " [S/N " + probe.GetSerial() + "]: " + probe.GetClockText();
    if (!m_app.ProbeLink().IsConnected())
        label += ": " + LoadString(kIdsNotConnected);
    return ToQ(label);
}

// Builds a whole new tree from m_project, which must not be null, and hands it to the model. The
// view knows the nodes only after the reset, so expansion is applied at the end.
void CProjectView::Fill() {
    auto root = std::make_unique<CTreeNode>();
    root->kind = TreeNodeKind::Project;
    root->label = ProjectLabel();
    // The project and probe nodes carry a plain address and no shared reference, so the tree does
    // not keep the project alive.
    root->address = m_project.get();
    CProject& project = *m_project;
    root->Add(TreeNodeKind::Probe, ProbeLabel(), nullptr, &project.GetProbe());
    // The folder pointers stay usable after root is moved into the model, because the move hands
    // over ownership and leaves the nodes where they are.
    CTreeNode* waves = root->Add(TreeNodeKind::WaveformFolder, Text(kIdsWaveformFolder), {}, {});
    CTreeNode* lists =
        root->Add(TreeNodeKind::PinStatusListFolder, Text(kIdsPinStatusListFolder), {}, {});
    CTreeNode* tests =
        root->Add(TreeNodeKind::ConnectionTestFolder, Text(kIdsConnectionTestFolder), {}, {});
    CTreeNode* scripts = root->Add(TreeNodeKind::ScriptFolder, Text(kIdsScriptFolder), {}, {});
    CTreeNode* groups = root->Add(TreeNodeKind::PortGroupFolder, Text(kIdsPortGroupFolder), {}, {});
    CTreeNode* board =
        root->Add(TreeNodeKind::Board,
                  ToQ(FormatString(kIdsBoardLabel, project.GetBoard().GetIRLength())), {}, {});

    // Each of these kinds goes with one object type. Later code casts the untyped object or
    // address back by kind alone, so a kind and its type must change together.
    for (const auto& pattern : project.GetWavePatterns())
        waves->Add(TreeNodeKind::WavePattern, ToQ(pattern->GetName()), pattern, pattern.get());
    for (const auto& list : project.GetPortLists())
        lists->Add(TreeNodeKind::PinStatusList, ToQ(list->GetName()), list, list.get());
    for (const auto& test : project.GetConnectionTests())
        tests->Add(TreeNodeKind::ConnectionTest, ToQ(test->GetName()), test, test.get());
    for (const auto& script : project.GetScripts())
        scripts->Add(TreeNodeKind::Script, ToQ(script->GetFileName()), script, script.get());
    for (const auto& signal : project.GetSignals())
        groups->Add(TreeNodeKind::PortGroup, ToQ(signal->GetName()), signal, signal.get());
    std::vector<std::pair<CTreeNode*, int>> devices;
    for (const auto& device : project.GetBoard().GetDevices()) {
        CTreeNode* node =
            board->Add(TreeNodeKind::Device, ToQ(device->GetDisplayText()), device, device.get());
        for (const auto& port : device->GetPorts())
            node->Add(TreeNodeKind::Port, ToQ(port->GetDescription()), port, port.get());
        // The chain index is kept beside the new node so that the saved expansion can be matched
        // to it after the reset.
        devices.emplace_back(node, device->GetChainIndex());
    }

    m_model->Reset(std::move(root));
    CTreeNode* top = m_model->Root();
    m_tree->expand(m_model->IndexOf(top));
    // Filled folders open on each rebuild even if the user had closed them; just the device nodes
    // get their former state back.
    for (CTreeNode* folder : {waves, lists, tests, scripts, groups})
        if (!folder->children.empty())
            m_tree->expand(m_model->IndexOf(folder));
    if (!m_expandState.empty()) {
        for (const auto& [node, chainIndex] : devices) {
            const auto it = m_expandState.find(chainIndex);
            if (it != m_expandState.end() && it->second)
                m_tree->expand(m_model->IndexOf(node));
        }
    }
    if (!board->children.empty())
        m_tree->expand(m_model->IndexOf(board));
}

// Rebuilds the tree and keeps which devices were expanded. Node pointers and indexes taken before
// the call are dead afterwards and no item is current, so callers must read what they need from
// SelectedNode first.
void CProjectView::RefreshTree() {
    m_expandState.clear();
    if (!m_project) {
        m_model->Reset(nullptr);
        return;
    }
    // Chain indexes are read now, after the model changed: a moved device keeps its own
    // expansion. The old nodes hold their devices, so none is reached after its release.
    if (CTreeNode* board = m_model->Find(TreeNodeKind::Board)) {
        for (const auto& child : board->children) {
            const auto device = std::static_pointer_cast<CDevice>(child->object);
            // If an expanded device moved from chain index 0 to 1, its old node still sits first
            // but its device reports 1, so true is saved under 1 and Fill expands the right new
            // node.
            m_expandState[device->GetChainIndex()] =
                m_tree->isExpanded(m_model->IndexOf(child.get()));
        }
    }
    Fill();
    // Fill writes the bare project name, so the mark of a modified project has to be added again
    // after it.
    UpdateProjectNodeLabel();
    m_tree->scrollToTop();
    m_tree->setCurrentIndex({});
    m_tree->clearSelection();
}

void CProjectView::RefreshProjectLabel() {
    if (m_project)
        UpdateProjectNodeLabel();
}

// Turns the label demo into demo * for a modified project. For an unmodified one the label stays
// as it is; the next Fill takes the mark off. The text is built from the project's name and not
// from the old label, so marks do not pile up.
void CProjectView::UpdateProjectNodeLabel() {
    if (m_project && m_project->IsModified() && m_model->Root())
        m_model->SetLabel(m_model->Root(), ToQ(m_project->GetName() + " *"));
}

// The current item counts here, not the selection: with several devices selected, this returns the
// one that is current.
CTreeNode* CProjectView::SelectedNode() const {
    return m_model->NodeAt(m_tree->currentIndex());
}

void CProjectView::SelectNode(const CTreeNode* node) {
    m_tree->setCurrentIndex(m_model->IndexOf(node));
}

std::shared_ptr<CDevice> CProjectView::SelectedDevice() const {
    const CTreeNode* node = SelectedNode();
    if (!node || node->kind != TreeNodeKind::Device || !m_project)
        return nullptr;
    // The project is asked by address instead of using the node's own reference, since a node can
    // still hold a device that the project has dropped since the last rebuild.
    return m_project->FindDevice(static_cast<const CDevice*>(node->address));
}

// Renames the object in the project for the three editable kinds and ignores the others. It does
// not set the node's label: for in-place editing, setData has done so before the handler gets
// here.
void CProjectView::RenameSelectedItem(const std::string& name) {
    CTreeNode* node = SelectedNode();
    if (!m_project || !node)
        return;
    switch (node->kind) {
        case TreeNodeKind::PinStatusList:
            m_project->RenamePortList(static_cast<CPortList*>(node->object.get()), name);
            break;
        case TreeNodeKind::WavePattern:
            m_project->RenameWavePattern(static_cast<CWaveViewPattern*>(node->object.get()), name);
            break;
        case TreeNodeKind::ConnectionTest:
            m_project->RenameConnectionTest(static_cast<CConnectionTest*>(node->object.get()),
                                            name);
            break;
        default:
            break;
    }
    UpdateProjectNodeLabel();
}

void CProjectView::EditSelectedLabel() {
    const QModelIndex current = m_tree->currentIndex();
    if (current.isValid())
        m_tree->edit(current);
}

// Opens the window of a pattern, list or test if the project's consistency check has passed;
// otherwise, and for other kinds, it folds or unfolds the node. The Open methods work on the
// current item, which the click has already set.
void CProjectView::OnDoubleClick(const QModelIndex& index) {
    const CTreeNode* node = m_model->NodeAt(index);
    const bool passed = m_project && m_project->IsConsistencyPassed();
    if (node && passed) {
        try {
            switch (node->kind) {
                case TreeNodeKind::PinStatusList:
                    OpenPinStatusListWindow();
                    // Opening can rebuild the tree and invalidate index, so these cases must
                    // return before setExpanded would use it.
                    return;
                case TreeNodeKind::WavePattern:
                    OpenWaveformWindow();
                    return;
                case TreeNodeKind::ConnectionTest:
                    OpenConnectionTestWindow();
                    return;
                default:
                    break;
            }
        } catch (const std::exception& e) {
            ShowError(e.what());
            return;
        }
    }
    m_tree->setExpanded(index, !m_tree->isExpanded(index));
}

// --- context menu --------------------------------------------------------------------------

std::vector<int> CProjectView::ContextCommands(const CTreeNode* node) {
    if (!node)
        return {};
    // Ids are listed in the order in which the menu shows them; an empty list means that no menu
    // appears.
    switch (node->kind) {
        case TreeNodeKind::Project:
            return {};
        case TreeNodeKind::Probe:
            return {kCmdConnect, kCmdDisconnect, kCmdSetJTAGClock};
        case TreeNodeKind::WaveformFolder:
            return {kCmdOpenWaveformWindow};
        case TreeNodeKind::PinStatusListFolder:
            return {kCmdOpenPinStatusList};
        case TreeNodeKind::ConnectionTestFolder:
            return {kCmdOpenConnectionTest, kCmdOpenNetList};
        case TreeNodeKind::ScriptFolder:
            return {kCmdAddScriptFile};
        case TreeNodeKind::PortGroupFolder:
            return {kCmdAddPortGroup};
        case TreeNodeKind::Board:
            return {kCmdAddDevice, kCmdConsistencyTest};
        case TreeNodeKind::WavePattern:
            return {kCmdOpenWaveformWindow, kCmdChangeName, kCmdDelete};
        case TreeNodeKind::PinStatusList:
            return {kCmdOpenPinStatusList, kCmdChangeName, kCmdDelete};
        case TreeNodeKind::ConnectionTest:
            return {kCmdOpenConnectionTest, kCmdChangeName, kCmdDelete};
        case TreeNodeKind::Script:
            return {kCmdExecuteScript, kCmdDelete, kCmdStartEditor};
        case TreeNodeKind::PortGroup:
            return {kCmdEditGroup, kCmdDelete};
        case TreeNodeKind::Device: {
            const auto device = std::static_pointer_cast<CDevice>(node->object);
            std::vector<int> ids{
                kCmdEditDevice,      kCmdDeleteDevice,           kCmdMoveDeviceUp,
                kCmdMoveDeviceDown,  kCmdSetDeviceReferenceName, kCmdResetDeviceReferenceName,
                kCmdDeviceProperties};
            // The port name commands are added just for a device with ports, which makes ten ids
            // instead of seven.
            if (!device->GetPorts().empty()) {
                const bool renamed = device->HasRenamedPorts();
                // These switches have to be set before the entries are created, because
                // BuildContextMenu copies each command's enabled state into its entry.
                m_app.SetSavePortNamesEnabled(renamed);
                m_app.SetResetPortNameEnabled(renamed);
                ids.insert(ids.end(),
                           {kCmdChangePortName, kCmdSaveChangedPortNames, kCmdResetPortName});
            }
            return ids;
        }
        case TreeNodeKind::Port:
            m_app.SetResetPortNameEnabled(
                std::static_pointer_cast<CPort>(node->object)->IsRenamed());
            return {kCmdChangePortName, kCmdResetPortName};
    }
    return {};
}

// Returns null when the current node has no commands. The menu belongs to parent and lives as long
// as it does unless the caller arranges for an earlier deletion.
QMenu* CProjectView::BuildContextMenu(QWidget* parent) {
    const std::vector<int> ids = ContextCommands(SelectedNode());
    if (ids.empty())
        return nullptr;
    CCommandRegistry& commands = m_app.Commands();
    auto* menu = new QMenu(parent);
    menu->setObjectName("projectContextMenu");
    for (int id : ids) {
        QAction* command = commands.Action(id);
        if (!command)
            continue;
        // The context menu has texts of its own; its entries run the registry's command.
        QAction* entry = menu->addAction(Text(kIdsContextEntryBase + id));
        entry->setData(id);
        entry->setObjectName(QStringLiteral("context%1").arg(id));
        entry->setEnabled(commands.State(id).enabled);
        // The id is captured by value because the loop variable is gone when the entry fires; the
        // registry is captured by reference and must outlive the menu.
        connect(entry, &QAction::triggered, this, [&commands, id] { commands.Execute(id); });
    }
    return menu;
}

void CProjectView::ShowContextMenu(const QPoint& point) {
    const QModelIndex at = m_tree->indexAt(point);
    // The item under the pointer becomes current first, since the commands are chosen for the
    // current node. A click on empty space leaves the current item alone and shows its menu.
    if (at.isValid())
        m_tree->setCurrentIndex(at);
    m_tree->setFocus();
    QMenu* menu = BuildContextMenu(this);
    if (!menu)
        return;
    // popup returns at once, so the menu cannot be deleted here. It deletes itself when closed;
    // otherwise each right click would leave one more menu under the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tree->viewport()->mapToGlobal(point));
}

// --- single windows ------------------------------------------------------------------------

void CProjectView::OpenWaveformWindow() {
    // Getting the document frame first avoids adding a pattern to the project that no window would
    // show.
    if (!m_app.GetWaveDoc(true))
        return;
    const CTreeNode* node = SelectedNode();
    std::shared_ptr<CWaveViewPattern> pattern;
    bool refresh = false;
    // A child of the waveform folder is taken as an existing pattern. With the folder itself
    // current, the parent is the project node, so a new pattern is made below.
    if (node && node->parent && node->parent->kind == TreeNodeKind::WaveformFolder)
        pattern = m_project->FindWavePattern(static_cast<const CWaveViewPattern*>(node->address));
    if (!pattern) {
        pattern = m_project->NewWavePattern();
        pattern->SetProject(m_project);
        refresh = true;
    }
    ShowWavePattern(pattern, refresh);
}

// Opens a pattern by name, whatever is current in the tree. Asking for bus opens an existing BUS
// and keeps its spelling; without a match, a new pattern gets the name as passed.
void CProjectView::OpenWaveformByName(const std::string& name) {
    if (!m_app.GetWaveDoc(true))
        return;
    std::shared_ptr<CWaveViewPattern> pattern = FirstNamed(m_project->GetWavePatterns(), name);
    bool refresh = false;
    if (!pattern) {
        pattern = m_project->NewWavePattern();
        pattern->SetName(name);
        pattern->SetProject(m_project);
        refresh = true;
    }
    ShowWavePattern(pattern, refresh);
}

void CProjectView::ShowWavePattern(const std::shared_ptr<CWaveViewPattern>& pattern, bool refresh) {
    CDocumentFrame* doc = m_app.GetWaveDoc(true);
    if (!doc)
        return;
    // A pattern that is already shown is not set again; its frame is just activated.
    if (!IsCurrentWavePattern(pattern.get())) {
        doc->SetPattern(pattern);
        SetCurrentWavePattern(pattern);
    }
    m_app.ActivateFrame(DocumentKindId::Waveform);
    if (refresh)
        RefreshTree();
}

void CProjectView::SetCurrentWavePattern(const std::shared_ptr<CWaveViewPattern>& pattern) {
    m_currentWavePattern = pattern;
}

bool CProjectView::IsCurrentWavePattern(const CWaveViewPattern* pattern) const {
    // Compares the object, not its name. The member shares ownership of the pattern, so the
    // address cannot be reused by a new pattern while it is remembered.
    return m_currentWavePattern.get() == pattern;
}

// With a list node current this opens that list; with another item or none it adds a new list. A
// node whose list the project no longer finds also leads to a new one.
void CProjectView::OpenPinStatusListWindow() {
    if (!m_app.GetPortListDoc(true))
        return;
    const CTreeNode* node = SelectedNode();
    std::shared_ptr<CPortList> list;
    bool refresh = false;
    if (node && node->parent && node->parent->kind == TreeNodeKind::PinStatusListFolder)
        list = m_project->FindPortList(static_cast<const CPortList*>(node->address));
    if (!list) {
        list = m_project->NewPortList();
        refresh = true;
    }
    ShowPinStatusList(list, refresh);
}

void CProjectView::OpenPinStatusListByName(const std::string& name) {
    if (!m_app.GetPortListDoc(true))
        return;
    std::shared_ptr<CPortList> list = FirstNamed(m_project->GetPortLists(), name);
    bool refresh = false;
    if (!list) {
        list = m_project->NewPortList();
        // The name is set before the list is shown, so the tree rebuilt by ShowPinStatusList
        // already carries it.
        list->SetName(name);
        refresh = true;
    }
    ShowPinStatusList(list, refresh);
}

void CProjectView::ShowPinStatusList(const std::shared_ptr<CPortList>& list, bool refresh) {
    CDocumentFrame* doc = m_app.GetPortListDoc(true);
    if (!doc)
        return;
    // Setting the list in the document and remembering it here belong together: DeleteSelectedItem
    // relies on the remembered list to refuse deleting the one on display.
    if (!IsCurrentPinStatusList(list.get())) {
        doc->SetPortList(list);
        SetCurrentPinStatusList(list);
    }
    m_app.ActivateFrame(DocumentKindId::PinStatusList);
    if (refresh)
        RefreshTree();
}

void CProjectView::SetCurrentPinStatusList(const std::shared_ptr<CPortList>& list) {
    m_currentPortList = list;
}

bool CProjectView::IsCurrentPinStatusList(const CPortList* list) const {
    return m_currentPortList.get() == list;
}

// Expects an open project, as the other Open methods do; OnDoubleClick checks for one before it
// gets here.
void CProjectView::OpenConnectionTestWindow() {
    if (!m_app.GetConnectionTestDoc(true))
        return;
    const CTreeNode* node = SelectedNode();
    std::shared_ptr<CConnectionTest> test;
    bool refresh = false;
    if (node && node->parent && node->parent->kind == TreeNodeKind::ConnectionTestFolder)
        test = m_project->FindConnectionTest(static_cast<const CConnectionTest*>(node->address));
    if (!test) {
        test = m_project->NewConnectionTest();
        refresh = true;
    }
    ShowConnectionTest(test, refresh);
}

void CProjectView::OpenConnectionTestByName(const std::string& name) {
    if (!m_app.GetConnectionTestDoc(true))
        return;
    std::shared_ptr<CConnectionTest> test = FirstNamed(m_project->GetConnectionTests(), name);
    bool refresh = false;
    // A test is created just when no name matches, and only then does the tree need a rebuild to
    // gain a node for it.
    if (!test) {
        test = m_project->NewConnectionTest();
        test->SetName(name);
        refresh = true;
    }
    ShowConnectionTest(test, refresh);
}

void CProjectView::ShowConnectionTest(const std::shared_ptr<CConnectionTest>& test, bool refresh) {
    CDocumentFrame* doc = m_app.GetConnectionTestDoc(true);
    if (!doc)
        return;
    if (!IsCurrentConnectionTest(test.get())) {
        doc->SetConnectionTest(test);
        SetCurrentConnectionTest(test);
    }
    m_app.ActivateFrame(DocumentKindId::ConnectionTest);
    if (refresh)
        RefreshTree();
}

void CProjectView::SetCurrentConnectionTest(const std::shared_ptr<CConnectionTest>& test) {
    m_currentConnectionTest = test;
}

bool CProjectView::IsCurrentConnectionTest(const CConnectionTest* test) const {
    return m_currentConnectionTest.get() == test;
}

// Removes the current item's object from the project. A list, pattern or test remembered as
// current is kept and a message is shown instead. Folders, devices, ports and the probe fall to
// the default case and stay.
void CProjectView::DeleteSelectedItem() {
    const CTreeNode* node = SelectedNode();
    if (m_project && node) {
        switch (node->kind) {
            case TreeNodeKind::PinStatusList:
                if (auto list =
                        m_project->FindPortList(static_cast<const CPortList*>(node->address))) {
                    if (IsCurrentPinStatusList(list.get())) {
                        ShowInformation(LoadString(kIdsListInUse));
                        // This leaves the switch and not the method, so the tree is rebuilt after
                        // a refusal too.
                        break;
                    }
                    m_project->RemovePortList(list);
                }
                break;
            case TreeNodeKind::WavePattern:
                if (auto pattern = m_project->FindWavePattern(
                        static_cast<const CWaveViewPattern*>(node->address))) {
                    if (IsCurrentWavePattern(pattern.get())) {
                        ShowInformation(LoadString(kIdsPatternInUse));
                        break;
                    }
                    m_project->RemoveWavePattern(pattern);
                }
                break;
            case TreeNodeKind::ConnectionTest:
                if (auto test = m_project->FindConnectionTest(
                        static_cast<const CConnectionTest*>(node->address))) {
                    if (IsCurrentConnectionTest(test.get())) {
                        ShowInformation(LoadString(kIdsTestInUse));
                        break;
                    }
                    m_project->RemoveConnectionTest(test);
                }
                break;
            // No script or port group is remembered as current, so these two kinds are removed
            // without an in-use test.
            case TreeNodeKind::Script:
                if (node->address)
                    m_project->RemoveScript(static_cast<const CScript*>(node->address));
                break;
            case TreeNodeKind::PortGroup:
                if (auto signal = m_project->FindSignal(static_cast<const CSignal*>(node->address)))
                    m_project->RemoveSignal(signal);
                break;
            default:
                break;
        }
    }
    // Runs even when nothing was deleted; the tree has no current item afterwards, so a repeated
    // delete does nothing until an item is picked again.
    RefreshTree();
}

std::shared_ptr<CPortList> CProjectView::GetAllPortsList() {
    // Expects an open project, unlike GetProjectName, which has an answer without one.
    return m_project->GetAllPortsList();
}
