/*
 * Adapts the application object to the interface that the pin status list window works against, so
 * the window itself needs no knowledge of CTarvisApp. The host keeps no state of its own besides
 * the application reference.
 */
#pragma once

#include "pin_status/gui/port_list_window_host.h"

class CProject;
class CTarvisApp;

// The pin status list window's host in the program: the application's engine, probe link,
// project view and drag lists, and the port picker dialog.
class CAppPortListHost : public CPortListWindowHost {
public:
    explicit CAppPortListHost(CTarvisApp& app) : m_app(app) {}

    IJTAGManager& JtagManager() override;
    void MarkProjectModified() override;
    void AddDeviceListeners(CDeviceDeleteEventListener* deleted,
                            CChangeChainEventListener* chain) override;
    void RemoveDeviceListeners(CDeviceDeleteEventListener* deleted,
                               CChangeChainEventListener* chain) override;
    void ClearShownPortList() override;
    std::shared_ptr<CPortList> GetAllPortsList() override;
    SignalPtrList GetProjectSignals() override;
    PortPtrList GetPortsOfGroup(const CGroup& group) override;
    std::optional<PortPickResult> PickPorts(const PortPickRequest& request) override;

    bool IsProbeConnected() override;
    bool IsSampling() override;
    PortPtrList GetDragPorts() override;
    SignalPtrList GetDragGroups() override;
    void CollectPortsSharingControlCell(const std::shared_ptr<CPort>& port,
                                        PortPtrList& out) override;
    std::optional<std::string> PromptCsvPath(QWidget* parent, const std::string& proposed) override;

private:
    // Null while there is no main frame or no project, so test the result at each use.
    CProject* Project();

    // Not owned: the application must outlive the host.
    CTarvisApp& m_app;
};
