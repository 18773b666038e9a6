#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "model/port.h"
#include "model/signal.h"

class CBoard;
class CConnectionTest;
class CDevice;

// What a connection test needs of the open project. The project implements it and outlives
// its tests.
class IConnectionTestHost {
public:
    virtual ~IConnectionTestHost() = default;

    // The project's board; null while no project is open.
    virtual const CBoard* GetBoard() const = 0;
    // The project's groups; their members index the project's "AllPorts" list.
    virtual const SignalPtrList& GetSignals() const = 0;
    // "AllPorts": every port of every device in chain order.
    virtual PortPtrList GetAllPorts() const = 0;
    // The port at that position of "AllPorts"; empty outside it.
    virtual std::shared_ptr<CPort> GetPortAt(int index) const = 0;
    // False, and nothing changed, when another device already has the name (case ignored).
    virtual bool SetDeviceReferenceName(const std::shared_ptr<CDevice>& device,
                                        const std::string& name) = 0;
    // Reads a port name definition file onto the device without a message, for the test
    // being loaded; the project's other tests follow the ports it renames. False with the
    // reader's text in errorText when the file cannot be read or its names not applied.
    virtual bool LoadPortAliasFile(const std::shared_ptr<CDevice>& device,
                                   const std::filesystem::path& path, std::string& errorText,
                                   const CConnectionTest& loading) = 0;
    // One EXTEST: drives the checked ports of drive and captures the levels of readBack. The
    // engine shows its own messages; false when the scan failed.
    virtual bool ExecuteEXTEST(const PortPtrList& drive, const PortPtrList& readBack) = 0;
    // Why the last EXTEST failed, as the engine tells it (the probe's holder, ...); empty when
    // it does not say.
    virtual std::string LastScanMessage() const { return {}; }
};
