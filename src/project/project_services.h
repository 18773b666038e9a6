#pragma once

#include <memory>
#include <string>

#include "model/device.h"
#include "model/port.h"

// What the project needs of the JTAG chain engine. The application implements it over its
// engine (JTAGProjectEngine); tests use a fake.
class IProjectEngine {
public:
    virtual ~IProjectEngine() = default;

    // Connects the project's devices (project order) to the chain and verifies it. On success
    // the measured values are copied into the devices and irLength holds the chain's total
    // IR length. The engine shows its own messages.
    virtual bool ConnectProjectDevices(const DevicePtrList& devices, int& irLength) = 0;
    // Rebuilds the device's ports and BSDL data from the compiled BSDL file the device names:
    // the ports get the device as owner, the device takes them and the engine's record
    // (everything but chain index, reference name and port name settings). False, with the
    // device untouched, when the file does not load.
    virtual bool AttachDeviceBSDL(const std::shared_ptr<CDevice>& device) = 0;
    // One SAMPLE over the ports; the result of the scan.
    virtual bool ExecuteSample(const PortPtrList& ports) = 0;
    // One EXTEST: drives the checked ports of drive and reads readBack; the result of the scan.
    virtual bool ExecuteExtest(const PortPtrList& /*drive*/, const PortPtrList& /*readBack*/) {
        return false;
    }
    // Why the last scan failed, as the engine tells it; empty when it does not say.
    virtual std::string LastScanMessage() const { return {}; }
};

// The five application-wide options a project file carries.
struct ProjectOptions {
    bool extestWarningSuppressed = false;
    bool forcedOutput = false;
    bool atomDevice = false;
    bool atomModeInUse = false;
    bool outputWarningSuppressed = false;

    bool operator==(const ProjectOptions&) const = default;
};

// What the project needs of the application around it.
class IProjectHost {
public:
    virtual ~IProjectHost() = default;

    virtual ProjectOptions GetOptions() const = 0;
    // Options read from a project file; those an old file does not hold keep their values.
    virtual void SetOptions(const ProjectOptions& options) = 0;
    // The probe was already running its program when connected: the JTAG clock stays.
    virtual bool IsProbeProgramRunning() const = 0;
    virtual void SetClockByName(const std::string& clockText) = 0;
    // One timed SAMPLE over "AllPorts" (see TimedSampleMilliseconds).
    virtual void ExecuteTimedSample() = 0;
    // Closes the waveform, pin status list and connection test windows without asking.
    virtual void CloseSingleDocuments() = 0;
    // The script groups follow the changed devices.
    virtual void RebuildScriptGroups() = 0;
};
