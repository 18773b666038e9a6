#pragma once

#include <optional>
#include <string>

#include "pin_status/port_list_view.h"

class QWidget;

// What the pin status list window needs of the program besides the document's needs: the
// probe and sampling state for its commands, the project tree's drag lists, the ports on a
// control cell, and the CSV file dialog. The program implements it over the application;
// tests over a simulated chain.
class CPortListWindowHost : public IPortListDocHost {
public:
    virtual bool IsProbeConnected() = 0;
    // The waveform display samples (EXTEST is not offered then).
    virtual bool IsSampling() = 0;
    virtual PortPtrList GetDragPorts() = 0;
    virtual SignalPtrList GetDragGroups() = 0;
    // Appends the other ports of the port's device on its control cell that out lacks.
    virtual void CollectPortsSharingControlCell(const std::shared_ptr<CPort>& port,
                                                PortPtrList& out) = 0;
    // The save dialog for the CSV file, proposing the name; nothing on Cancel.
    virtual std::optional<std::string> PromptCsvPath(QWidget* parent,
                                                     const std::string& proposed) = 0;
};
