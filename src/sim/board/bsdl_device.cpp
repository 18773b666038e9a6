/*
 * Turns compiled BSDL data into the simulator's plain device description. ReadBsdlDevice loads a
 * file into a table, picks one package and hands it to DescriptionFromBsdl, which translates cell
 * codes, parses the USERCODE and gathers ports from both the port list and the boundary cells.
 * Values are copied or mapped with little checking here; the result has to pass CheckDescription
 * before a board accepts the device.
 */
#include "sim/board/bsdl_device.h"

#include "base/strings.h"
#include "engine/bsdl/bsdl.h"
#include "engine/bsdl/bsdl_reader.h"

namespace {

// A code without a case becomes Internal, the one result besides the two control kinds that
// CheckDescription accepts without a port.
SimCellFunction FunctionOf(std::int32_t function) {
    switch (function) {
        case kCellInput:
            return SimCellFunction::Input;
        case kCellClock:
            return SimCellFunction::Clock;
        case kCellOutput2:
            return SimCellFunction::Output2;
        case kCellOutput3:
            return SimCellFunction::Output3;
        case kCellControl:
            return SimCellFunction::Control;
        case kCellControlr:
            return SimCellFunction::ControlR;
        case kCellBidir:
            return SimCellFunction::Bidir;
        case kCellObserveOnly:
            return SimCellFunction::ObserveOnly;
        default:
            return SimCellFunction::Internal;
    }
}

// Codes without a case fall back to Z, so a disabled driver simply lets go of its net.
SimDisableResult ResultOf(std::int32_t result) {
    switch (result) {
        case kDisableWeak0:
            return SimDisableResult::Weak0;
        case kDisableWeak1:
            return SimDisableResult::Weak1;
        case kDisablePull0:
            return SimDisableResult::Pull0;
        case kDisablePull1:
            return SimDisableResult::Pull1;
        case kDisableKeeper:
            return SimDisableResult::Keeper;
        default:
            return SimDisableResult::Z;
    }
}

// USERCODE as a 32-bit string of 0, 1 and X (blanks, quotes and '&' between pieces), X as 0.
std::optional<std::uint32_t> ParseUsercode(const std::string& text) {
    std::uint32_t value = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '0' || c == '1' || c == 'X' || c == 'x') {
            // The first character ends up as bit 31 and the last as bit 0, since each digit pushes
            // the earlier ones up.
            value = (value << 1) | (c == '1' ? 1u : 0u);
            ++bits;
        } else if (c != ' ' && c != '\t' && c != '"' && c != '&' && c != '\r' && c != '\n') {
            return std::nullopt;
        }
    }
    // Counting digits catches text that is too short or too long, and empty text, which has 0
    // bits. All of these mean there is no usercode.
    if (bits != 32)
        return std::nullopt;
    return value;
}

}  // namespace

SimDeviceDescription DescriptionFromBsdl(const CBSDL& bsdl) {
    SimDeviceDescription d;
    d.entity = bsdl.entityName;
    d.irLength = bsdl.instructionLength;
    // Without a capture pattern the default of 1 stays. Otherwise unknown bits are masked to 0 and
    // the low two are forced to 01: value 1101 with mask 0111 gives 0101.
    if (bsdl.capturePresent)
        d.irCapture = (bsdl.captureValue & bsdl.captureMask & ~3u) | 1u;
    if (bsdl.instructions) {
        for (const CInstruction& instruction : *bsdl.instructions) {
            // An instruction may have several opcodes; just the first is kept. The test also
            // guards front(), which is undefined on an empty list.
            if (!instruction.opcodes.empty()) {
                d.instructions.push_back({instruction.name, instruction.opcodes.front()});
            }
        }
    }
    // Zero stands for no IDCODE, so the optional stays empty instead of holding 0.
    if (bsdl.idcode != 0)
        d.idcode = bsdl.idcode;
    d.usercode = ParseUsercode(bsdl.usercodeText);
    d.maxTckHz = bsdl.tckFrequency;

    // Adds a port once, ignoring case, because CheckDescription rejects duplicates. The package
    // pin stays empty when there is no pin map or the port is not in it.
    auto addPort = [&](const std::string& name) {
        for (const SimPort& port : d.ports) {
            if (EqualsNoCase(port.name, name))
                return;
        }
        SimPort port{name, {}};
        CPinInfo pin;
        if (bsdl.pinMap && bsdl.pinMap->FindByPort(pin, name) >= 0)
            port.pin = pin.pinName;
        d.ports.push_back(std::move(port));
    };
    if (bsdl.portInfos) {
        for (const CPortInfo& info : *bsdl.portInfos) addPort(info.portName);
    }
    // A negative length is taken as 0; cast to size_t it would ask for an enormous vector.
    const int length = bsdl.boundaryLength > 0 ? bsdl.boundaryLength : 0;
    d.cells.resize(static_cast<std::size_t>(length));
    if (bsdl.boundaryRegister) {
        for (const CCell& source : *bsdl.boundaryRegister) {
            // Entries outside the register are dropped. Bits that no entry describes keep the
            // SimCell defaults: an internal cell with safe value X.
            if (source.cellNumber < 0 || source.cellNumber >= length)
                continue;
            SimCell& cell = d.cells[source.cellNumber];
            cell.function = FunctionOf(source.function);
            // "*" marks a cell without a pin, so its port stays empty. A port named just by a cell
            // is still added, as CheckDescription wants each cell's port in the port list.
            if (source.portName != "*" && !source.portName.empty()) {
                cell.port = source.portName;
                addPort(cell.port);
            }
            cell.safe = source.safeValue;
            // A control number outside the register becomes -1, which makes the output count as
            // always enabled.
            cell.control =
                source.controlCell >= 0 && source.controlCell < length ? source.controlCell : -1;
            cell.disableValue = source.disableValue ? 1 : 0;
            cell.disableResult = ResultOf(source.disableResult);
        }
    }
    return d;
}

bool ReadBsdlDevice(const std::filesystem::path& file, const std::string& package,
                    SimDeviceDescription& description, std::string& error) {
    CBSDLFile reader;
    CBSDLTable table;
    if (!reader.Read(file, table)) {
        error = file.string() + ": " + reader.GetErrorMessage();
        return false;
    }
    std::string names;
    for (const CBSDL& bsdl : table) {
        // With no package given, an entry matches just when it is the sole one. In a larger table
        // none matches, so the loop collects the names for the error text.
        if (package.empty() ? table.size() == 1 : EqualsNoCase(bsdl.packageName, package)) {
            description = DescriptionFromBsdl(bsdl);
            return true;
        }
        names += (names.empty() ? "" : ", ") + bsdl.packageName;
    }
    // The message lists the choices, as in "x.bsd: no package PQ; it has: DW, FK". The description
    // is left untouched on failure.
    error = file.string() +
            (package.empty() ? ": name one of its packages: "
                             : ": no package " + package + "; it has: ") +
            names;
    return false;
}
