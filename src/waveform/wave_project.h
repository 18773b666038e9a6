#pragma once

#include <memory>

#include "model/listeners.h"
#include "model/port.h"
#include "model/signal.h"

class CPortList;

// What the live waveform document needs of the project it samples; the project implements it.
class IWaveProject {
public:
    virtual ~IWaveProject() = default;
    virtual std::shared_ptr<CPort> GetPortAt(int index) = 0;
    virtual std::shared_ptr<CPortList> GetAllPortsList() = 0;
    virtual SignalPtrList& GetSignals() = 0;
    virtual void AddDeleteListenerToDevices(CDeviceDeleteEventListener* listener) = 0;
    virtual void RemoveDeleteListenerFromDevices(CDeviceDeleteEventListener* listener) = 0;
    virtual void AddChainListenerToDevices(CChangeChainEventListener* listener) = 0;
    virtual void RemoveChainListenerFromDevices(CChangeChainEventListener* listener) = 0;
    virtual void SetModified() = 0;
    // One SAMPLE over the ports through the project's engine; false without an engine.
    virtual bool ExecuteSample(const PortPtrList& ports) = 0;
};
