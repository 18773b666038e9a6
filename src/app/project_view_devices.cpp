#include "app/project_view.h"

#include "app/tarvis_app.h"
#include "project/project.h"

// Device operations; the dialogs come with the device editing.
void CProjectView::AddDevice() {}
void CProjectView::EditDevice() {}
bool CProjectView::IsDeviceSelected() const {
    return SelectedDevice() != nullptr;
}
void CProjectView::DeleteDevice() {}
void CProjectView::MoveDeviceUp() {}
bool CProjectView::CannotMoveDeviceUp() const {
    const auto device = SelectedDevice();
    return !device || m_project->GetBoard().IsFirstDevice(device);
}
void CProjectView::MoveDeviceDown() {}
bool CProjectView::CannotMoveDeviceDown() const {
    const auto device = SelectedDevice();
    return !device || m_project->GetBoard().IsLastDevice(device);
}
void CProjectView::BeginDragSignals() {}
bool CProjectView::ConfirmConsistencyReset() {
    return true;
}
void CProjectView::ClearProbeInfo() {}
void CProjectView::RunConsistencyTest() {}
void CProjectView::AddDetectedDevices(const CIDeviceTable&, int) {}
void CProjectView::ClearDetectedDevices() {}
void CProjectView::ResetConsistencyState() {}
void CProjectView::ShowDeviceProperties() {}
int CProjectView::OnProbeDisconnected(const bool&) {
    return 0;
}
void CProjectView::AddPortGroup() {}
void CProjectView::EditPortGroup() {}
void CProjectView::ChangePortName() {}
void CProjectView::SaveChangedPortNames() {}
void CProjectView::ResetPortName() {}
void CProjectView::SetDeviceReferenceName() {}
void CProjectView::ResetDeviceReferenceName() {}
void CProjectView::AddScriptFile() {}
void CProjectView::ExecuteSelectedScript() {}
std::string CProjectView::GetSelectedScriptPath() const {
    return {};
}
void CProjectView::OpenNetList() {}
