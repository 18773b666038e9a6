#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/device.h"
#include "model/listeners.h"

// A port of a device, owned by it, with its BSDL name as shown name.
inline std::shared_ptr<CPort> AddTestPort(const std::shared_ptr<CDevice>& device,
                                          const std::string& pin, const std::string& port,
                                          int type = 1) {
    auto p = std::make_shared<CPort>();
    p->SetDevice(device);
    p->SetPinName(pin);
    p->SetOriginalName(port);
    p->SetPortName(port);
    p->SetType(type);
    device->AddPort(p);
    return p;
}

// Records the devices it is told about, with the number of ports each still had.
struct RecordingDeviceListener : CDeviceDeleteEventListener, CChangeChainEventListener {
    void OnDeviceDelete(CDevice* device) override {
        deleted.push_back(device);
        portsWhenDeleted.push_back(device->GetPorts().size());
    }
    void OnChangeChain(CDevice* device) override { chained.push_back(device); }
    std::vector<CDevice*> deleted;
    std::vector<std::size_t> portsWhenDeleted;
    std::vector<CDevice*> chained;
};
