#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/pin_value.h"

class CDevice;

// Port types as the BSDL gives them.
enum : int {
    kPortIn = 0,       // "I"
    kPortOut = 1,      // "O"
    kPortInOut = 2,    // "I/O"
    kPortOut3 = 3,     // "O3"
    kPortInOut3 = 4,   // "I/O3"
};

// One boundary-scan port of one device, with the values last read from it or to be driven
// onto it. Built by the engine from the compiled BSDL; never stored in a project file.
// Refers to its device weakly: the device may go first.
class CPort {
public:
    CPort() = default;
    virtual ~CPort() = default;

    // A port of type 0 (input only) is never checked.
    virtual void SetChecked(const bool& checked);
    virtual bool IsChecked() const { return m_checked; }
    virtual void SetDevice(const std::shared_ptr<CDevice>& device) { m_device = device; }
    virtual void SetPinName(const std::string& name) { m_pinName = name; }
    virtual const std::string& GetPinName() const { return m_pinName; }
    // The shown name.
    virtual void SetPortName(const std::string& name) { m_portName = name; }
    virtual const std::string& GetPortName() const { return m_portName; }
    // The BSDL port name.
    virtual void SetOriginalName(const std::string& name) { m_originalName = name; }
    virtual const std::string& GetOriginalName() const { return m_originalName; }
    // False when the shown name already is the argument (exact); else renames, true.
    virtual bool Rename(const std::string& name);
    // False when the shown name is the BSDL name; else restores it, true.
    virtual bool RestoreName();
    virtual bool IsRenamed() const { return m_portName != m_originalName; }
    // Direction and output value are what the port shows: the values last set, until a scan
    // shows what it captured (ShowCaptured). Setting them also sets what EXTEST drives.
    virtual void SetDirection(int direction);
    virtual int GetDirection() const { return m_direction; }
    virtual void SetType(int type) { m_type = type; }
    virtual int GetType() const { return m_type; }
    virtual void SetInputValue(PINVALUE value) { m_inputValue = value; }
    virtual PINVALUE GetInputValue() const { return m_inputValue; }
    virtual void SetOutputValue(PINVALUE value);
    virtual PINVALUE GetOutputValue() const { return m_outputValue; }
    // What a scan decoded; the direction and value to drive stay as they were set.
    void ShowCaptured(int direction, PINVALUE input, PINVALUE output) {
        m_direction = direction;
        m_inputValue = input;
        m_outputValue = output;
        m_captured = true;
    }
    // What EXTEST drives when the port is checked: the direction and output value last set;
    // until either is set (a port as made or loaded), what the port shows.
    int GetDriveDirection() const { return m_driveSet ? m_driveDirection : m_direction; }
    PINVALUE GetDriveValue() const { return m_driveSet ? m_driveValue : m_outputValue; }
    // False while nothing was set and no scan showed the port: EXTEST then leaves it as it
    // leaves an unchecked port (output disabled where a control cell can disable it).
    bool HasDrive() const { return m_driveSet || m_captured; }
    // True once a direction or output value was set (not only shown by a scan).
    bool IsDriveSet() const { return m_driveSet; }
    virtual bool HasControlCell() const { return m_controlCell != -1; }
    virtual void SetControlCell(int cell) { m_controlCell = cell; }
    virtual int GetControlCell() const { return m_controlCell; }
    // Device data; "" or -1 once the device is gone.
    virtual std::string GetDeviceName() const;
    virtual int GetDeviceIndex() const;
    virtual bool IsOwnedBy(const CDevice* device) const;
    virtual std::string GetDeviceReferenceName() const;
    // "TDO 12 O3": shown name, pin name, type text.
    virtual std::string GetDescription() const;
    virtual std::string GetTypeText() const;
    virtual std::string GetDirectionText() const;
    virtual std::string GetOutputValueText() const;
    // The same texts for what the port is set to drive.
    std::string GetDriveDirectionText() const;
    std::string GetDriveValueText() const;
    virtual std::string GetInputValueText() const;
    virtual std::string GetControlCellText() const;
    virtual void SetExpectedValue(PINVALUE value) { m_expectedValue = value; }
    virtual PINVALUE GetExpectedValue() const { return m_expectedValue; }

    // 1: the full name uses the pin name; any other value: the shown name.
    void SetNamePriority(int priority) { m_namePriority = priority; }
    int GetNamePriority() const { return m_namePriority; }
    // "U1.TDO": the device reference name, a dot, the pin or shown name.
    std::string GetFullName() const;
    std::shared_ptr<CDevice> LockDevice() const { return m_device.lock(); }
    // True when both ports were given the same device (also once it is gone); takes no
    // reference, for loops over many ports.
    bool HasSameDevice(const CPort& other) const {
        return !m_device.owner_before(other.m_device) && !other.m_device.owner_before(m_device);
    }

private:
    // The first setting starts from what the port shows.
    void TakeDrive();
    std::string DirectionText(int direction) const;
    std::string OutputValueText(int direction, PINVALUE value) const;

    bool m_checked = false;
    std::weak_ptr<CDevice> m_device;
    std::string m_pinName;
    std::string m_portName;
    std::string m_originalName;
    int m_direction = 0;
    int m_type = kPortIn;
    PINVALUE m_inputValue = kPinLow;
    PINVALUE m_outputValue = kPinLow;
    // Set by SetDirection or SetOutputValue, never by a scan or a load.
    bool m_driveSet = false;
    bool m_captured = false;
    int m_driveDirection = 0;
    PINVALUE m_driveValue = kPinLow;
    int m_controlCell = -1;
    PINVALUE m_expectedValue = kPinNoValue;
    int m_namePriority = -1;
};

// The ports of a device or a list, in order, shared.
using PortPtrList = std::vector<std::shared_ptr<CPort>>;
