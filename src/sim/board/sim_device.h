#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/bits.h"
#include "sim/board/device_description.h"

// What the instruction register selects. Instructions the simulator does not model behave
// as BYPASS, as do opcodes the device does not list.
enum class InstructionKind : std::uint8_t {
    Bypass,
    SamplePreload,
    Extest,
    Idcode,
    Usercode,
    Highz,
    Clamp,
};

// Chain faults of one device, for tests of the engine's chain checks.
struct SimDeviceFaults {
    std::optional<int> tdoStuck;                // TDO stuck at 0 or 1
    std::optional<std::uint64_t> irCapture;     // a wrong IR capture pattern
    std::optional<std::size_t> boundaryLength;  // a boundary register of another length
    std::optional<std::uint32_t> idcode;        // another device in its place
};

// The boundary cells that serve one port.
struct SimPortCells {
    int input = -1;    // INPUT, CLOCK, OBSERVE_ONLY or BIDIR cell that reads the pin
    int output = -1;   // OUTPUT2, OUTPUT3 or BIDIR cell that drives the pin
    int control = -1;  // the output cell's control cell
};

// One device of the chain: its registers and what they hold. The TAP state lives in the board:
// every device sees the same TCK and TMS, so all controllers are always in the same state.
// The board calls the state actions below when the shared controller enters those states.
class CSimDevice {
public:
    // The description must pass CheckDescription.
    CSimDevice(std::string reference, SimDeviceDescription description);

    const std::string& Reference() const { return m_reference; }
    const SimDeviceDescription& Description() const { return m_description; }
    const SimDeviceFaults& Faults() const { return m_faults; }
    void SetFaults(const SimDeviceFaults& faults) { m_faults = faults; }

    // Port index by port name, else by package pin name (both without regard to case), or -1.
    int FindPort(std::string_view name) const;
    const SimPortCells& PortCells(int port) const { return m_portCells[port]; }
    // The port a cell serves, -1 for none.
    int CellPort(std::size_t cell) const { return m_cellPorts[cell]; }

    InstructionKind Instruction() const { return m_instruction; }
    bool BoundarySelected() const;
    // EXTEST and CLAMP drive the pins from the update latches; HIGHZ disables every driver.
    bool DrivesFromLatches() const {
        return m_instruction == InstructionKind::Extest || m_instruction == InstructionKind::Clamp;
    }
    // What control cell `cell` holds while the system logic (not modelled) keeps its drivers
    // off: the disable value of the cells it controls.
    bool ControlDisableValue(std::size_t cell) const { return m_controlDisables[cell]; }
    bool Latch(int cell) const { return GetBit(m_latches.data(), static_cast<std::size_t>(cell)); }
    std::optional<std::uint32_t> Idcode() const;
    std::size_t BoundaryLength() const;

    // Test-Logic-Reset: IDCODE, or BYPASS for a device without one.
    void Reset();
    void CaptureIr();
    void UpdateIr();
    // Loads the selected data register; capture holds the boundary register's captured bits
    // (BoundaryLength() of them) and is read only when the boundary register is selected.
    void CaptureDr(const BitWords& capture);
    // True when the update latches changed; changed then holds a 1 for each cell that did.
    bool UpdateDr(BitWords& changed);
    // Shifts count bits through the IR or the selected data register (see ShiftRegister).
    void Shift(bool ir, const std::uint64_t* in, std::uint64_t* out, std::size_t count);

    // The IR's current shift stage and the opcode last updated, for tests.
    std::uint64_t IrShiftValue() const { return LoadBits(m_ir.data(), 0, m_description.irLength); }

private:
    std::size_t DrLength() const;

    std::string m_reference;
    SimDeviceDescription m_description;
    std::vector<InstructionKind> m_instructionKinds;  // per m_description.instructions
    std::vector<SimPortCells> m_portCells;
    std::vector<int> m_cellPorts;
    std::vector<bool> m_controlDisables;  // per cell
    SimDeviceFaults m_faults;
    InstructionKind m_instruction = InstructionKind::Bypass;
    BitWords m_ir;
    BitWords m_dr;
    std::size_t m_drLength = 1;
    BitWords m_latches;
};
