#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the simulator needs to know of one device: a plain value, built in code, from an inline
// description of the board file, or from a compiled BSDL description (bsdl_device.h).

enum class SimCellFunction : std::uint8_t {
    Input,
    Output2,
    Output3,
    Control,
    ControlR,
    Bidir,
    Clock,
    Internal,
    ObserveOnly,
};

// What a 3-state driver does when its control cell holds the disable value.
enum class SimDisableResult : std::uint8_t { Z, Weak0, Weak1, Pull0, Pull1, Keeper };

struct SimCell {
    SimCellFunction function = SimCellFunction::Internal;
    std::string port;      // empty for cells without a pin (INTERNAL, most CONTROL cells)
    int safe = -1;         // 0, 1 or -1 (X)
    int control = -1;      // the control cell of this output cell, -1 when none
    int disableValue = 0;  // the control cell value that disables the driver
    SimDisableResult disableResult = SimDisableResult::Z;
};

struct SimInstruction {
    std::string name;
    std::uint64_t opcode = 0;  // bit 0 is the bit nearest TDO
};

struct SimPort {
    std::string name;  // the port as the boundary cells name it, "D(3)"
    std::string pin;   // the package pin, "12"; may be empty
};

struct SimDeviceDescription {
    std::string entity;
    int irLength = 2;             // 2..64
    std::uint64_t irCapture = 1;  // captured into the IR in Capture-IR; bits 1..0 must be 01
    std::vector<SimInstruction> instructions;
    std::optional<std::uint32_t> idcode;  // none: BYPASS is selected after reset
    std::optional<std::uint32_t> usercode;
    std::vector<SimCell> cells;  // cell i is boundary bit i (cell 0 is nearest TDO)
    std::vector<SimPort> ports;
    double maxTckHz = 0;  // 0: no limit
};

std::optional<SimCellFunction> SimCellFunctionFromName(std::string_view name);
std::optional<SimDisableResult> SimDisableResultFromName(std::string_view name);

// Checks what the simulator relies on; returns an empty text when the description is sound,
// else what is wrong ("cell 4: control cell 40 is out of range").
std::string CheckDescription(const SimDeviceDescription& description);
