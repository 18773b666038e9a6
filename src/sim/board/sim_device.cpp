/*
 * Holds the registers of one chain device and moves bits between them as the board walks the TAP
 * states. The constructor turns the description into index tables and starting latches; UpdateIr
 * picks the instruction, which decides what CaptureDr loads and how long that register is. Shift
 * and UpdateDr work on the length CaptureDr stored, so a data scan has to begin with a capture.
 * Faults are looked up when a value is needed and never written into the description. Nothing here
 * takes a lock, so the caller must serialise the calls.
 */
#include "sim/board/sim_device.h"

#include <algorithm>
#include <utility>

#include "base/strings.h"

namespace {

// The whole name must match, without regard to case: "sample" gives SamplePreload, while a name
// outside the table, such as "RUNBIST", falls through to Bypass.
InstructionKind KindOfName(std::string_view name) {
    struct Entry {
        const char* name;
        InstructionKind kind;
    };
    static constexpr Entry kKinds[] = {
        {"BYPASS", InstructionKind::Bypass},
        {"SAMPLE", InstructionKind::SamplePreload},
        {"PRELOAD", InstructionKind::SamplePreload},
        {"SAMPLE/PRELOAD", InstructionKind::SamplePreload},
        {"EXTEST", InstructionKind::Extest},
        {"IDCODE", InstructionKind::Idcode},
        {"USERCODE", InstructionKind::Usercode},
        {"HIGHZ", InstructionKind::Highz},
        {"CLAMP", InstructionKind::Clamp},
    };
    for (const auto& entry : kKinds) {
        if (EqualsNoCase(name, entry.name))
            return entry.kind;
    }
    return InstructionKind::Bypass;
}

// Bidir is in this set and in that of DrivesPin, so one such cell can become both the input and
// the output cell of its port.
bool ReadsPin(SimCellFunction f) {
    return f == SimCellFunction::Input || f == SimCellFunction::Clock ||
           f == SimCellFunction::ObserveOnly || f == SimCellFunction::Bidir;
}

bool DrivesPin(SimCellFunction f) {
    return f == SimCellFunction::Output2 || f == SimCellFunction::Output3 ||
           f == SimCellFunction::Bidir;
}

}  // namespace

CSimDevice::CSimDevice(std::string reference, SimDeviceDescription description)
    : m_reference(std::move(reference)), m_description(std::move(description)) {
    // One kind per instruction in the same order, because UpdateIr uses the index of the matching
    // opcode here.
    for (const auto& instruction : m_description.instructions) {
        m_instructionKinds.push_back(KindOfName(instruction.name));
    }
    m_portCells.resize(m_description.ports.size());
    m_cellPorts.assign(m_description.cells.size(), -1);
    for (int i = 0; i < static_cast<int>(m_description.cells.size()); ++i) {
        const SimCell& cell = m_description.cells[i];
        if (cell.port.empty())
            continue;
        // The result is used as an index without a test for -1, so each cell's port must name one
        // of the ports.
        m_cellPorts[i] = FindPort(cell.port);
        SimPortCells& cells = m_portCells[m_cellPorts[i]];
        // A later cell wins, as in the compiled description's cell maps.
        if (ReadsPin(cell.function))
            cells.input = i;
        // Output and control are set together, so the control cell always belongs to the output
        // cell that won.
        if (DrivesPin(cell.function)) {
            cells.output = i;
            cells.control = cell.control;
        }
    }
    // The disable value belongs to the cells a control cell controls (BSDL), not to the
    // control cell itself; a control cell that controls nothing keeps its own.
    const auto& all = m_description.cells;
    m_controlDisables.assign(all.size(), false);
    for (std::size_t i = 0; i < all.size(); ++i) m_controlDisables[i] = all[i].disableValue != 0;
    std::vector<bool> named(all.size(), false);
    // The first cell that names a control cell decides. If cells 3 and 4 both name control cell 7
    // with disable values 0 and 1, entry 7 becomes false and cell 4 is skipped.
    for (const SimCell& cell : all) {
        if (cell.control < 0 || cell.control >= static_cast<int>(all.size()) ||
            named[cell.control])
            continue;
        named[cell.control] = true;
        m_controlDisables[cell.control] = cell.disableValue != 0;
    }
    m_ir.assign(WordsForBits(m_description.irLength), 0);
    m_dr.assign(1, 0);
    // The extra word keeps the buffer non-empty for a device without cells.
    m_latches.assign(WordsForBits(m_description.cells.size()) + 1, 0);
    for (int i = 0; i < static_cast<int>(m_description.cells.size()); ++i) {
        // Only a safe value of 1 sets the latch; anything else starts it at 0.
        SetBit(m_latches.data(), i, m_description.cells[i].safe == 1);
    }
    Reset();
}

int CSimDevice::FindPort(std::string_view name) const {
    const auto& ports = m_description.ports;
    // Names are tried on all ports before pins are, so if port 5 is named "12" and port 0 sits on
    // pin "12", the lookup of "12" gives 5.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (EqualsNoCase(ports[i].name, name))
            return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (!ports[i].pin.empty() && EqualsNoCase(ports[i].pin, name))
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::uint32_t> CSimDevice::Idcode() const {
    return m_faults.idcode ? m_faults.idcode : m_description.idcode;
}

std::size_t CSimDevice::BoundaryLength() const {
    return m_faults.boundaryLength ? *m_faults.boundaryLength : m_description.cells.size();
}

// A length fault of 0 makes this false, and SAMPLE and EXTEST then select the one-bit register.
bool CSimDevice::BoundarySelected() const {
    return (m_instruction == InstructionKind::SamplePreload ||
            m_instruction == InstructionKind::Extest) &&
           BoundaryLength() > 0;
}

std::size_t CSimDevice::DrLength() const {
    if (BoundarySelected())
        return BoundaryLength();
    if (m_instruction == InstructionKind::Idcode && Idcode())
        return 32;
    if (m_instruction == InstructionKind::Usercode && m_description.usercode)
        return 32;
    return 1;
}

// Only the instruction changes; the update latches keep their values through a reset.
void CSimDevice::Reset() {
    m_instruction = Idcode() ? InstructionKind::Idcode : InstructionKind::Bypass;
}

void CSimDevice::CaptureIr() {
    const std::uint64_t capture =
        m_faults.irCapture ? *m_faults.irCapture : m_description.irCapture;
    StoreBits(m_ir.data(), 0, capture, static_cast<unsigned>(m_description.irLength));
}

void CSimDevice::UpdateIr() {
    const std::uint64_t opcode = IrShiftValue();
    // Set first, so an opcode that matches nothing leaves Bypass. With duplicate opcodes the first
    // one listed wins.
    m_instruction = InstructionKind::Bypass;
    for (std::size_t i = 0; i < m_description.instructions.size(); ++i) {
        if (m_description.instructions[i].opcode == opcode) {
            m_instruction = m_instructionKinds[i];
            break;
        }
    }
}

void CSimDevice::CaptureDr(const BitWords& capture) {
    // The length is fixed here for the whole scan, so a fault set during shifting does not resize
    // it. m_dr only grows, so its size does not tell the register's length.
    m_drLength = DrLength();
    if (m_dr.size() < WordsForBits(m_drLength))
        m_dr.resize(WordsForBits(m_drLength));
    if (BoundarySelected()) {
        CopyBits(m_dr.data(), 0, capture.data(), 0, m_drLength);
    } else if (m_drLength == 32) {
        // Both values are present here, since DrLength gives 32 outside the boundary register only
        // after checking for them.
        const std::uint32_t value =
            m_instruction == InstructionKind::Idcode ? *Idcode() : *m_description.usercode;
        StoreBits(m_dr.data(), 0, value, 32);
    } else {
        StoreBits(m_dr.data(), 0, 0, 1);  // BYPASS captures 0
    }
}

bool CSimDevice::UpdateDr(BitWords& changed) {
    if (!BoundarySelected())
        return false;
    // A length fault can make the register longer or shorter than the cell list. With 10 cells, a
    // length of 12 updates 10 latches, and a length of 8 updates the first 8 and leaves the
    // others.
    const std::size_t cells = std::min(m_drLength, m_description.cells.size());
    changed.assign(WordsForBits(cells) + 1, 0);
    bool any = false;
    // Compares 64 cells at a time: 70 cells give a chunk of 64 into changed[0] and one of 6 into
    // changed[1]. The latches must still hold the old values, so the copy comes after the loop.
    for (std::size_t pos = 0; pos < cells; pos += 64) {
        const unsigned chunk = cells - pos >= 64 ? 64 : static_cast<unsigned>(cells - pos);
        const std::uint64_t diff =
            LoadBits(m_latches.data(), pos, chunk) ^ LoadBits(m_dr.data(), pos, chunk);
        changed[pos / 64] = diff;
        any = any || diff != 0;
    }
    if (any)
        CopyBits(m_latches.data(), 0, m_dr.data(), 0, cells);
    return any;
}

void CSimDevice::Shift(bool ir, const std::uint64_t* in, std::uint64_t* out, std::size_t count) {
    if (ir) {
        ShiftRegister(m_ir.data(), static_cast<std::size_t>(m_description.irLength), in, out,
                      count);
    } else {
        ShiftRegister(m_dr.data(), m_drLength, in, out, count);
    }
}
