/*
 * Passes the project's scan and connect requests to the JTAG manager, and turns the manager's
 * record and ports for a BSDL file into the state of a project device.
 */
#include "project/jtag_project_engine.h"

#include "engine/jtag/idevice.h"
#include "engine/jtag/jtag_manager.h"

bool JTAGProjectEngine::ConnectProjectDevices(const DevicePtrList& devices, int& irLength) {
    // The manager counts in a std::int32_t, so a local stands in; irLength is overwritten even
    // when connecting fails.
    std::int32_t total = 0;
    const bool connected = m_manager.ConnectProjectDevices(devices, total);
    irLength = total;
    return connected;
}

bool JTAGProjectEngine::AttachDeviceBSDL(const std::shared_ptr<CDevice>& device) {
    CIDevice record;
    record.m_bsdlFileName = device->GetBSDLFile();
    PortPtrList ports;
    // On failure the device has not been touched yet, so it keeps the ports and data it had.
    if (!m_manager.SetDeviceBSDL(ports, record)) return false;
    for (const auto& port : ports) port->SetDevice(device);
    device->SetPorts(ports);
    SetFromIDevice(*device, record);
    return true;
}

bool JTAGProjectEngine::ExecuteSample(const PortPtrList& ports) {
    return m_manager.ExecuteSAMPLE(ports, false);
}

bool JTAGProjectEngine::ExecuteExtest(const PortPtrList& drive, const PortPtrList& readBack) {
    return m_manager.ExecuteEXTEST(drive, readBack);
}

std::string JTAGProjectEngine::LastScanMessage() const {
    return m_manager.GetMessage();
}
