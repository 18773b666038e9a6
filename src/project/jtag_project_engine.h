#pragma once

#include "project/project_services.h"

class IJTAGManager;

// The project's engine services over the JTAG chain engine (not owned; it must outlive this
// object).
class JTAGProjectEngine : public IProjectEngine {
public:
    explicit JTAGProjectEngine(IJTAGManager& manager) : m_manager(manager) {}

    bool ConnectProjectDevices(const DevicePtrList& devices, int& irLength) override;
    // A default engine record naming the device's compiled BSDL file; SetDeviceBSDL fills it
    // and creates the ports, which the device then takes with the record.
    bool AttachDeviceBSDL(const std::shared_ptr<CDevice>& device) override;
    // SAMPLE as periodic sampling takes it (bidirectional outputs show what they drive).
    bool ExecuteSample(const PortPtrList& ports) override;
    bool ExecuteExtest(const PortPtrList& drive, const PortPtrList& readBack) override;
    std::string LastScanMessage() const override;

private:
    IJTAGManager& m_manager;
};
