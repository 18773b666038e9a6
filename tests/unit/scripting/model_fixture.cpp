/*
 * Builds the hand-made project that the routine tests work on. The constructor adds two devices,
 * fills them from short port tables and then rebuilds the project's overall port list; Port looks
 * a port up again by chain index and name.
 */
#include "unit/scripting/model_fixture.h"

#include <stdexcept>

namespace {

// A control cell of -1 marks a port that has none.
struct PortSpec {
    const char* port;
    const char* pin;
    int type;
    int controlCell;
};

void AddPorts(const std::shared_ptr<CDevice>& device, std::initializer_list<PortSpec> specs) {
    for (const PortSpec& spec : specs) {
        auto port = std::make_shared<CPort>();
        port->SetPortName(spec.port);
        port->SetOriginalName(spec.port);
        port->SetPinName(spec.pin);
        port->SetType(spec.type);
        port->SetControlCell(spec.controlCell);
        port->SetDevice(device);
        device->AddPort(port);
    }
}

}  // namespace

ModelProject::ModelProject() : project(std::make_shared<CProject>()) {
    auto u1 = project->AddDevice();
    project->SetDeviceReferenceName(u1, "U1");
    AddPorts(u1, {{"IN", "P1", kPortIn, -1},
                  {"OUT", "P2", kPortOut, -1},
                  {"OUT3", "P3", kPortOut3, 1},
                  {"BIO", "P4", kPortInOut, 2},
                  {"BIO3", "P5", kPortInOut3, 3},
                  {"Y0", "P6", kPortOut3, 9},
                  {"Y1", "P7", kPortOut3, 9},
                  {"Y2", "P8", kPortOut3, 9}});
    auto dev1 = project->AddDevice();
    AddPorts(dev1, {{"Q", "1", kPortOut, -1}});
    project->RebuildAllPortsList();
    // Comes last, so a test can tell its own changes from those made while building.
    project->ClearModified();
}

// The name has to match exactly, including case. An unknown name or a device index out of range
// throws std::out_of_range, so the result is never null.
std::shared_ptr<CPort> ModelProject::Port(int device, const std::string& name) const {
    for (const auto& port : project->GetBoard().GetDevices().at(device)->GetPorts()) {
        if (port->GetPortName() == name)
            return port;
    }
    throw std::out_of_range(name);
}
