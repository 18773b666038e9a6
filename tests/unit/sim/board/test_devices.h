#pragma once

#include <cstdint>
#include <optional>

#include "sim/board/device_description.h"

// Opcodes of the test device (bits above the low three are zero; BYPASS is all ones).
enum TestOpcode : std::uint64_t {
    kExtest = 0,
    kSample = 1,
    kIdcode = 2,
    kHighz = 3,
    kClamp = 4,
    kUsercode = 5,
};

// Boundary cells of the test device.
enum TestCell : int {
    kCellIn = 0,   // INPUT of IN (pin 1)
    kCellOut = 1,  // OUTPUT3 of OUT (pin 2), control kCellOutCtl, disable 0
    kCellOutCtl = 2,
    kCellIo = 3,  // BIDIR of IO (pin 3), control kCellIoCtl, disable 0
    kCellIoCtl = 4,
    kCellO2 = 5,        // OUTPUT2 of O2 (pin 4)
    kCellInternal = 6,  // INTERNAL, safe 1
    kTestCells = 7,
};

inline SimDeviceDescription TestDevice(int irLength, std::uint64_t irCapture,
                                       std::optional<std::uint32_t> idcode,
                                       SimDisableResult outResult = SimDisableResult::Z) {
    using F = SimCellFunction;
    SimDeviceDescription d;
    d.entity = "TESTDEV";
    d.irLength = irLength;
    d.irCapture = irCapture;
    d.idcode = idcode;
    d.usercode = 0xC0DE0001u;
    const std::uint64_t ones = irLength == 64 ? ~0ull : (1ull << irLength) - 1;
    d.instructions = {{"EXTEST", kExtest}, {"SAMPLE", kSample}, {"IDCODE", kIdcode},
                      {"HIGHZ", kHighz},   {"CLAMP", kClamp},   {"USERCODE", kUsercode},
                      {"BYPASS", ones}};
    d.ports = {{"IN", "1"}, {"OUT", "2"}, {"IO", "3"}, {"O2", "4"}};
    d.cells = {
        {F::Input, "IN", -1, -1, 0, SimDisableResult::Z},
        {F::Output3, "OUT", -1, kCellOutCtl, 0, outResult},
        {F::Control, "", 0, -1, 0, SimDisableResult::Z},
        {F::Bidir, "IO", -1, kCellIoCtl, 0, SimDisableResult::Z},
        {F::Control, "", 0, -1, 0, SimDisableResult::Z},
        {F::Output2, "O2", 0, -1, 0, SimDisableResult::Z},
        {F::Internal, "", 1, -1, 0, SimDisableResult::Z},
    };
    return d;
}
