/*
 * Copies a device's data field by field between the project model and the exchange record, and
 * recognises the placeholder name. SetFromDevice fills the record from the project device, and
 * SetFromIDevice writes it back. A field added to the record has to be added to both functions, or
 * its value is lost on the way.
 */
#include "engine/jtag/idevice.h"

#include "base/strings.h"
#include "model/device.h"

bool IsUnknownName(const std::string& name) {
    return EqualsNoCase(name, kUnknownName);
}

void CIDevice::SetFromDevice(const CDevice& device) {
    // Goes one way: SetFromIDevice does not write the index back, so a changed value stays in the
    // record.
    m_chainIndex = device.GetChainIndex();
    m_deviceName = device.GetName();
    m_packageName = device.GetPackage();
    m_consistencyPassed = device.IsConsistencyPassed();
    m_bypass = device.IsBypass();
    m_irLength = device.GetIRLength();
    m_idcodeRead = device.GetIDCode();
    m_bsdlIRLength = device.GetBSDLIRLength();
    m_bsdlIDCode = device.GetBSDLIDCode();
    m_bsdlFileName = device.GetBSDLFile();
    m_bypassChangeable = device.IsBypassAllowed();
    m_complianceText = device.GetComplianceText();
    m_bsdlIDCodeText = device.GetBSDLIDCodeText();
    m_ignoreIDCode = device.GetIgnoreIDCodeComparison();
    m_brLength = device.GetBRLength();
}

void SetFromIDevice(CDevice& device, const CIDevice& record) {
    device.SetName(record.m_deviceName);
    device.SetPackage(record.m_packageName);
    device.SetConsistencyPassed(record.m_consistencyPassed);
    device.SetBypass(record.m_bypass);
    device.SetBypassAllowed(record.m_bypassChangeable);
    device.SetIgnoreIDCodeComparison(record.m_ignoreIDCode);
    device.SetIRLength(record.m_irLength);
    device.SetBSDLIRLength(record.m_bsdlIRLength);
    device.SetBRLength(record.m_brLength);
    device.SetIDCode(record.m_idcodeRead);
    device.SetBSDLIDCode(record.m_bsdlIDCode);
    device.SetBSDLFile(record.m_bsdlFileName);
    device.SetComplianceText(record.m_complianceText);
    device.SetBSDLIDCodeText(record.m_bsdlIDCodeText);
}
