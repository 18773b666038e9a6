// The device operations of the project view: add, edit, delete and move devices behind the
// consistency gate, the signal drag, detected devices, Device Properties, disconnect.
#include <QApplication>

#include "app/app_strings.h"
#include "app/bsdl_dialogs.h"
#include "app/device_dialogs.h"
#include "app/main_frame.h"
#include "app/project_tree.h"
#include "app/project_view.h"
#include "app/qt_text.h"
#include "app/tarvis_app.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "engine/jtag/jtag_manager.h"
#include "pin_status/port_list.h"
#include "project/project.h"

namespace {

constexpr int kIdsEditDeviceCaption = 4;
constexpr int kIdsConsistencyPassedContinue = 2145;

}  // namespace

// Without a project, or with a chain that has not passed, this returns true and asks nothing, so
// callers can use it as a plain gate. It only asks: the passed state stays set until
// ResetConsistencyState runs after the edit.
bool CProjectView::ConfirmConsistencyReset() {
    if (!m_project || !m_project->IsConsistencyPassed())
        return true;
    return Messages().Show(LoadString(kIdsConsistencyPassedContinue), MessageKind::Question,
                           MessageButtons::OkCancel, MessageAnswer::Ok) == MessageAnswer::Ok;
}

// Acts only on the step from passed to not passed. A second call finds the state already cleared
// and does not close the single documents again, so overlapping calls do no harm.
void CProjectView::ResetConsistencyState() {
    if (!m_project || !m_project->IsConsistencyPassed())
        return;
    m_project->SetConsistencyPassed(false);
    m_app.CloseSingleDocuments();
}

// The question comes first, and a refusal ends the expression there, so the user is not asked to
// save for a change that will not happen. Callers must stop without touching the chain when this
// returns false.
bool CProjectView::StartChainChange() {
    return ConfirmConsistencyReset() && m_app.SaveAllModified();
}

// Uses m_project without a test, so call it only where a project is known to be open, and after
// the board or a device's ports have changed. The port list and signals are rebuilt from the new
// state before the consistency state is dropped.
void CProjectView::DevicesChanged() {
    m_project->RebuildAllPortsList();
    m_project->RefreshSignals();
    m_app.RebuildScriptGroups();
    ResetConsistencyState();
}

// The pointer is only compared with the addresses held by the children of the board node, never
// followed. Without a board node or a match the selection stays as it was, though the tree has
// already taken the focus.
void CProjectView::SelectDeviceNode(const CDevice* device) {
    m_tree->setFocus();
    const CTreeNode* board = m_model->Find(TreeNodeKind::Board);
    if (!board)
        return;
    for (const auto& child : board->children)
        if (child->address == device) {
            SelectNode(child.get());
            return;
        }
}

void CProjectView::AddDevice() {
    if (!m_project || !StartChainChange())
        return;
    const auto device = m_project->AddDevice();
    ResetConsistencyState();
    // The selection below searches the nodes of the model, so the tree must be refreshed before it
    // can find the new device.
    RefreshTree();
    SelectDeviceNode(device.get());
}

void CProjectView::EditDevice() {
    if (!m_project || !StartChainChange())
        return;
    // The shared pointer keeps the device alive through the dialog and the tree refresh below,
    // whatever happens to its node.
    const auto device = SelectedDevice();
    if (!device)
        return;
    CBSDLDialog dialog(m_app.BSDL(), Text(kIdsEditDeviceCaption), this);
    if (dialog.exec() != QDialog::Accepted) {
        SelectDeviceNode(device.get());
        return;
    }
    // The record goes in with only the compiled file name set. SetDeviceBSDL gives the ports, and
    // nothing is written to the device before it succeeds, so a failure leaves the device with its
    // old ports and data.
    CIDevice record;
    record.m_bsdlFileName = dialog.GetSelectedFileInfo().m_compiledFileName;
    PortPtrList ports;
    if (!m_app.JTAG().SetDeviceBSDL(ports, record)) {
        ShowError(LoadString(kIdsFailedToAcquirePort));
        return;
    }
    // Each port must know its device before use: the renaming code gets from a port to its device
    // through LockDevice.
    for (const auto& port : ports) port->SetDevice(device);
    device->SetPorts(ports);
    SetFromIDevice(*device, record);
    DevicesChanged();
    RefreshTree();
    SelectDeviceNode(device.get());
}

bool CProjectView::IsDeviceSelected() const {
    return SelectedDevice() != nullptr;
}

void CProjectView::DeleteDevice() {
    if (!m_project || !StartChainChange())
        return;
    if (const auto device = SelectedDevice()) {
        m_project->RemoveDevice(device);
        DevicesChanged();
    }
    RefreshTree();
}

// Moves the selected device one way, down when the flag is true. The refresh rebuilds what the
// tree shows, so the device is selected again afterwards by its address, and the user can go on
// moving the same device.
void CProjectView::MoveDevice(bool down) {
    if (!m_project || !StartChainChange())
        return;
    const auto device = SelectedDevice();
    if (device) {
        m_project->MoveDevice(device, down);
        DevicesChanged();
    }
    RefreshTree();
    if (device)
        SelectDeviceNode(device.get());
}

void CProjectView::MoveDeviceUp() {
    MoveDevice(false);
}

void CProjectView::MoveDeviceDown() {
    MoveDevice(true);
}

// Also true when no device is selected, and that test comes first, so m_project is used only when
// a device node exists.
bool CProjectView::CannotMoveDeviceUp() const {
    const auto device = SelectedDevice();
    return !device || m_project->GetBoard().IsFirstDevice(device);
}

bool CProjectView::CannotMoveDeviceDown() const {
    const auto device = SelectedDevice();
    return !device || m_project->GetBoard().IsLastDevice(device);
}

// Collects three lists from the selection: groups, all ports, and ports that were picked as single
// nodes. Selecting a device with 8 ports, a group of 3 found ports and one port node gives 12
// ports, 1 group and 1 single port. A port reached in two ways is listed twice.
bool CProjectView::BeginDragSignals() {
    if (!m_project)
        return false;
    PortPtrList ports, singlePorts;
    SignalPtrList groups;
    for (const CTreeNode* node : m_tree->SelectedNodes()) {
        switch (node->kind) {
            case TreeNodeKind::Device: {
                const auto& devicePorts =
                    std::static_pointer_cast<CDevice>(node->object)->GetPorts();
                ports.insert(ports.end(), devicePorts.begin(), devicePorts.end());
                break;
            }
            case TreeNodeKind::PortGroup:
                // The node holds a plain address, so the project is searched for the signal that
                // owns it; an unknown address is skipped. Pins store port indexes, and an index
                // for which the project has no port adds nothing.
                if (const auto signal =
                        m_project->FindSignal(static_cast<const CSignal*>(node->address))) {
                    groups.push_back(signal);
                    if (const auto* group = dynamic_cast<const CGroup*>(signal.get()))
                        for (const CPin& pin : group->GetPins())
                            if (const auto port = m_project->GetPortAt(pin.GetPortIndex()))
                                ports.push_back(port);
                }
                break;
            case TreeNodeKind::Port: {
                const auto port = std::static_pointer_cast<CPort>(node->object);
                ports.push_back(port);
                singlePorts.push_back(port);
                break;
            }
            default:
                break;
        }
    }
    // Groups alone do not start a drag. Returning here leaves the application's drag lists as they
    // were, since they are set only below.
    if (ports.empty())
        return false;
    m_app.SetDragGroups(groups);
    m_app.SetDragPorts(ports);
    m_app.SetDragSinglePorts(singlePorts);
    return true;
}

void CProjectView::ClearProbeInfo() {
    if (!m_project)
        return;
    m_project->ResetProbe();
    RefreshTree();
}

void CProjectView::RunConsistencyTest() {
    if (!m_project)
        return;
    CQUORCommunicator& link = m_app.ProbeLink();
    // The name and the state of the clock are taken before InitJtagClock, because they are needed
    // later to see whether the clock changed and to put it back.
    const std::string clock = link.GetClockName();
    const ClockState before = link.Clock();
    if (const int code = link.InitJtagClock(); code != 0)
        link.ShowError(code);
    // An error from InitJtagClock is shown but does not stop the test.
    m_project->RunConsistencyTest(true);
    // The test ran at the low-speed clock: the probe goes back to the clock it ran before,
    // and the tree names the clock it runs now.
    if (link.IsConnected() && link.GetClockName() != clock) {
        link.Clock() = before;
        if (const int code = link.ApplyClock(false); code != 0)
            link.ShowError(code);
    }
    // If the link was lost during the test, it has no current clock to name, so the tree gets the
    // name read at the start.
    SetJTAGClockText(link.IsConnected() ? link.GetClockName() : clock);
    RefreshTree();
}

// Builds one device for each table entry, in table order, so entry 0 gets chain index 0. An entry
// whose ports cannot be obtained still becomes a device, only without ports. Without an open
// project the devices are kept in m_detectedDevices and nothing else changes.
void CProjectView::AddDetectedDevices(const CIDeviceTable& table, int irLength) {
    ClearDetectedDevices();
    for (std::size_t i = 0; i < table.size(); ++i) {
        auto device = std::make_shared<CDevice>("Unknown");
        device->SetChainIndex(static_cast<int>(i));
        CIDevice record = table[i];
        PortPtrList ports;
        if (m_app.JTAG().SetDeviceBSDL(ports, record)) {
            for (const auto& port : ports) port->SetDevice(device);
            device->SetPorts(ports);
        } else {
            // Starts again from the table entry, dropping whatever the failed call wrote into the
            // working copy.
            record = table[i];
        }
        SetFromIDevice(*device, record);
        m_detectedDevices.push_back(device);
    }
    if (!m_project)
        return;
    // The device nodes go before the project replaces the devices they show.
    m_model->Reset(nullptr);
    m_project->SetDetectedDevices(m_detectedDevices, irLength);
    ResetConsistencyState();
}

void CProjectView::ClearDetectedDevices() {
    m_detectedDevices.clear();
}

void CProjectView::ShowDeviceProperties() {
    const auto device = SelectedDevice();
    if (!device)
        return;
    // The dialog works on the device itself, so the old values are copied first. Comparing them
    // afterwards finds the changes, whichever way the dialog was closed.
    const int irLength = device->GetIRLength();
    const bool bypass = device->IsBypass();
    const bool ignoreIDCode = device->GetIgnoreIDCodeComparison();
    const std::string reference = device->GetUserReferenceName();
    CDevicePropertyDlg dialog(device, m_project, this);
    dialog.exec();
    CTreeNode* node = SelectedNode();
    if (device->GetIRLength() != irLength || device->IsBypass() != bypass ||
        device->GetIgnoreIDCodeComparison() != ignoreIDCode) {
        m_project->SetModified();
        m_model->SetLabel(node, ToQ(device->GetDisplayText()));
        RefreshProjectLabel();
        if (m_app.ProbeLink().IsConnected()) {
            // With a probe connected, a lone device is tested again at once. In a longer chain
            // only the passed state is cleared, directly on the project, so the single documents
            // stay open here, unlike with ResetConsistencyState.
            if (m_project->GetBoard().GetDevices().size() == 1)
                m_project->RunConsistencyTest(true);
            else
                m_project->SetConsistencyPassed(false);
        }
        if (device->IsBypass() != bypass)
            if (CDocumentFrame* list = m_app.GetPortListDoc(false))
                list->UpdateAllViews();
    }
    // Checked apart from the settings above, because a new reference name also changes signal
    // names. Those are refreshed before the open documents are updated, so that the documents show
    // the new names.
    if (device->GetUserReferenceName() != reference) {
        m_project->SetModified();
        m_project->RefreshSignalNamesOfDevice(device.get());
        m_project->PropagateReferenceName(device.get());
        m_model->SetLabel(node, ToQ(device->GetDisplayText()));
        RefreshProjectLabel();
        m_app.UpdateSingleDocuments();
    }
}

// Detected devices and the consistency state go in both cases; the flag decides only about the
// probe record. Both branches end with a refreshed tree, since ClearProbeInfo refreshes it too.
// The result is always 0.
int CProjectView::OnProbeDisconnected(const bool& keepProbeInfo) {
    ClearDetectedDevices();
    ResetConsistencyState();
    if (m_project) {
        if (keepProbeInfo)
            RefreshTree();
        else
            ClearProbeInfo();
    }
    return 0;
}
