/*
 * Stands in for the engine behind a project, so project code runs on canned chip data. The
 * constructor fills a table keyed by file name; attaching looks a device's file up there and
 * copies the entry into the device, while calls are recorded for tests to check. The fixture wires
 * engine and host into a project and adds devices through the same table.
 */
#include "project_fakes.h"

FakeEngine::FakeEngine() {
    // A0 to A2 share control cell 10, while A3 has cell 11.
    files[kChipA] = {"CHIPA", "TQFP", 8, 0x1234A093,
                     {{"1", "TDO", kPortOut3, -1},
                      {"2", "TDI", kPortIn, -1},
                      {"3", "A0", kPortInOut3, 10},
                      {"4", "A1", kPortInOut3, 10},
                      {"5", "A2", kPortInOut3, 10},
                      {"6", "A3", kPortInOut3, 11}}};
    files[kChipB] = {"CHIPB", "BGA", 4, 0x0BB0B093,
                     {{"A1", "B0", kPortOut, -1}, {"A2", "B1", kPortIn, -1},
                      {"A3", "B2", kPortInOut3, 5}}};
    files[kChipC] = {"CHIPC", "SO8", 5, 0x0CC0C093,
                     {{"1", "C0", kPortIn, -1}, {"2", "C1", kPortOut3, 3}}};
}

// Failed calls count too, and they leave irLength untouched. The length is whatever the test set,
// not a sum over the devices.
bool FakeEngine::ConnectProjectDevices(const DevicePtrList& devices, int& irLength) {
    ++connectCalls;
    if (devices.empty() || !chainMatches) return false;
    irLength = measuredIRLength;
    return true;
}

// The request is recorded before the lookup, so unknown files show up in attachRequests as well;
// the device then stays unchanged.
bool FakeEngine::AttachDeviceBSDL(const std::shared_ptr<CDevice>& device) {
    attachRequests.push_back(device->GetBSDLFile());
    const auto it = files.find(device->GetBSDLFile());
    if (it == files.end()) return false;
    const FakeBSDL& bsdl = it->second;
    PortPtrList ports;
    for (const FakePort& fake : bsdl.ports) {
        auto port = std::make_shared<CPort>();
        port->SetPortName(fake.port);
        port->SetPinName(fake.pin);
        port->SetType(fake.type);
        port->SetControlCell(fake.controlCell);
        port->SetOriginalName(fake.port);
        port->SetDevice(device);
        ports.push_back(port);
    }
    device->SetPorts(ports);
    device->SetName(bsdl.entity);
    device->SetPackage(bsdl.package);
    device->SetBSDLIRLength(bsdl.irLength);
    device->SetIRLength(bsdl.irLength);
    device->SetBSDLIDCode(bsdl.idCode);
    return true;
}

// Keeps just the number of ports of each call, in call order.
bool FakeEngine::ExecuteSample(const PortPtrList& ports) {
    samples.push_back(ports.size());
    return true;
}

ProjectFixture::ProjectFixture() : project(std::make_shared<CProject>()) {
    // The project gets pointers to this fixture's members, so it must not use them after the
    // fixture is gone.
    project->SetServices(&engine, &host);
}

std::shared_ptr<CDevice> ProjectFixture::AddDeviceWith(const std::string& file) {
    auto device = project->AddDevice();
    // The file must be set before attaching, which reads it from the device, and the ports must
    // exist before the list is rebuilt.
    device->SetBSDLFile(file);
    engine.AttachDeviceBSDL(device);
    project->RebuildAllPortsList();
    return device;
}

std::shared_ptr<CPort> ProjectFixture::Port(int device, const std::string& pin) const {
    std::shared_ptr<CPort> port;
    // An index out of range throws from at().
    project->GetBoard().GetDevices().at(device)->FindPortByPinName(pin, port);
    return port;
}
