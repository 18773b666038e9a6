/*
 * Maps cell function and disable result names to their enums, and checks a device description
 * before the simulator uses it. The lookups are linear searches over small constant tables and
 * ignore case. CheckDescription stops at the first problem and returns its text, so later checks
 * can build on earlier ones, such as the IR mask on a valid IR length.
 */
#include "sim/board/device_description.h"

#include <set>

#include "base/strings.h"

namespace {

struct CellFunctionName {
    const char* name;
    SimCellFunction function;
};
constexpr CellFunctionName kCellFunctions[] = {
    {"INPUT", SimCellFunction::Input},
    {"OUTPUT2", SimCellFunction::Output2},
    {"OUTPUT3", SimCellFunction::Output3},
    {"CONTROL", SimCellFunction::Control},
    {"CONTROLR", SimCellFunction::ControlR},
    {"BIDIR", SimCellFunction::Bidir},
    {"CLOCK", SimCellFunction::Clock},
    {"INTERNAL", SimCellFunction::Internal},
    {"OBSERVE_ONLY", SimCellFunction::ObserveOnly},
};

struct DisableResultName {
    const char* name;
    SimDisableResult result;
};
constexpr DisableResultName kDisableResults[] = {
    {"Z", SimDisableResult::Z},         {"WEAK0", SimDisableResult::Weak0},
    {"WEAK1", SimDisableResult::Weak1}, {"PULL0", SimDisableResult::Pull0},
    {"PULL1", SimDisableResult::Pull1}, {"KEEPER", SimDisableResult::Keeper},
};

// The kinds that can drive a pin. BIDIR counts here although it also samples its pin.
bool IsOutputCell(SimCellFunction f) {
    return f == SimCellFunction::Output2 || f == SimCellFunction::Output3 ||
           f == SimCellFunction::Bidir;
}

}  // namespace

// An unknown name gives nullopt, so the caller decides how to report it.
std::optional<SimCellFunction> SimCellFunctionFromName(std::string_view name) {
    for (const auto& entry : kCellFunctions) {
        if (EqualsNoCase(name, entry.name))
            return entry.function;
    }
    return std::nullopt;
}

std::optional<SimDisableResult> SimDisableResultFromName(std::string_view name) {
    for (const auto& entry : kDisableResults) {
        if (EqualsNoCase(name, entry.name))
            return entry.result;
    }
    return std::nullopt;
}

std::string CheckDescription(const SimDeviceDescription& d) {
    // The IR needs two bits to capture 01, and opcodes are held in 64 bits, which sets the upper
    // limit.
    if (d.irLength < 2 || d.irLength > 64) {
        return Format("IR length %d is outside 2..64", d.irLength);
    }
    if ((d.irCapture & 3u) != 1u)
        return "the IR capture value does not end in 01";
    // Shifting a 64-bit value by 64 is undefined, so that length gets its own all-ones mask. A
    // length of 4 gives 16 - 1 = 15, and an opcode of 16 then fails the check.
    const std::uint64_t irMask =
        d.irLength == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << d.irLength) - 1;
    if (d.irCapture & ~irMask)
        return "the IR capture value is longer than the IR";
    for (const auto& instruction : d.instructions) {
        if (instruction.opcode & ~irMask) {
            return Format("instruction %s: opcode is longer than the IR", instruction.name.c_str());
        }
    }
    // The set orders names without regard to case, so "D0" and "d0" collide as duplicates, and a
    // cell may spell its port in either way.
    std::set<std::string, decltype([](const std::string& a, const std::string& b) {
                 return CompareNoCase(a, b) < 0;
             })>
        ports;
    for (const auto& port : d.ports) {
        if (port.name.empty())
            return "a port without a name";
        if (!ports.insert(port.name).second)
            return "port " + port.name + " is listed twice";
    }
    const int cellCount = static_cast<int>(d.cells.size());
    for (int i = 0; i < cellCount; ++i) {
        const SimCell& cell = d.cells[i];
        if (cell.safe < -1 || cell.safe > 1)
            return Format("cell %d: safe value is not 0, 1 or X", i);
        if (!cell.port.empty() && !ports.count(cell.port)) {
            return Format("cell %d: port %s is not a port of the device", i, cell.port.c_str());
        }
        // These kinds read or drive a pin, and the board looks up that pin through the port when
        // it captures. Control and internal cells may do without one.
        if (IsOutputCell(cell.function) || cell.function == SimCellFunction::Input ||
            cell.function == SimCellFunction::Clock ||
            cell.function == SimCellFunction::ObserveOnly) {
            if (cell.port.empty())
                return Format("cell %d: needs a port", i);
        }
        // This must precede the lookup in d.cells below. Negative numbers pass, as they mean that
        // the cell has no control cell.
        if (cell.control >= cellCount) {
            return Format("cell %d: control cell %d is out of range", i, cell.control);
        }
        // The control cell may come later in the list than the cell that names it, since its
        // function is read straight from the description.
        if (cell.control >= 0) {
            const SimCellFunction f = d.cells[cell.control].function;
            if (f != SimCellFunction::Control && f != SimCellFunction::ControlR) {
                return Format("cell %d: cell %d is not a control cell", i, cell.control);
            }
        }
        if (cell.disableValue < 0 || cell.disableValue > 1) {
            return Format("cell %d: disable value is not 0 or 1", i);
        }
    }
    return {};
}
