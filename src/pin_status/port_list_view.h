#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/listeners.h"
#include "model/port.h"
#include "model/signal.h"

class CGroup;
class CPortList;

// Update hints the pin status list document sends its views, with the shown list.
enum : int {
    kPortListHintRows = 1,    // rows added, removed, moved; a group added or its notation set
    kPortListHintValues = 2,  // values changed
};

// What the pin status list document asks of its views. The document never draws; a view
// learns of changes only through OnUpdate.
class IPortListView {
public:
    virtual ~IPortListView() = default;

    virtual void OnUpdate(int hint, const CPortList* list) = 0;
    // Writes the user's entries (check marks, directions, output values) into the ports.
    virtual void ApplyEditsToPorts() = 0;
    // -1 when no row is selected.
    virtual int GetSelectedRow() const = 0;
    virtual void SelectRow(int row) = 0;
    virtual void ShowLastRow() = 0;
    // The view forgets rows before the list drops them.
    virtual void DetachAllRows() = 0;
    virtual void DetachGroupRows(const SignalPtrList& groups) = 0;
    virtual void DetachPortRows(const PortPtrList& ports) = 0;
    virtual void OnTitleChanged(const std::string& title) { (void)title; }
};

// The port picker as the document runs it: the ports of source and the given groups on
// offer; with a title containing "Delete" it chooses rows to remove.
struct PortPickRequest {
    std::string title;  // empty: the picker's own caption
    bool linkControlCells = false;
    std::shared_ptr<CPortList> source;
    SignalPtrList groups;
};
struct PortPickResult {
    PortPtrList selectedPorts;  // in add mode with the members of the checked groups
    SignalPtrList checkedGroups;
};

class IJTAGManager;

// What the document needs of the application and its project, which the program provides.
class IPortListDocHost {
public:
    virtual ~IPortListDocHost() = default;

    virtual IJTAGManager& JtagManager() = 0;
    // Marks the open project modified and refreshes its label; nothing without a project.
    virtual void MarkProjectModified() = 0;
    // Registers (or removes) the listeners with every device of the current project.
    virtual void AddDeviceListeners(CDeviceDeleteEventListener* deleted,
                                    CChangeChainEventListener* chain) = 0;
    virtual void RemoveDeviceListeners(CDeviceDeleteEventListener* deleted,
                                       CChangeChainEventListener* chain) = 0;
    // The project view shows no list any more.
    virtual void ClearShownPortList() = 0;
    // The project's "AllPorts" list; null without a project.
    virtual std::shared_ptr<CPortList> GetAllPortsList() = 0;
    // The project's pins and groups; empty without a project.
    virtual SignalPtrList GetProjectSignals() = 0;
    // A project group's member ports, most significant first, from the "AllPorts" list.
    virtual PortPtrList GetPortsOfGroup(const CGroup& group) = 0;
    // Runs the port picker; nullopt when the user cancelled.
    virtual std::optional<PortPickResult> PickPorts(const PortPickRequest& request) = 0;
};
