// The BSDL reader's attribute parsers, the pin-map constant and the tables derived after the
// whole file was read.

#include <algorithm>

#include "base/files.h"
#include "base/scan_limits.h"
#include "base/strings.h"
#include "engine/bsdl/bsdl_reader.h"
#include "engine/bsdl/bsdl_reader_text.h"
#include "engine/bsdl/no_case_index.h"

using namespace bsdl_text;

namespace {

// Walks the tokens of an attribute's joined text as they are split off. Reads past the end
// give an empty token, so a walk that runs out stops where the grammar allows it.
class TextCursor {
public:
    TextCursor(CStringTokenTable& tokenizer, std::string_view text)
        : m_tokenizer(tokenizer), m_scan(tokenizer.BeginScan(text)) {
        Advance();
    }
    bool AtEnd() const { return !m_has; }
    const CStringToken& Peek() const { return m_has ? m_token : m_empty; }
    // The text of the current token; the cursor moves on.
    std::string_view Take() {
        const std::string_view text = m_has ? m_token.text : std::string_view();
        Advance();
        return text;
    }
    bool TakePunct(char c) {
        if (!IsPunct(Peek(), c))
            return false;
        Advance();
        return true;
    }

private:
    void Advance() { m_has = m_tokenizer.NextToken(m_scan, m_token); }

    CStringTokenTable& m_tokenizer;
    CStringTokenTable::Scan m_scan;
    CStringToken m_token;
    CStringToken m_empty;
    bool m_has = false;
};

std::int32_t CellFunctionCode(std::string_view word) {
    static constexpr std::pair<std::string_view, std::int32_t> kFunctions[] = {
        {"input", kCellInput},       {"clock", kCellClock},     {"output2", kCellOutput2},
        {"output3", kCellOutput3},   {"control", kCellControl}, {"controlr", kCellControlr},
        {"internal", kCellInternal}, {"bidir", kCellBidir},     {"observe_only", kCellObserveOnly},
    };
    for (const auto& [name, code] : kFunctions)
        if (IsKeyword(word, name))
            return code;
    return kCellNone;
}

std::int32_t DisableResultCode(std::string_view word) {
    static constexpr std::pair<std::string_view, std::int32_t> kResults[] = {
        {"z", kDisableZ},         {"weak0", kDisableWeak0}, {"weak1", kDisableWeak1},
        {"pull0", kDisablePull0}, {"pull1", kDisablePull1}, {"keeper", kDisableKeeper},
    };
    for (const auto& [name, code] : kResults)
        if (IsKeyword(word, name))
            return code;
    return kDisableNone;
}

// The compiled file holds each opcode in 32 bits.
constexpr std::int32_t kMaxInstructionBits = 32;

// A package name becomes part of a file name: it must not carry a separator or "..".
bool IsSafeNamePart(std::string_view name) {
    return IsPlainFileName(name) && name.find("..") == std::string_view::npos;
}

}  // namespace

int CBSDLFile::FindPortIndex(std::string_view baseName) {
    // The index holds views into the port table: rebuilt whenever the table changed.
    NoCaseIndex<int>& portIndex = m_scratch->portIndex;
    if (m_portIndexSize != m_ports.size()) {
        portIndex.Reset(m_ports.size());
        for (std::size_t i = 0; i < m_ports.size(); ++i)
            portIndex.TryEmplace(m_ports[i].baseName, static_cast<int>(i));
        m_portIndexSize = m_ports.size();
    }
    const int* index = portIndex.Find(baseName);
    return index ? *index : -1;
}

int CBSDLFile::ParsePinMapConstant() {
    CStringToken t;
    if (int e = Expect("constant"))
        return e;
    if (int e = Next(t))
        return e;
    const std::string packageName(t.text);
    if (!IsSafeNamePart(packageName))
        return Fail(kBsdlSyntax);
    if (int e = ExpectPunct(':'))
        return e;
    if (int e = Expect("PIN_MAP_STRING"))
        return e;
    if (int e = ExpectPunct(':'))
        return e;
    if (int e = ExpectPunct('='))
        return e;
    std::string map;
    for (;;) {
        if (int e = Next(t))
            return e;
        if (!IsString(t))
            return Fail(kBsdlSyntax);
        map += StripQuotes(t.text);
        if (int e = Next(t))
            return e;
        if (IsPunct(t, ';'))
            break;
        if (!IsPunct(t, '&'))
            return Fail(kBsdlSyntax);
    }

    CPinInfoTable pins;
    pins.packageName = packageName;
    TextCursor c(m_text, map);
    std::vector<std::string_view> list;
    while (!c.AtEnd()) {
        const std::string_view port = c.Take();
        if (c.AtEnd())
            break;
        if (!c.TakePunct(':'))
            return Fail(kBsdlSyntax);
        if (c.AtEnd())
            break;
        if (c.TakePunct('(')) {
            list.clear();
            bool closed = false;
            while (!c.AtEnd()) {
                list.push_back(c.Take());
                if (c.AtEnd())
                    break;
                if (c.TakePunct(','))
                    continue;
                if (!c.TakePunct(')'))
                    return Fail(kBsdlSyntax);
                closed = true;
                break;
            }
            if (!closed)
                break;
            if (int e = AddPinInfo(pins, port, list))
                return e;
        } else {
            pins.push_back({std::string(port), std::string(c.Take())});
        }
        if (c.AtEnd())
            break;
        if (!c.TakePunct(','))
            return Fail(kBsdlSyntax);
    }
    m_packages.push_back(std::move(pins));
    return 0;
}

// Pin k of the list goes to bit k of the port, in declaration order. A list longer than the
// port's bits is an error, never a walk into the ports declared after it.
int CBSDLFile::AddPinInfo(CPinInfoTable& map, std::string_view portName,
                          const std::vector<std::string_view>& pins) {
    const int first = FindPortIndex(portName);
    if (first < 0)
        return Fail(kBsdlSyntax);
    for (std::size_t k = 0; k < pins.size(); ++k) {
        const std::size_t at = static_cast<std::size_t>(first) + k;
        if (at >= m_ports.size() || !IsKeyword(m_ports[at].baseName, portName))
            return Fail(kBsdlSyntax);
        map.push_back({m_ports[at].portName, std::string(pins[k])});
    }
    return 0;
}

int CBSDLFile::ParseTapScan(std::string_view name, bool clockForm) {
    std::string port;
    if (int e = ReadAttributeTarget(name, &port))
        return e;
    m_tapPorts.push_back(std::move(port));
    CStringToken t;
    if (int e = Expect("signal"))
        return e;
    if (int e = Expect("is"))
        return e;
    if (clockForm) {
        if (int e = ExpectPunct('('))
            return e;
        if (int e = Next(t))
            return e;
        if (!ParseReal(t.text, m_bsdl.tckFrequency))
            return FailQuoting(kBsdlNotANumber, t.text);
        if (int e = ExpectPunct(','))
            return e;
        if (int e = Next(t))
            return e;  // the edge, not checked
        if (int e = ExpectPunct(')'))
            return e;
    } else {
        if (int e = Expect("true"))
            return e;
    }
    return ExpectPunct(';');
}

int CBSDLFile::ParseCompliancePatterns() {
    return ReadAttributeString("COMPLIANCE_PATTERNS", m_bsdl.complianceText, false);
}

int CBSDLFile::ParseDesignWarning() {
    return ReadAttributeString("DESIGN_WARNING", m_bsdl.designWarningText, true);
}

int CBSDLFile::ParseUsercodeRegister() {
    return ReadAttributeString("USERCODE_REGISTER", m_bsdl.usercodeText, false);
}

// Scans need at least two IR bits (the standard's mandatory "01" capture), and the compiled
// file holds 32-bit opcodes: a longer register is refused saying so.
int CBSDLFile::ParseInstructionLength() {
    std::string written;
    if (int e = ReadAttributeValue("INSTRUCTION_LENGTH", written))
        return e;
    // A length beyond 32-bit numbers is too long as well, told as it is written.
    if (IsInteger(written) && !ParseInteger(written, m_bsdl.instructionLength))
        return FailQuoting(kBsdlInstructionTooLong, written);
    if (int e = ReadNumber(written, m_bsdl.instructionLength))
        return e;
    if (m_bsdl.instructionLength < 2)
        return Fail(kBsdlSyntax);
    if (m_bsdl.instructionLength > kMaxInstructionBits)
        return FailQuoting(kBsdlInstructionTooLong, written);
    return 0;
}

// A register longer than any scan carries could never be shifted. Whether the cells listed
// fill it is known once the whole file was read (CheckCellNumbers).
int CBSDLFile::ParseBoundaryLength() {
    std::string written;
    if (int e = ReadAttributeValue("BOUNDARY_LENGTH", written))
        return e;
    m_boundaryLengthLine = m_lineNumber;
    std::int32_t length = 0;
    if (IsInteger(written) && !ParseInteger(written, length))
        return FailQuoting(kBsdlBoundaryLengthTooLong, written);
    if (!ParseInteger(written, length) || length < 1)
        return FailQuoting(kBsdlBoundaryLengthNotPositive, written);
    if (static_cast<std::uint32_t>(length) > kMaxScanBits)
        return FailQuoting(kBsdlBoundaryLengthTooLong, written);
    m_bsdl.boundaryLength = length;
    return 0;
}

// The identification register is 32 bits: a shorter or longer string names no device. The
// error names the line where the attribute begins, whichever of its lines holds the fault.
int CBSDLFile::ParseIdcodeRegister() {
    const int attributeLine = m_lineNumber;
    std::string text;
    if (int e = ReadAttributeString("IDCODE_REGISTER", text, false))
        return e;
    if (!ParseBitString(text, 0, m_bsdl.idcode) || !ParseBitMask(text, m_bsdl.idcodeMask))
        return Fail(kBsdlSyntax);
    if (text.size() != 32) {
        m_errorLine = attributeLine;
        return kBsdlSyntax;
    }
    return 0;
}

int CBSDLFile::ParseInstructionCapture() {
    std::string text;
    if (int e = ReadAttributeString("INSTRUCTION_CAPTURE", text, false))
        return e;
    const std::string_view bits = TrimView(text, " \t\r\n");
    if (!ParseBitString(bits, 1, m_bsdl.captureValue) || !ParseBitMask(bits, m_bsdl.captureMask))
        return Fail(kBsdlSyntax);
    m_bsdl.capturePresent = true;
    return 0;
}

int CBSDLFile::ParseInstructionOpcode() {
    std::string text;
    if (int e = ReadAttributeString("INSTRUCTION_OPCODE", text, false))
        return e;
    m_bsdl.AllocateInstructionTable();
    TextCursor c(m_text, text);
    std::vector<std::string_view> opcodes;
    while (!c.AtEnd()) {
        const std::string_view name = c.Take();
        if (IsKeyword(name, "extest"))
            m_extestSeen = true;
        if (IsKeyword(name, "sample"))
            m_sampleSeen = true;
        if (IsKeyword(name, "bypass"))
            m_bypassSeen = true;
        if (c.AtEnd())
            break;
        if (!c.TakePunct('('))
            return Fail(kBsdlSyntax);
        opcodes.clear();
        bool closed = false;
        while (!c.AtEnd()) {
            opcodes.push_back(c.Take());
            // Behind an opcode only "," or ")" count; other tokens are ignored.
            while (!c.AtEnd() && !IsPunct(c.Peek(), ',') && !IsPunct(c.Peek(), ')')) c.Take();
            if (c.TakePunct(','))
                continue;
            closed = c.TakePunct(')');
            break;
        }
        if (!closed)
            break;
        if (int e = AddInstruction(name, opcodes))
            return e;
        if (c.AtEnd())
            break;
        if (!c.TakePunct(','))
            return Fail(kBsdlSyntax);
    }
    return 0;
}

int CBSDLFile::AddInstruction(std::string_view name, const std::vector<std::string_view>& opcodes) {
    CInstruction instruction;
    instruction.name = name;
    for (std::string_view text : opcodes) {
        std::uint32_t value;
        if (static_cast<std::int64_t>(text.size()) != m_bsdl.instructionLength ||
            !ParseBitString(text, 0, value))
            return Fail(kBsdlSyntax);
        instruction.opcodes.push_back(value);
    }
    m_bsdl.instructions->push_back(std::move(instruction));
    return 0;
}

int CBSDLFile::ParseInstructionPrivate() {
    std::string text;
    if (int e = ReadAttributeString("INSTRUCTION_PRIVATE", text, false))
        return e;
    CPrivateInstructionNameTable& names = m_bsdl.AllocatePrivateInstructionNameTable();
    TextCursor c(m_text, text);
    while (!c.AtEnd()) {
        names.emplace_back(c.Take());
        if (c.AtEnd())
            break;
        if (!c.TakePunct(','))
            return Fail(kBsdlSyntax);
    }
    return 0;
}

int CBSDLFile::ParseRegisterAccess() {
    std::string text;
    if (int e = ReadAttributeString("REGISTER_ACCESS", text, false))
        return e;
    CRegisterTable& registers = m_bsdl.AllocateRegisterTable();
    if (!m_bsdl.instructions)
        return 0;
    // "[" and "]" split register lengths here, and "&" is no delimiter.
    m_text.m_delimiters = kRegisterAccessDelimiters;
    TextCursor c(m_text, text);
    m_text.m_delimiters = kDelimiters;
    CInstructionTable& instructions = *m_bsdl.instructions;
    while (!c.AtEnd()) {
        const std::string_view registerName = c.Take();
        if (c.AtEnd())
            break;
        std::int32_t length = 0;
        if (c.TakePunct('[')) {
            if (int e = ReadTextNumber(c.Take(), length))
                return e;
            if (c.AtEnd())
                break;
            if (!c.TakePunct(']'))
                return Fail(kBsdlSyntax);
            if (c.AtEnd())
                break;
            if (!c.TakePunct('('))
                return Fail(kBsdlSyntax);
        } else if (!c.TakePunct('(')) {
            return Fail(kBsdlSyntax);
        }
        bool closed = false;
        while (!c.AtEnd() && !closed) {
            const std::string_view instructionName = c.Take();
            std::string_view captures;
            bool separated = false;
            while (!c.AtEnd()) {
                if (IsKeyword(c.Peek().text, "CAPTURES")) {
                    c.Take();
                    captures = c.Take();
                    continue;
                }
                const bool comma = IsPunct(c.Peek(), ',');
                if (!comma && !IsPunct(c.Peek(), ')'))
                    return Fail(kBsdlSyntax);
                c.Take();
                const int index = instructions.IndexOf(instructionName);
                if (index < 0)
                    return 0;  // an instruction INSTRUCTION_OPCODE lacks ends it
                instructions[static_cast<std::size_t>(index)].registerName = registerName;
                instructions[static_cast<std::size_t>(index)].captureText = captures;
                separated = true;
                closed = !comma;
                break;
            }
            if (!separated)
                break;
        }
        if (!closed)
            break;
        if (length != 0)
            registers.push_back({std::string(registerName), length});
        if (c.AtEnd())
            break;
        if (!c.TakePunct(','))
            return Fail(kBsdlSyntax);
    }
    return 0;
}

int CBSDLFile::ParseBoundaryRegister() {
    // The text comes from the rest of this line and the lines after it: room for that much
    // is made once, so the text never grows by copying itself.
    std::string& text = m_scratch->registerText;
    text.reserve(m_line.Source().size() + m_file.BytesLeft());
    if (int e = ReadAttributeString("BOUNDARY_REGISTER", text, false))
        return e;
    m_boundaryRegisterLine = m_lineNumber;
    CBoundaryRegister& cells = m_bsdl.AllocateBoundaryRegister();
    // A cell takes more than eight characters of text: a huge BOUNDARY_LENGTH reserves no
    // more than the text can hold.
    if (m_bsdl.boundaryLength > 0)
        cells.reserve(std::min(static_cast<std::size_t>(m_bsdl.boundaryLength), text.size() / 8));
    TextCursor c(m_text, text);
    CCell cell;
    while (!c.AtEnd()) {
        cell.Clear();
        if (int e = ReadTextNumber(c.Take(), cell.cellNumber))
            return e;
        if (c.AtEnd())
            break;
        if (!c.TakePunct('('))
            return Fail(kBsdlSyntax);
        if (c.AtEnd())
            break;
        cell.cellName = c.Take();
        if (c.AtEnd())
            break;
        if (!c.TakePunct(','))
            return Fail(kBsdlSyntax);
        // The port's tokens up to the next ",", joined: D ( 3 ) is D(3) again.
        while (!c.AtEnd() && !IsPunct(c.Peek(), ',')) cell.portName += c.Take();
        if (!c.TakePunct(','))
            break;
        if (c.AtEnd())
            break;
        cell.function = CellFunctionCode(c.Take());
        if (cell.function == kCellNone)
            return Fail(kBsdlSyntax);
        if (c.AtEnd())
            break;
        if (!c.TakePunct(','))
            return Fail(kBsdlSyntax);
        if (c.AtEnd())
            break;
        const std::string_view safe = c.Take();
        if (safe == "0")
            cell.safeValue = kSafe0;
        else if (safe == "1")
            cell.safeValue = kSafe1;
        else if (safe == "X" || safe == "x")
            cell.safeValue = kSafeX;
        else
            return Fail(kBsdlSyntax);
        if (c.AtEnd())
            break;
        if (c.TakePunct(',')) {
            if (int e = ReadTextNumber(c.Take(), cell.controlCell))
                return e;
            if (c.AtEnd())
                break;
            if (!c.TakePunct(','))
                return Fail(kBsdlSyntax);
            if (c.AtEnd())
                break;
            const std::string_view disable = c.Take();
            if (int e = ReadTextNumber(disable, cell.disableValue))
                return e;
            // A control cell disables its outputs with 0 or with 1.
            if (cell.disableValue > 1)
                return FailInText(kBsdlSyntax, disable);
            m_bsdl.boundaryFillBit = cell.disableValue != 0 ? 1 : 0;
            if (c.AtEnd())
                break;
            if (!c.TakePunct(','))
                return Fail(kBsdlSyntax);
            if (c.AtEnd())
                break;
            cell.disableResult = DisableResultCode(c.Take());
            if (cell.disableResult == kDisableNone)
                return Fail(kBsdlSyntax);
            if (c.AtEnd())
                break;
        }
        if (!c.TakePunct(')'))
            return Fail(kBsdlSyntax);
        cells.push_back(std::move(cell));
        if (c.AtEnd())
            break;
        if (!c.TakePunct(','))
            return Fail(kBsdlSyntax);
    }
    return 0;
}

// The cells listed must be enough to fill BOUNDARY_LENGTH, and they and their control cells
// must lie inside it, or scans would read and write past the register's vector.
int CBSDLFile::CheckCellNumbers() {
    const std::int32_t length = m_bsdl.boundaryLength;
    const std::size_t listed = m_bsdl.boundaryRegister ? m_bsdl.boundaryRegister->size() : 0;
    if (listed < static_cast<std::size_t>(length)) {
        m_errorLine = m_boundaryLengthLine;
        m_errorValue = static_cast<std::int32_t>(listed);
        return kBsdlBoundaryLengthOverCells;
    }
    // Numbers are never negative (ParseInteger reads no sign); a cell without control cell
    // holds kNoCell there.
    for (const CCell& cell : *m_bsdl.boundaryRegister) {
        for (const std::int32_t number : {cell.cellNumber, cell.controlCell}) {
            if (number >= length) {
                m_errorLine = m_boundaryRegisterLine;
                m_errorValue = number;
                return kBsdlCellOutsideRegister;
            }
        }
    }
    return 0;
}

void CBSDLFile::BuildPortCellmaps() {
    CPortCellmapTable& maps = m_bsdl.AllocatePortCellmapTable();
    if (!m_bsdl.boundaryRegister)
        return;
    const CBoundaryRegister& cells = *m_bsdl.boundaryRegister;
    maps.reserve(std::min(m_ports.size(), cells.size()));
    // Cells of each port in register order: the first in the map, the rest chained.
    NoCaseIndex<std::pair<int, int>>& firstLast = m_scratch->cellChains;
    firstLast.Reset(cells.size());
    std::vector<int>& next = m_scratch->nextCell;
    next.assign(cells.size(), -1);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int index = static_cast<int>(i);
        auto [chain, added] = firstLast.TryEmplace(cells[i].portName, {index, index});
        if (!added) {
            next[static_cast<std::size_t>(chain->second)] = index;
            chain->second = index;
        }
    }
    NoCaseIndex<bool> tapPorts;
    tapPorts.Reset(m_tapPorts.size());
    for (const std::string& name : m_tapPorts) tapPorts.TryEmplace(name, true);
    for (const CPortInfo& port : m_ports) {
        if (port.direction == kDirLinkage || tapPorts.Find(port.portName))
            continue;
        const std::pair<int, int>* chain = firstLast.Find(port.portName);
        if (!chain)
            continue;
        CPortCellmap map;
        map.portName = port.portName;
        map.portType = port.direction == kDirIn    ? kPortInput
                       : port.direction == kDirOut ? kPortOutput
                                                   : kPortBidir;
        for (int i = chain->first; i >= 0; i = next[static_cast<std::size_t>(i)])
            AssignCell(map, cells[static_cast<std::size_t>(i)]);
        maps.push_back(std::move(map));
    }
}

// A later cell of the port overwrites what an earlier one set.
void CBSDLFile::AssignCell(CPortCellmap& map, const CCell& cell) {
    switch (cell.function) {
        case kCellInput:
        case kCellClock:
            map.inputCell = cell.cellNumber;
            break;
        case kCellOutput2:
            map.outputCell = cell.cellNumber;
            break;
        case kCellOutput3:
            map.outputCell = cell.cellNumber;
            if (map.portType == kPortOutput)
                map.portType = kPortOutput3;
            else if (map.portType == kPortBidir)
                map.portType = kPortBidir3;
            break;
        case kCellBidir:
            map.inputCell = map.outputCell = cell.cellNumber;
            break;
        case kCellObserveOnly:
            map.observeOnlyCell = cell.cellNumber;
            break;
        default:
            break;
    }
    if (cell.controlCell >= 0) {
        map.controlCell = cell.controlCell;
        map.disableValue = cell.disableValue;
        map.disableResult = cell.disableResult;
    }
}

// Pin names start empty for each package, so a port the package lacks never keeps the pin
// of the package before.
void CBSDLFile::AssignPinNames(const CPinInfoTable& pinMap) {
    NoCaseIndex<const CPinInfo*>& firstByPort = m_scratch->pinByPort;
    firstByPort.Reset(pinMap.size());
    for (const CPinInfo& pin : pinMap) firstByPort.TryEmplace(pin.portName, &pin);
    for (CPortCellmap& map : *m_bsdl.portCellmaps) {
        const CPinInfo* const* pin = firstByPort.Find(map.portName);
        if (pin)
            map.pinName = (*pin)->pinName;
        else
            map.pinName.clear();
    }
}

int CBSDLFile::BuildDerivedTables(CBSDLTable& result) {
    BuildPortCellmaps();
    CBSDLTable built;
    built.reserve(m_packages.size());
    for (std::size_t k = 0; k < m_packages.size(); ++k) {
        const CPinInfoTable& package = m_packages[k];
        m_bsdl.packageName = package.packageName;
        AssignPinNames(package);
        m_bsdl.cbsFileName = MakeCbsFileName(m_bsdl.bsdlFileName, package.packageName,
                                             m_packages.size(), m_bsdl.idcode);
        if (!IsPlainFileName(m_bsdl.cbsFileName))
            return Fail(kBsdlSyntax);
        // Each package owns its own tables; the last takes the working tables themselves.
        if (k + 1 < m_packages.size()) {
            m_bsdl.portInfos = m_ports;
            m_bsdl.pinMap = package;
            built.push_back(m_bsdl);
        } else {
            m_bsdl.portInfos = std::move(m_ports);
            m_bsdl.pinMap = std::move(m_packages[k]);
            built.push_back(std::move(m_bsdl));
        }
    }
    result.insert(result.end(), std::make_move_iterator(built.begin()),
                  std::make_move_iterator(built.end()));
    return 0;
}

std::string CBSDLFile::MakeCbsFileName(std::string_view bsdlFileName, std::string_view packageName,
                                       std::size_t packageCount, std::uint32_t idcode) {
    std::string base(bsdlFileName);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot != 0)
        base.resize(dot);
    if (packageCount > 1 && ToLowerAscii(base).find(ToLowerAscii(packageName)) == std::string::npos)
        base.append("_").append(packageName);
    return base + "_" + std::to_string(idcode >> 28) + ".cbs";
}
