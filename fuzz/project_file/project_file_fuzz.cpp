// The project file reader over arbitrary bytes, loaded into a project that already holds a
// device and a list. A load either completes (and the project stores again), ends at a device
// whose BSDL is missing, or fails and leaves the project exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/archive.h"
#include "base/messages.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "silent_messages.h"

namespace {

// Every plain BSDL name but "missing.cbs" gives three ports: TDO, TDI and IO0 (pins 1 to 3).
class FuzzEngine : public IProjectEngine {
public:
    bool ConnectProjectDevices(const DevicePtrList&, int&) override { return false; }
    bool ExecuteSample(const PortPtrList&) override { return true; }
    bool AttachDeviceBSDL(const std::shared_ptr<CDevice>& device) override {
        if (device->GetBSDLFile() == "missing.cbs")
            return false;
        PortPtrList ports;
        const char* names[] = {"TDO", "TDI", "IO0"};
        for (int i = 0; i < 3; ++i) {
            auto port = std::make_shared<CPort>();
            port->SetPinName(std::to_string(i + 1));
            port->SetPortName(names[i]);
            port->SetOriginalName(names[i]);
            port->SetType(kPortInOut3);
            port->SetControlCell(7);
            port->SetDevice(device);
            ports.push_back(port);
        }
        device->SetPorts(ports);
        return true;
    }
};

std::vector<std::uint8_t> Stored(CProject& project) {
    Archive ar;
    project.Serialize(ar);
    return ar.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages messages;
    SetMessageService(&messages);
    FuzzEngine engine;
    auto project = std::make_shared<CProject>();
    project->SetServices(&engine, nullptr);
    auto device = project->AddDevice();
    device->SetBSDLFile("own.cbs");
    engine.AttachDeviceBSDL(device);
    project->RebuildAllPortsList();
    project->NewPortList()->AddPorts(device->GetPorts());
    project->ClearModified();
    const std::vector<std::uint8_t> before = Stored(*project);

    const ProjectLoadResult result =
        project->LoadFromBytes(std::vector<std::uint8_t>(data, data + size), "fuzz.kxs");
    const std::vector<std::uint8_t> after = Stored(*project);
    if (result == ProjectLoadResult::Failed && (after != before || project->IsModified()))
        std::abort();
    return 0;
}
