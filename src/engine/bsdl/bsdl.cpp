/*
 * Stores, loads, copies and searches the compiled description of a device. One set of Serialize
 * functions serves both directions, so the order of their calls is the file format.
 * CBSDL::Serialize writes the scalars and texts first, then each optional table as a present flag,
 * a count and its elements; on loading, the count is checked before memory is reserved for it.
 * Lookups scan from the front and return the first match, some ignoring case and some not. Control
 * cell links gather marks through MarkPort, which FindPartlyMarkedLink then evaluates.
 */
#include "engine/bsdl/bsdl.h"

#include "base/archive.h"
#include "base/strings.h"

namespace {

// Smallest stored size of each element record, so that a count is never trusted beyond the
// bytes left: a string takes at least its one length byte.
constexpr std::size_t kMinRegisterBytes = 1 + 4;
// Empty name, empty register name, 4-byte opcode count with no opcodes, empty capture text: 7
// bytes. These sums must follow the Serialize functions; a sum larger than the real minimum could
// turn away valid tables.
constexpr std::size_t kMinInstructionBytes = 1 + 1 + 4 + 1;
constexpr std::size_t kMinCellBytes = 4 + 1 + 1 + 5 * 4;
constexpr std::size_t kMinNameBytes = 1;
// Two empty strings and seven 4-byte integers, 30 bytes.
constexpr std::size_t kMinPortCellmapBytes = 1 + 1 + 7 * 4;
constexpr std::size_t kMinPortInfoBytes = 1 + 4 + 1;
constexpr std::size_t kMinPinInfoBytes = 1 + 1;

// Serves the private instruction names, whose elements are plain strings without a Serialize
// member. Overload resolution prefers it to the template below.
void SerializeElement(Archive& ar, std::string& s) {
    ar.Serialize(s);
}

template <class T>
void SerializeElement(Archive& ar, T& element) {
    element.Serialize(ar);
}

// A table record: the count, then the elements in table order.
template <class Table>
void SerializeTable(Archive& ar, Table& table, std::size_t minElementBytes) {
    if (ar.IsStoring()) {
        ar.WriteCount(table.size());
        for (auto& element : table) SerializeElement(ar, element);
        return;
    }
    const std::size_t n = ar.ReadCount(minElementBytes);
    // What the count makes in memory is bounded by the bytes left too: a real table takes at
    // most a few times its bytes (short names in wide elements); a file of millions of empty
    // elements would take tens of times its size.
    constexpr std::size_t kMaxBytesPerFileByte = 16;
    // The fixed allowance keeps small tables near the end of a file from hitting the limit. With
    // 1,000,000 bytes left and elements of 32 bytes in memory, the limit is (16,000,000 +
    // 1,048,576) / 32 = 532,768 elements, although a million one-byte records would fit in those
    // bytes.
    constexpr std::size_t kSlackBytes = 1024 * 1024;
    // The budget is divided by the element size instead of multiplying n by it, so a huge n cannot
    // wrap around and pass.
    if (n >
        (kMaxBytesPerFileByte * ar.Remaining() + kSlackBytes) / sizeof(typename Table::value_type))
        throw ArchiveError("table larger than archive");
    table.clear();
    table.reserve(n);
    // Copies of one blank element: value-initialising each in place would zero it first.
    const typename Table::value_type blank{};
    for (std::size_t i = 0; i < n; ++i) SerializeElement(ar, table.emplace_back(blank));
}

// The present flag and, when present, the table record. A table whose flag reads 0 stays as
// it is.
template <class Table>
bool SerializeOptionalTable(Archive& ar, std::optional<Table>& table, std::size_t minElementBytes) {
    // When storing, this value is written; when loading, it is overwritten by the flag from the
    // file, and any nonzero value counts as present.
    std::int32_t present = table.has_value() ? 1 : 0;
    ar.Serialize(present);
    if (present == 0)
        return false;
    // Starts from a fresh table, which also drops members outside the elements, such as the
    // package name of a pin map. The clear in SerializeTable would empty only the elements.
    if (ar.IsLoading())
        table.emplace();
    SerializeTable(ar, *table, minElementBytes);
    // Tells the caller that a table was handled, so that it can serialize data that exists only
    // along with the table.
    return true;
}

// The source must be a different table from the target, as a vector cannot insert a range of its
// own elements.
template <class Table>
void AppendAll(Table& target, const Table& source) {
    target.insert(target.end(), source.begin(), source.end());
}

template <class Table>
void CopyTable(std::optional<Table>& target, const std::optional<Table>& source) {
    if (source)
        target = *source;
}

}  // namespace

void CRegister::Serialize(Archive& ar) {
    ar.Serialize(name);
    ar.Serialize(length);
}

void CRegisterTable::Append(const CRegisterTable& other) {
    AppendAll(*this, other);
}

// The opcodes sit between the register name and the capture text, with a signed 32-bit count of
// their own instead of the count used for tables.
void CInstruction::Serialize(Archive& ar) {
    ar.Serialize(name);
    ar.Serialize(registerName);
    if (ar.IsStoring()) {
        ar.WriteInt(static_cast<std::int32_t>(opcodes.size()));
        for (std::uint32_t op : opcodes) ar.WriteDword(op);
    } else {
        const std::int32_t n = ar.ReadInt();
        // A negative count would become a huge unsigned size in the casts below.
        if (n < 0)
            throw ArchiveError("negative opcode count");
        // Fetches the opcodes as one block before the vector is sized. Three opcodes take 12
        // bytes, and p reads them at offsets 0, 4 and 8.
        const std::uint8_t* p = ar.ReadRun(static_cast<std::size_t>(n) * 4);
        opcodes.resize(static_cast<std::size_t>(n));
        for (std::uint32_t& op : opcodes) {
            op = Archive::DwordAt(p);
            p += 4;
        }
    }
    ar.Serialize(captureText);
}

void CInstructionTable::Append(const CInstructionTable& other) {
    AppendAll(*this, other);
}

int CInstructionTable::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < size(); ++i)
        if (EqualsNoCase((*this)[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// On false the caller's opcode keeps its former value.
bool CInstructionTable::GetOpcode(std::uint32_t& opcode, std::string_view name) const {
    const int i = IndexOf(name);
    if (i < 0 || (*this)[i].opcodes.empty())
        return false;
    opcode = (*this)[i].opcodes.front();
    return true;
}

void CPrivateInstructionNameTable::Append(const CPrivateInstructionNameTable& other) {
    AppendAll(*this, other);
}

void CCell::Serialize(Archive& ar) {
    ar.Serialize(cellNumber);
    ar.Serialize(cellName);
    ar.Serialize(portName);
    // Loading takes the five integers as one 20-byte run, while storing writes them one by one.
    // The offsets here must match the order of the storing calls below, so a new or moved field
    // has to change in both branches and in kMinCellBytes.
    if (ar.IsLoading()) {
        const std::uint8_t* p = ar.ReadRun(5 * 4);
        function = Archive::IntAt(p);
        safeValue = Archive::IntAt(p + 4);
        controlCell = Archive::IntAt(p + 8);
        disableValue = Archive::IntAt(p + 12);
        disableResult = Archive::IntAt(p + 16);
        return;
    }
    ar.Serialize(function);
    ar.Serialize(safeValue);
    ar.Serialize(controlCell);
    ar.Serialize(disableValue);
    ar.Serialize(disableResult);
}

void CBoundaryRegister::Copy(const CBoundaryRegister& other) {
    AppendAll(*this, other);
}

// To visit the further cells of a port, call again with the returned index plus one. A start past
// the end gives -1, and cell is written only on a match.
int CBoundaryRegister::FindCellByPort(int start, CCell& cell, std::string_view portName) const {
    if (start < 0)
        start = 0;
    for (std::size_t i = static_cast<std::size_t>(start); i < size(); ++i) {
        if (EqualsNoCase((*this)[i].portName, portName)) {
            cell = (*this)[i];
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CPortCellmap::Clear() {
    portName.clear();
    pinName.clear();
    controlCell = inputCell = outputCell = observeOnlyCell = kNoCell;
    disableValue = 0;
    portType = kPortInput;
}

void CPortCellmap::Serialize(Archive& ar) {
    ar.Serialize(portName);
    ar.Serialize(pinName);
    if (ar.IsLoading()) {
        // Seven integers in one 28-byte run, at offsets that mirror the storing order below.
        const std::uint8_t* p = ar.ReadRun(7 * 4);
        controlCell = Archive::IntAt(p);
        inputCell = Archive::IntAt(p + 4);
        outputCell = Archive::IntAt(p + 8);
        observeOnlyCell = Archive::IntAt(p + 12);
        disableValue = Archive::IntAt(p + 16);
        portType = Archive::IntAt(p + 20);
        disableResult = Archive::IntAt(p + 24);
        return;
    }
    ar.Serialize(controlCell);
    ar.Serialize(inputCell);
    ar.Serialize(outputCell);
    ar.Serialize(observeOnlyCell);
    ar.Serialize(disableValue);
    ar.Serialize(portType);
    ar.Serialize(disableResult);
}

void CPortCellmapTable::Append(const CPortCellmapTable& other) {
    AppendAll(*this, other);
}

// Unlike the searches that use EqualsNoCase, "d0" does not find "D0" here. The entry is left
// untouched when nothing matches.
bool CPortCellmapTable::FindByPort(CPortCellmap& entry, std::string_view portName) const {
    for (const CPortCellmap& map : *this) {
        if (map.portName == portName) {
            entry = map;
            return true;
        }
    }
    return false;
}

// The device index is part of the key because two devices in the chain can have ports of the same
// name.
int COutputPortCellmapTable::FindByPort(std::int32_t deviceIndex, std::string_view portName) const {
    for (std::size_t i = 0; i < size(); ++i) {
        const COutputPortCellmap& map = (*this)[i];
        if (map.deviceIndex == deviceIndex && map.portName == portName)
            return static_cast<int>(i);
    }
    return -1;
}

void CPortInfo::Serialize(Archive& ar) {
    ar.Serialize(portName);
    ar.Serialize(direction);
    ar.Serialize(baseName);
}

void CPortInfoTable::Append(const CPortInfoTable& other) {
    AppendAll(*this, other);
}

// The bits of a vector share one base name, so with "D(0)" and "D(1)" both declared under "D", the
// result is the index of whichever comes first in the table.
int CPortInfoTable::FindByName(std::string_view name) const {
    for (std::size_t i = 0; i < size(); ++i)
        if (EqualsNoCase((*this)[i].baseName, name))
            return static_cast<int>(i);
    return -1;
}

void CPinInfo::Serialize(Archive& ar) {
    ar.Serialize(portName);
    ar.Serialize(pinName);
}

// After several appends the entries add up, but the package name is that of the last table
// appended.
void CPinInfoTable::Append(const CPinInfoTable& other) {
    packageName = other.packageName;
    AppendAll(*this, other);
}

int CPinInfoTable::FindByPort(CPinInfo& entry, std::string_view portName) const {
    for (std::size_t i = 0; i < size(); ++i) {
        if (EqualsNoCase((*this)[i].portName, portName)) {
            entry = (*this)[i];
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CCompliance::Serialize(Archive& ar) {
    ar.Serialize(text);
    ar.Serialize(value);
}

void CControlCellLink::Copy(const CControlCellLink& other) {
    AppendAll(*this, other);
    controlCell = other.controlCell;
    deviceIndex = other.deviceIndex;
}

// Stops at the first match, so a second element of the same name stays unmarked; an unknown name
// changes nothing.
void CControlCellLink::MarkPort(std::string_view portName) {
    for (CControlCellLinkElement& element : *this) {
        if (element.portName == portName) {
            element.mark = true;
            return;
        }
    }
}

// Appends to what the strings already hold, so callers pass empty ones. With D0 and D2 marked and
// D1 not, marked becomes "D0, D2", unmarked becomes "D1" and the result is true.
bool CControlCellLink::GetPortLists(std::string& marked, std::string& unmarked) const {
    for (const CControlCellLinkElement& element : *this) {
        std::string& list = element.mark ? marked : unmarked;
        if (!list.empty())
            list += ", ";
        list += element.portName;
    }
    return !unmarked.empty();
}

// Goes link by link through CControlCellLink::Copy, so the new links start untouched even where
// the source links were touched, though their element marks come along.
void CControlCellLinkTable::Copy(const CControlCellLinkTable& other) {
    for (const CControlCellLink& link : other) {
        CControlCellLink copy;
        copy.Copy(link);
        push_back(std::move(copy));
    }
}

void CControlCellLinkTable::MarkPort(std::int32_t controlCell, std::int32_t deviceIndex,
                                     std::string_view portName) {
    for (CControlCellLink& link : *this) {
        if (link.controlCell == controlCell && link.deviceIndex == deviceIndex) {
            // Set even when the link has no port of that name; such a link then counts in
            // FindPartlyMarkedLink with its unmarked ports.
            link.touched = true;
            link.MarkPort(portName);
            return;
        }
    }
}

bool CControlCellLinkTable::FindPartlyMarkedLink(std::int32_t& controlCell,
                                                 std::int32_t& deviceIndex, std::string& marked,
                                                 std::string& unmarked) const {
    for (const CControlCellLink& link : *this) {
        // A link that MarkPort has not reached usually has only unmarked ports and would otherwise
        // be reported as partly marked.
        if (!link.touched)
            continue;
        // Fresh strings for each link, since GetPortLists appends; names from a fully marked link
        // would otherwise run into the next one's lists.
        std::string m, u;
        if (link.GetPortLists(m, u)) {
            controlCell = link.controlCell;
            deviceIndex = link.deviceIndex;
            marked = std::move(m);
            unmarked = std::move(u);
            return true;
        }
    }
    // Only the lists are reset; controlCell and deviceIndex keep the caller's values, so check the
    // result before using them.
    marked.clear();
    unmarked.clear();
    return false;
}

// Differs from plain assignment in the tables: assignment would also remove those the source
// lacks. A new scalar or text field must be added here by hand, or it is silently not copied.
void CBSDL::CopyFrom(const CBSDL& source) {
    bsdlFileName = source.bsdlFileName;
    cbsFileName = source.cbsFileName;
    entityName = source.entityName;
    packageName = source.packageName;
    complianceText = source.complianceText;
    idcode = source.idcode;
    usercodeText = source.usercodeText;
    instructionLength = source.instructionLength;
    capturePresent = source.capturePresent;
    captureValue = source.captureValue;
    boundaryLength = source.boundaryLength;
    captureMask = source.captureMask;
    idcodeMask = source.idcodeMask;
    boundaryFillBit = source.boundaryFillBit;
    tckFrequency = source.tckFrequency;
    designWarningText = source.designWarningText;
    CopyTable(registers, source.registers);
    CopyTable(instructions, source.instructions);
    CopyTable(portCellmaps, source.portCellmaps);
    CopyTable(privateInstructions, source.privateInstructions);
    CopyTable(boundaryRegister, source.boundaryRegister);
    CopyTable(portInfos, source.portInfos);
    CopyTable(pinMap, source.pinMap);
}

std::string CBSDL::GetIDCODEText() const {
    if (idcode == 0)
        return {};
    // The top four bits are the version. IDCODE 0x01234567 gives "X1234567" with mask 0x0FFFFFFF
    // and "01234567" with mask 0xFFFFFFFF. One cared-for version bit is enough for the full eight
    // digits.
    if ((idcodeMask & 0xF0000000u) == 0)
        return Format("X%07X", idcode & 0x0FFFFFFFu);
    return Format("%08X", idcode);
}

// As in the allocators below, emplace destroys the previous table, so references obtained from an
// earlier call are no longer valid afterwards.
CRegisterTable& CBSDL::AllocateRegisterTable() {
    return registers.emplace();
}
CInstructionTable& CBSDL::AllocateInstructionTable() {
    return instructions.emplace();
}
CPrivateInstructionNameTable& CBSDL::AllocatePrivateInstructionNameTable() {
    return privateInstructions.emplace();
}
CBoundaryRegister& CBSDL::AllocateBoundaryRegister() {
    return boundaryRegister.emplace();
}
CPortCellmapTable& CBSDL::AllocatePortCellmapTable() {
    return portCellmaps.emplace();
}
CPortInfoTable& CBSDL::AllocatePortInfoTable() {
    return portInfos.emplace();
}
CPinInfoTable& CBSDL::AllocatePinMap() {
    return pinMap.emplace();
}

// The order of these calls defines the record and differs from the member order in the struct:
// idcodeMask directly follows idcode, for example. Moving struct members leaves the format alone,
// while moving lines here makes existing files unreadable.
void CBSDL::Serialize(Archive& ar) {
    std::int32_t version = 1;
    ar.Serialize(version);  // read and not checked
    ar.Serialize(bsdlFileName);
    ar.Serialize(cbsFileName);
    ar.Serialize(entityName);
    ar.Serialize(packageName);
    ar.Serialize(idcode);
    ar.Serialize(idcodeMask);
    ar.Serialize(usercodeText);
    ar.Serialize(instructionLength);
    ar.Serialize(boundaryLength);
    ar.Serialize(capturePresent);
    ar.Serialize(captureValue);
    ar.Serialize(captureMask);
    ar.Serialize(boundaryFillBit);
    ar.Serialize(tckFrequency);
    ar.Serialize(complianceText);
    ar.Serialize(designWarningText);
    SerializeOptionalTable(ar, registers, kMinRegisterBytes);
    SerializeOptionalTable(ar, instructions, kMinInstructionBytes);
    // The boundary register comes before the private instructions, the reverse of their
    // declaration order.
    SerializeOptionalTable(ar, boundaryRegister, kMinCellBytes);
    SerializeOptionalTable(ar, privateInstructions, kMinNameBytes);
    SerializeOptionalTable(ar, portCellmaps, kMinPortCellmapBytes);
    SerializeOptionalTable(ar, portInfos, kMinPortInfoBytes);
    // The map's own package name follows its entries and is there only when the map is. Reading it
    // without a map would consume bytes that belong to whatever follows the record. It is separate
    // from the description's packageName, which is stored among the texts above.
    if (SerializeOptionalTable(ar, pinMap, kMinPinInfoBytes))
        ar.Serialize(pinMap->packageName);
}
