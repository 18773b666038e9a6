// Groups, port names, reference names, scripts and net lists in the project view.
#include "app/app_strings.h"
#include "app/device_dialogs.h"
#include "app/main_frame.h"
#include "app/make_group_dialog.h"
#include "app/port_alias_dialogs.h"
#include "app/project_view.h"
#include "app/qt_text.h"
#include "app/scripting_part.h"
#include "app/tarvis_app.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "model/port_alias_file.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "project/script.h"

namespace {

constexpr int kIdsPortNameUsed = 2076;

}  // namespace

// Needs an open project and a valid node. Callers refresh the signal and connection test texts
// first, because the open documents are updated here as the last step.
void CProjectView::NameChanged(CTreeNode* node, const std::string& text) {
    m_project->SetModified();
    m_model->SetLabel(node, ToQ(text));
    RefreshProjectLabel();
    m_app.UpdateSingleDocuments();
}

void CProjectView::AddPortGroup() {
    if (!m_project)
        return;
    CMakeGroupDialog dialog(this);
    dialog.SetPorts(m_project->GetAllPortsList()->GetPorts());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog's format 0 is passed on as 1, and any other format as 0. EditPortGroup uses the
    // same mapping, so change both together.
    m_project->AddGroup(FromQ(dialog.Name()), dialog.GetMemberPorts(),
                        dialog.Format() == 0 ? 1 : 0);
    RefreshTree();
}

void CProjectView::EditPortGroup() {
    CTreeNode* node = SelectedNode();
    if (!m_project || !node || node->kind != TreeNodeKind::PortGroup)
        return;
    const auto& signals_ = m_project->GetSignals();
    // The position is the index of the node's signal in the project's list, found by address: the
    // third signal gives 2. ReplaceGroup needs it to know which entry to replace, and -1 means the
    // signal is not in the list.
    int position = -1;
    for (std::size_t k = 0; k < signals_.size(); ++k)
        if (signals_[k].get() == node->address)
            position = static_cast<int>(k);
    const auto* group = dynamic_cast<const CGroup*>(static_cast<const CSignal*>(node->address));
    if (position < 0 || !group)
        return;
    CMakeGroupDialog dialog(*group, this);
    dialog.SetPorts(m_project->GetAllPortsList()->GetPorts());
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_project->ReplaceGroup(FromQ(dialog.Name()), dialog.GetMemberPorts(),
                            dialog.Format() == 0 ? 1 : 0, position);
    RefreshTree();
    RefreshProjectLabel();
}

// Works on two kinds of node: a device gets its port names from a file, a port gets one new name
// from a dialog. Cancelling either dialog leaves all names alone.
void CProjectView::ChangePortName() {
    CTreeNode* node = SelectedNode();
    if (!m_project || !node)
        return;
    if (node->kind == TreeNodeKind::Device) {
        const auto device = SelectedDevice();
        if (const auto path = RunPortAliasFileDialog(false, device->GetPortNameFile(), this))
            LoadPortAliasFile(device, *path, false, nullptr);
        return;
    }
    if (node->kind != TreeNodeKind::Port)
        return;
    const auto port = std::static_pointer_cast<CPort>(node->object);
    const auto name = RunPortAliasDialog(port->GetPortName(), this);
    if (!name)
        return;
    // The port only refers to its device, so the project is asked for the device it holds. When
    // there is none, the check for a name already in use and the wave pattern refresh are both
    // skipped.
    const auto device = m_project->FindDevice(port->LockDevice().get());
    if (device && device->IsPortNameUsed(port.get(), *name)) {
        ShowError(LoadString(kIdsPortNameUsed));
        return;
    }
    // When the port does not take the name, nothing is refreshed and the project is not marked as
    // modified.
    if (!port->Rename(*name))
        return;
    m_project->RefreshConnectionTestTexts();
    if (device)
        m_project->RefreshSignalNamesInWavePatterns(device.get());
    NameChanged(node, port->GetDescription());
}

bool CProjectView::LoadPortAliasFile(const std::shared_ptr<CDevice>& device,
                                     const std::string& path, bool quiet, std::string* errorText) {
    if (!m_project)
        return false;
    // The tree and the open documents are refreshed whether or not the file was applied; the
    // caller learns the outcome from the result alone.
    const bool applied = m_project->LoadPortAliasFile(device, path, quiet, errorText);
    RefreshTree();
    m_app.UpdateSingleDocuments();
    return applied;
}

// The two failures differ for the user: a device without renamed ports returns false silently,
// while a failed write shows the file's error. The device remembers the path only after a
// successful write, so a failed one does not replace the earlier file name.
bool CProjectView::SavePortAliasFile(const std::string& path,
                                     const std::shared_ptr<CDevice>& device) {
    CPortAliasTable table;
    if (!device->GetRenamedPorts(table))
        return false;
    CPortAliasFile file;
    if (!file.Write(path, table)) {
        ShowError(file.GetErrorMessage());
        return false;
    }
    device->SetPortNameFile(path);
    return true;
}

void CProjectView::SaveChangedPortNames() {
    const auto device = SelectedDevice();
    if (!device)
        return;
    // The dialog is given the device's current name file, and no path comes back when the user
    // cancels. SavePortAliasFile reports a write error itself, so its result is not used here.
    if (const auto path = RunPortAliasFileDialog(true, device->GetPortNameFile(), this))
        SavePortAliasFile(*path, device);
}

void CProjectView::ResetPortName() {
    CTreeNode* node = SelectedNode();
    if (!m_project || !node)
        return;
    if (node->kind == TreeNodeKind::Device) {
        const auto device = SelectedDevice();
        // False skips all the follow-up work, so the project is not marked as modified when no
        // name was restored.
        if (device->RestorePortNames()) {
            m_project->SetModified();
            m_project->RefreshSignalNamesOfDevice(device.get());
            m_project->RefreshConnectionTestTexts();
            // The labels are changed in place, without rebuilding the tree, so the node and the
            // selection stay valid. The cast relies on every child of a device node holding a
            // port.
            for (const auto& child : node->children)
                m_model->SetLabel(
                    child.get(),
                    ToQ(std::static_pointer_cast<CPort>(child->object)->GetDescription()));
            RefreshProjectLabel();
            m_app.UpdateSingleDocuments();
        }
        // Runs in both cases, so the device stops counting its name file as used even when no name
        // had to be restored.
        device->SetPortNameFileUsed(false);
        return;
    }
    if (node->kind != TreeNodeKind::Port)
        return;
    const auto port = std::static_pointer_cast<CPort>(node->object);
    if (!port->RestoreName())
        return;
    // The texts that contain the port's name are refreshed before NameChanged updates the
    // documents that show them. A port whose device is gone skips the wave patterns but still gets
    // its new label.
    m_project->RefreshConnectionTestTexts();
    if (const auto device = port->LockDevice())
        m_project->RefreshSignalNamesInWavePatterns(device.get());
    NameChanged(node, port->GetDescription());
}

void CProjectView::SetDeviceReferenceName() {
    const auto device = SelectedDevice();
    if (!device)
        return;
    // Nothing is read back from the dialog: it is given the device and the project, and only the
    // follow-up of an accepted change is done here.
    CDeviceAliasDlg dialog(device, m_project, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_project->RefreshSignalNamesOfDevice(device.get());
    m_project->PropagateReferenceName(device.get());
    NameChanged(SelectedNode(), device->GetDisplayText());
}

void CProjectView::ResetDeviceReferenceName() {
    const auto device = SelectedDevice();
    if (!device)
        return;
    // The follow-up below is the same as after SetDeviceReferenceName, and it runs even if the
    // device had no reference name, so the project is marked as modified either way.
    device->SetReferenceName("");
    m_project->RefreshSignalNamesOfDevice(device.get());
    m_project->PropagateReferenceName(device.get());
    NameChanged(SelectedNode(), device->GetDisplayText());
}

void CProjectView::AddScriptFile() {
    if (!m_project)
        return;
    std::string path;
    // The project is asked to add the script only after a file was chosen, and the tree is
    // refreshed only if the project took it.
    if (m_app.PromptScriptFileName(true, path, kIdsAddScriptTitle) && m_project->AddScript(path))
        RefreshTree();
}

void CProjectView::ExecuteSelectedScript() {
    const CTreeNode* node = SelectedNode();
    if (!m_project || !node || node->kind != TreeNodeKind::Script || !node->address)
        return;
    CScriptingPart* scripting = ScriptingPart();
    if (!scripting)
        return;
    // The node has only an address, but the scripting part takes the shared pointer, so the owning
    // entry is looked up in the project. The script must be set before RunScript, which is not
    // told what to run.
    for (const auto& script : m_project->GetScripts())
        if (script.get() == node->address) {
            scripting->SetScript(script);
            scripting->RunScript();
            return;
        }
}

// Gives an empty string unless a script node with an address is selected, so callers can test the
// result instead of the node.
std::string CProjectView::GetSelectedScriptPath() const {
    const CTreeNode* node = SelectedNode();
    if (!node || node->kind != TreeNodeKind::Script || !node->address)
        return {};
    return static_cast<const CScript*>(node->address)->GetFullPath();
}

void CProjectView::OpenNetList() {
    if (!m_project)
        return;
    std::string path;
    // A chosen net list enters the project as a connection test, which is why the tree needs a
    // refresh.
    if (m_app.PromptNetListFileName(true, path) && m_project->AddConnectionTest(path))
        RefreshTree();
}

void CProjectView::ShowConnectionTestNoRefresh(const std::shared_ptr<CConnectionTest>& test) {
    ShowConnectionTest(test, false);
}
