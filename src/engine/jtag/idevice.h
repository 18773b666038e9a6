#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDevice;

// The name the records and the project use for "not known" (device, package, compiled file).
inline constexpr const char* kUnknownName = "Unknown";
// True for "Unknown" in any letter case.
bool IsUnknownName(const std::string& name);

// One device of the chain as the engine and the project exchange it. A project device is
// copied into a record before every engine call and copied back after it.
class CIDevice {
public:
    virtual ~CIDevice() = default;

    // Every field from the project device's getters.
    void SetFromDevice(const CDevice& device);
    CIDevice Clone() const { return *this; }

    std::int32_t m_chainIndex = 0;
    std::string m_deviceName = kUnknownName;  // BSDL entity name
    std::string m_packageName = kUnknownName;
    bool m_consistencyPassed = false;
    bool m_bypass = false;
    bool m_bypassChangeable = false;  // the user may switch bypass
    bool m_ignoreIDCode = false;      // skip the IDCODE comparison
    std::int32_t m_irLength = 0;      // in use; the user may set it
    std::int32_t m_bsdlIRLength = 0;  // INSTRUCTION_LENGTH
    std::int32_t m_brLength = 0;      // BOUNDARY_LENGTH
    std::uint32_t m_idcodeRead = 0;   // 0: the device answered with a bypass bit
    std::uint32_t m_bsdlIDCode = 0;
    std::string m_bsdlFileName = kUnknownName;  // the compiled (.cbs) file in the library
    std::string m_complianceText;
    std::string m_bsdlIDCodeText;

    friend bool operator==(const CIDevice&, const CIDevice&) = default;
};

// Records in the order the call states (engine order, nearest TDO first, or project order).
using CIDeviceTable = std::vector<CIDevice>;

// The project device takes every field of the record but the chain index.
void SetFromIDevice(CDevice& device, const CIDevice& record);
