/*
 * Connects the pin status list window to the running program by forwarding its requests to the
 * application, its view, the project or the probe link. Requests that need the project fetch it
 * anew through Project(), and without one they do nothing or return an empty result. The port
 * picker is a free function, so that PickPorts and the program's other windows run the same
 * dialog.
 */
#include "pin_status/gui/app_port_list_host.h"

#include <QApplication>

#include "app/file_prompt.h"
#include "app/main_frame.h"
#include "app/port_picker.h"
#include "app/project_view.h"
#include "app/qt_text.h"
#include "app/tarvis_app.h"
#include "pin_status/gui/port_list_dialog.h"
#include "pin_status/port_list.h"
#include "project/project.h"

namespace {

constexpr int kIdsCsvFilter = 15;

}  // namespace

CProject* CAppPortListHost::Project() {
    // The view is asked only once a main frame exists. The raw pointer does not own the project,
    // so use it within the call and do not store it.
    return m_app.GetMainFrame() ? m_app.View().GetProject().get() : nullptr;
}

IJTAGManager& CAppPortListHost::JtagManager() {
    return m_app.JTAG();
}

void CAppPortListHost::MarkProjectModified() {
    m_app.MarkProjectModified();
}

void CAppPortListHost::AddDeviceListeners(CDeviceDeleteEventListener* deleted,
                                          CChangeChainEventListener* chain) {
    if (CProject* project = Project()) {
        project->AddDeleteListenerToDevices(deleted);
        project->AddChainListenerToDevices(chain);
    }
}

void CAppPortListHost::RemoveDeviceListeners(CDeviceDeleteEventListener* deleted,
                                             CChangeChainEventListener* chain) {
    // This reaches the devices of the project that is current now, so call it while the project
    // that was given the listeners is still open.
    if (CProject* project = Project()) {
        project->RemoveDeleteListenerFromDevices(deleted);
        project->RemoveChainListenerFromDevices(chain);
    }
}

void CAppPortListHost::ClearShownPortList() {
    if (m_app.GetMainFrame())
        m_app.View().SetCurrentPinStatusList(nullptr);
}

std::shared_ptr<CPortList> CAppPortListHost::GetAllPortsList() {
    return Project() ? m_app.View().GetAllPortsList() : nullptr;
}

SignalPtrList CAppPortListHost::GetProjectSignals() {
    CProject* project = Project();
    return project ? project->GetSignals() : SignalPtrList{};
}

PortPtrList CAppPortListHost::GetPortsOfGroup(const CGroup& group) {
    PortPtrList ports;
    // Members are resolved by port index in group order. An index without a port in the project is
    // skipped, so the result can be shorter than the group.
    if (CProject* project = Project())
        for (const CPin& member : group.GetPins())
            if (auto port = project->GetPortAt(member.GetPortIndex()))
                ports.push_back(std::move(port));
    return ports;
}

namespace {

std::optional<PortPickResult> RunPortPicker(const PortPickRequest& request) {
    CPortListDialog dialog(request.title, request.linkControlCells, QApplication::activeWindow());
    dialog.SetPortSource(request.source);
    dialog.SetGroups(request.groups);
    // Cancelling gives no result at all, which differs from accepting with nothing checked.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The selected list exists only if exec had a source to build the tree from, so request.source
    // must be set.
    return PortPickResult{dialog.GetSelectedPorts()->GetPorts(), dialog.GetSelectedGroups()};
}

// The other windows (the waveform display) pick ports through the program.
const bool kPortPickerGiven = [] {
    // The constant's initialiser makes this call during static initialisation; its value carries
    // no information.
    SetPortPicker(RunPortPicker);
    return true;
}();

}  // namespace

std::optional<PortPickResult> CAppPortListHost::PickPorts(const PortPickRequest& request) {
    return RunPortPicker(request);
}

bool CAppPortListHost::IsProbeConnected() {
    return m_app.ProbeLink().IsConnected();
}

bool CAppPortListHost::IsSampling() {
    return m_app.IsSampling();
}

PortPtrList CAppPortListHost::GetDragPorts() {
    return m_app.GetDragPorts();
}

SignalPtrList CAppPortListHost::GetDragGroups() {
    return m_app.GetDragGroups();
}

void CAppPortListHost::CollectPortsSharingControlCell(const std::shared_ptr<CPort>& port,
                                                      PortPtrList& out) {
    if (CProject* project = Project())
        project->CollectPortsSharingControlCell(port, out);
}

std::optional<std::string> CAppPortListHost::PromptCsvPath(QWidget* parent,
                                                           const std::string& proposed) {
    FilePrompt prompt;
    prompt.open = false;
    prompt.filter = Text(kIdsCsvFilter);
    prompt.defaultSuffix = "csv";
    prompt.path = proposed;
    return PromptFile(parent, prompt);
}
