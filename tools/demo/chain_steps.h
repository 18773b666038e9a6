#pragma once

#include <string>

#include "engine/bsdl/bsdl_manager.h"
#include "engine/jtag/jtag_manager.h"

// Detects the chain and matches its devices to the library by IDCODE; a device that answers
// with a bypass bit takes the library's only part without IDCODE, as a user would assign
// it. The records in project order.
CIDeviceTable DetectChain(CJTAGManager& engine, const CBSDLManager& library);

// The project's devices of the records, each with the ports of its description.
DevicePtrList AttachDescriptions(CJTAGManager& engine, const CIDeviceTable& records);

// The device whose part is named so; throws when the chain has none.
const CDevice& DeviceOf(const DevicePtrList& devices, const std::string& part);

// The input values of ports name(0..count-1) as a text, index 0 first.
std::string Values(const CDevice& device, const std::string& name, int count);
std::string Value(const CDevice& device, const std::string& port);

// EXTEST driving the pattern (bit i on port IO(i)) on driver's IO(0..7), every port read
// back; the text of the pattern as Values gives it.
std::string DrivePattern(CJTAGManager& engine, const CDevice& driver, unsigned pattern,
                         const PortPtrList& all);
