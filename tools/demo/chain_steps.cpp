/*
 * Steps of a demonstration on a JTAG chain: detect the devices, attach a description to each, then
 * drive pins and read values back. The records from DetectChain go to AttachDescriptions, whose
 * device list serves the lookups and DrivePattern. Chain order is kept throughout, so a record's
 * place in the table becomes its device's chain index. Failures end a step through Check or an
 * exception instead of a return value.
 */
#include "chain_steps.h"

#include <cstdio>
#include <stdexcept>

#include "steps.h"

namespace {

std::string PartWithoutIdcode(const CBSDLManager& library) {
    std::string found;
    for (const CBSDLFileInfo* e : library.GetFileInfoManager().GetEntries()) {
        if (e->m_idcode != 0)
            continue;
        // Tested before the assignment, so a second part without IDCODE fails here. A device that
        // gives no IDCODE can be assigned a part only if there is a single candidate.
        Check(found.empty(), "the library holds several parts without IDCODE");
        found = e->m_compiledFileName;
    }
    Check(!found.empty(), "the library holds no part without IDCODE");
    return found;
}

std::shared_ptr<CPort> PortOf(const CDevice& device, const std::string& name) {
    for (const auto& port : device.GetPorts())
        if (port->GetOriginalName() == name)
            return port;
    // Throws instead of returning null, so callers use the result without a test.
    throw std::runtime_error(device.GetName() + " has no port " + name);
}

std::string Indexed(const std::string& name, int i) {
    return name + "(" + std::to_string(i) + ")";
}

}  // namespace

CIDeviceTable DetectChain(CJTAGManager& engine, const CBSDLManager& library) {
    CIDeviceTable records;
    std::int32_t totalIR = 0;
    bool forced = false, atom = false, cancelled = false;
    // The device without IDCODE is left unmatched, which detection reports as a failure.
    engine.DetectChain(records, totalIR, forced, atom, cancelled);
    // The result of DetectChain is not looked at, so the records have to show whether a chain was
    // found.
    Check(!records.empty(), "the chain was not detected");
    std::printf("Chain: %d devices, instruction registers %d bits in all\n",
                engine.GetMeasuredDeviceCount(), engine.GetMeasuredTotalIRLength());
    for (CIDevice& r : records) {
        if (!IsUnknownName(r.m_bsdlFileName))
            continue;
        // Only a device that gave no IDCODE may be assigned a part. One with an unknown IDCODE
        // stops the demo, since a guessed description could be the wrong one.
        Check(r.m_idcodeRead == 0, IdcodeText(r.m_idcodeRead) + " is not in the library");
        r.m_bsdlFileName = PartWithoutIdcode(library);
        r.m_bypass = false;
    }
    return records;
}

DevicePtrList AttachDescriptions(CJTAGManager& engine, const CIDeviceTable& records) {
    DevicePtrList devices;
    for (std::size_t k = 0; k < records.size(); ++k) {
        // Works on a copy, because loading the description changes the record and the caller's
        // table is const.
        CIDevice record = records[k];
        PortPtrList ports;
        Check(engine.SetDeviceBSDL(ports, record),
              "the description of device " + std::to_string(k) + " does not load");
        // The detection's bypass choice stays the record's.
        record.m_bypass = records[k].m_bypass;
        auto device = std::make_shared<CDevice>(record.m_deviceName);
        device->SetChainIndex(static_cast<int>(k));
        SetFromIDevice(*device, record);
        // Links both ways: each port learns its device, and the device receives the list.
        for (const auto& port : ports) port->SetDevice(device);
        device->SetPorts(ports);
        std::printf("  device %zu (from TDI): %s, %s %s (%s), %zu ports\n", k,
                    IdcodeText(record.m_idcodeRead).c_str(),
                    record.m_idcodeRead ? "matched" : "assigned", record.m_deviceName.c_str(),
                    record.m_packageName.c_str(), ports.size());
        devices.push_back(device);
    }
    return devices;
}

// Returns the first device of that name, as a reference into an object the list shares; the list
// has to outlive its use.
const CDevice& DeviceOf(const DevicePtrList& devices, const std::string& part) {
    for (const auto& device : devices)
        if (device->GetName() == part)
            return *device;
    throw std::runtime_error("the chain has no " + part);
}

// Index 0 comes first, the same order as DrivePattern's text, so the two can be compared as
// strings.
std::string Values(const CDevice& device, const std::string& name, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += Value(device, Indexed(name, i));
    return text;
}

std::string Value(const CDevice& device, const std::string& port) {
    return PortOf(device, port)->GetInputValueText();
}

std::string DrivePattern(CJTAGManager& engine, const CDevice& driver, unsigned pattern,
                         const PortPtrList& all) {
    PortPtrList drive;
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // Bit i goes to IO(i), and bits above 7 are ignored. The text starts with bit 0: pattern 5
        // gives "10100000".
        const bool high = (pattern >> i) & 1;
        const auto port = PortOf(driver, Indexed("IO", i));
        port->SetChecked(true);
        port->SetDirection(1);
        port->SetOutputValue(high ? kPinHigh : kPinLow);
        text += high ? '1' : '0';
        drive.push_back(port);
    }
    // Runs once, after all eight ports are set, so the whole pattern is applied together. The
    // ports keep these settings after the call.
    Check(engine.ExecuteEXTEST(drive, all), "EXTEST failed");
    return text;
}
