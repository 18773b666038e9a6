#pragma once

#include <memory>
#include <string>

#include "model/device.h"

// The JTAG chain of a project: devices in chain order (entry 0 nearest TDI) and the chain's
// total IR length. Keeps every device's chain index equal to its position after a removal
// or a move. Destroying the board tells no listener.
class CBoard {
public:
    CBoard() = default;
    CBoard(const CBoard&) = delete;
    CBoard& operator=(const CBoard&) = delete;
    virtual ~CBoard() = default;

    // A new device appended at the end; its chain index is the caller's to set.
    virtual std::shared_ptr<CDevice> AddNewDevice(const std::string& name);
    virtual const DevicePtrList& GetDevices() const { return m_devices; }
    // Unlinks the device, tells its delete listeners, then renumbers the chain (also when
    // the device was not on the board).
    virtual void RemoveDevice(const std::shared_ptr<CDevice>& device);
    // Exchanges the device with its next (down) or previous neighbour and renumbers. The
    // neighbour's reference names before and after the move go to the two texts; without a
    // neighbour nothing changes and the texts keep what they held.
    virtual void MoveDeviceAndGetNeighbourNames(const std::shared_ptr<CDevice>& device, bool down,
                                                std::string& neighbourBefore,
                                                std::string& neighbourAfter);
    // True also for an empty board or a device not on it.
    virtual bool IsFirstDevice(const std::shared_ptr<CDevice>& device) const;
    virtual bool IsLastDevice(const std::shared_ptr<CDevice>& device) const;
    // Appends the devices themselves (shared, not copied), then takes the IR length.
    virtual void AppendDevices(const DevicePtrList& devices, const int& irLength);
    // Same count and, pair by pair, the same name, BSDL IR length, BSDL IDCODE, BSDL file and
    // package (texts exact).
    virtual bool IsSameChain(const DevicePtrList& other) const;
    // Unlinks each device from the first, telling its delete listeners after it left.
    virtual void RemoveAllDevices();
    // Asks the first device with this name (exact) and chain index for the port.
    virtual bool FindPort(const std::string& deviceName, const int& chainIndex,
                          const std::string& pinName, const std::string& portName,
                          std::shared_ptr<CPort>& out) const;
    virtual void SetIRLength(const int& length) { m_irLength = length; }
    virtual int GetIRLength() const { return m_irLength; }
    // The device by reference (below), then its first port whose pin name or shown name
    // equals name, case ignored.
    virtual std::shared_ptr<CPort> FindPortByReference(const std::string& reference,
                                                       const std::string& name) const;
    // The first device in chain order whose default name "Dev%d" or reference name equals
    // text, case ignored; the default name is tried first for each device.
    virtual std::shared_ptr<CDevice> FindDeviceByReference(const std::string& text) const;
    // True when a device other than except has name as reference name (default names
    // included), case ignored.
    virtual bool IsReferenceNameUsed(const std::string& name,
                                     const std::shared_ptr<CDevice>& except) const;

    // Returns the device to its default name "Dev%d", unless another device already has
    // that name: then nothing changes and the result is false.
    bool ResetReferenceName(const std::shared_ptr<CDevice>& device);

private:
    void Renumber();

    DevicePtrList m_devices;
    int m_irLength = 0;
};
