#pragma once

// The compiled description of one device type in one package, and the tables it owns. A
// plain value type: copying a CBSDL copies every table. Strings are UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Archive;

// Cell number meaning "no cell".
inline constexpr std::int32_t kNoCell = -1;

// Boundary-register cell functions (CCell::function).
enum CellFunction : std::int32_t {
    kCellNone = 0,
    kCellInput = 1,
    kCellClock = 2,
    kCellOutput2 = 3,
    kCellOutput3 = 4,
    kCellControl = 5,
    kCellControlr = 6,
    kCellInternal = 7,
    kCellBidir = 8,
    kCellObserveOnly = 9,
};

// Safe values (CCell::safeValue).
enum SafeValue : std::int32_t { kSafeX = -1, kSafe0 = 0, kSafe1 = 1 };

// Disable results (CCell::disableResult, CPortCellmap::disableResult); 0 = none given.
enum DisableResult : std::int32_t {
    kDisableNone = 0,
    kDisableZ = 1,
    kDisableWeak0 = 2,
    kDisableWeak1 = 3,
    kDisablePull0 = 4,
    kDisablePull1 = 5,
    kDisableKeeper = 6,
};

// Port types of a cell map (CPortCellmap::portType).
enum PortType : std::int32_t {
    kPortInput = 0,
    kPortOutput = 1,
    kPortBidir = 2,
    kPortOutput3 = 3,
    kPortBidir3 = 4,
};

// Directions of a declared port (CPortInfo::direction); 0 = not set.
enum PortDirection : std::int32_t {
    kDirNone = 0,
    kDirIn = 1,
    kDirOut = 2,
    kDirBuffer = 3,
    kDirInout = 4,
    kDirLinkage = 5,
};

// A register with a length, from REGISTER_ACCESS.
struct CRegister {
    std::string name;
    std::int32_t length = 0;  // bits

    void Serialize(Archive& ar);
    bool operator==(const CRegister&) const = default;
};

class CRegisterTable : public std::vector<CRegister> {
public:
    void Append(const CRegisterTable& other);
};

struct CInstruction {
    std::string name;
    std::vector<std::uint32_t> opcodes;  // BSDL order; the first is the one used
    std::string registerName;            // from REGISTER_ACCESS, empty when not named
    std::string captureText;             // CAPTURES bits from REGISTER_ACCESS

    void Copy(const CInstruction& other) { *this = other; }
    void Serialize(Archive& ar);
    bool operator==(const CInstruction&) const = default;
};

class CInstructionTable : public std::vector<CInstruction> {
public:
    void Append(const CInstructionTable& other);
    // Index of the instruction with that name (without regard to case), or -1.
    int IndexOf(std::string_view name) const;
    // The first opcode of the named instruction; false when there is no such instruction or
    // it has no opcodes.
    bool GetOpcode(std::uint32_t& opcode, std::string_view name) const;
};

class CPrivateInstructionNameTable : public std::vector<std::string> {
public:
    void Append(const CPrivateInstructionNameTable& other);
};

// Port names of the TAP signals (reader only).
using CJTAGPortnameTable = std::vector<std::string>;

// One boundary-register cell.
struct CCell {
    std::int32_t cellNumber = kNoCell;
    std::string cellName;  // the BSDL cell type, e.g. BC_1
    std::string portName;  // as written, "*" for none
    std::int32_t function = kCellNone;
    std::int32_t safeValue = kSafeX;
    std::int32_t controlCell = kNoCell;
    std::int32_t disableValue = 0;
    std::int32_t disableResult = kDisableNone;

    void Clear() { *this = CCell(); }
    void Serialize(Archive& ar);
    bool operator==(const CCell&) const = default;
};

class CBoundaryRegister : public std::vector<CCell> {
public:
    void Copy(const CBoundaryRegister& other);
    // Index of the first cell at or after start whose port name equals portName without
    // regard to case, with the cell copied out; -1 when none.
    int FindCellByPort(int start, CCell& cell, std::string_view portName) const;
};

// One port with the cells that serve it.
struct CPortCellmap {
    std::string portName;
    std::string pinName;
    std::int32_t controlCell = kNoCell;
    std::int32_t inputCell = kNoCell;
    std::int32_t outputCell = kNoCell;
    std::int32_t observeOnlyCell = kNoCell;
    std::int32_t disableValue = 0;
    std::int32_t portType = kPortInput;
    std::int32_t disableResult = kDisableNone;

    // Empties both names, the four cells to none, disable value and port type to 0; the
    // disable result stays.
    void Clear();
    void Serialize(Archive& ar);
    bool operator==(const CPortCellmap&) const = default;
};

class CPortCellmapTable : public std::vector<CPortCellmap> {
public:
    void Append(const CPortCellmapTable& other);
    // The first entry whose port name equals portName exactly (case counts).
    bool FindByPort(CPortCellmap& entry, std::string_view portName) const;
};

// A port cell map with the values the engine drives in EXTEST; never stored.
struct COutputPortCellmap : CPortCellmap {
    std::int32_t outputValue = 0;
    std::int32_t controlValue = -1;
    std::int32_t deviceIndex = 0;  // index in the engine's chain

    // Takes only the CPortCellmap fields; output value, control value and device index stay.
    void SetPortCellmap(const CPortCellmap& map) { static_cast<CPortCellmap&>(*this) = map; }
    bool operator==(const COutputPortCellmap&) const = default;
};

class COutputPortCellmapTable : public std::vector<COutputPortCellmap> {
public:
    // Index of the first entry of that device whose port name equals portName exactly, or -1.
    int FindByPort(std::int32_t deviceIndex, std::string_view portName) const;
};

// One declared port bit.
struct CPortInfo {
    std::string portName;  // "NAME(bit)" for a vector bit
    std::int32_t direction = kDirNone;
    std::string baseName;  // the declared name without bit number

    void Serialize(Archive& ar);
    bool operator==(const CPortInfo&) const = default;
};

class CPortInfoTable : public std::vector<CPortInfo> {
public:
    void Append(const CPortInfoTable& other);
    // Index of the first entry whose base name equals name without regard to case, or -1.
    int FindByName(std::string_view name) const;
};

struct CPinInfo {
    std::string portName;
    std::string pinName;

    void Serialize(Archive& ar);
    bool operator==(const CPinInfo&) const = default;
};

// One package's port-to-pin map.
class CPinInfoTable : public std::vector<CPinInfo> {
public:
    std::string packageName;

    // Takes the other's package name and appends copies of its entries.
    void Append(const CPinInfoTable& other);
    CPinInfoTable Clone() const { return *this; }
    // Index of the first entry whose port name equals portName without regard to case, with
    // the entry copied out; -1 when none.
    int FindByPort(CPinInfo& entry, std::string_view portName) const;
    bool operator==(const CPinInfoTable&) const = default;
};

using CPackageTable = std::vector<CPinInfoTable>;

struct CCompliance {
    std::string text;
    std::int32_t value = 0;

    void Serialize(Archive& ar);
    bool operator==(const CCompliance&) const = default;
};
using CComplianceTable = std::vector<CCompliance>;

// One IDCODE value and its IEEE 1149.1 fields.
struct CIDCODE {
    std::uint32_t value = 0;

    std::uint32_t Version() const { return value >> 28; }
    std::uint32_t PartNumber() const { return (value >> 12) & 0xFFFF; }
    std::uint32_t Manufacturer() const { return (value >> 1) & 0x7FF; }
};

struct CControlCellLinkElement {
    std::string portName;
    bool mark = false;
};

// The ports whose output enable is one shared control cell of one device.
class CControlCellLink : public std::vector<CControlCellLinkElement> {
public:
    std::int32_t controlCell = kNoCell;
    std::int32_t deviceIndex = 0;
    bool touched = false;

    // Appends copies of the other's elements with their marks and takes its control cell and
    // device index; touched is left as it is (false for a fresh link).
    void Copy(const CControlCellLink& other);

    // Marks the first element whose port name equals portName exactly.
    void MarkPort(std::string_view portName);
    // Every element's port name appended to one of the two lists, joined by ", "; true when
    // the unmarked list is not empty.
    bool GetPortLists(std::string& marked, std::string& unmarked) const;
};

class CControlCellLinkTable : public std::vector<CControlCellLink> {
public:
    void Copy(const CControlCellLinkTable& other);
    // Sets the first link of that control cell and device touched and marks the port in it.
    void MarkPort(std::int32_t controlCell, std::int32_t deviceIndex, std::string_view portName);
    // The first touched link with an unmarked port; false and both lists empty when none.
    bool FindPartlyMarkedLink(std::int32_t& controlCell, std::int32_t& deviceIndex,
                              std::string& marked, std::string& unmarked) const;
};

// The compiled description. Fields follow the stored record's order where it matters; the
// optional tables are "present" or not, as the compiled file records.
struct CBSDL {
    std::string bsdlFileName;  // name and extension of the source file, no folder
    std::string cbsFileName;   // name of its compiled file
    std::string entityName;
    std::string packageName;
    std::optional<CRegisterTable> registers;
    std::string complianceText;
    std::uint32_t idcode = 0;  // X bits 0; 0 = no IDCODE
    std::string usercodeText;
    std::int32_t instructionLength = 0;  // bits
    std::optional<CInstructionTable> instructions;
    bool capturePresent = false;
    std::uint32_t captureValue = 0;   // INSTRUCTION_CAPTURE, X bits 1
    std::int32_t boundaryLength = 0;  // bits
    std::optional<CPortCellmapTable> portCellmaps;
    std::uint32_t captureMask = 0;  // 1 = bit must match
    std::optional<CPrivateInstructionNameTable> privateInstructions;
    std::optional<CBoundaryRegister> boundaryRegister;
    std::uint32_t idcodeMask = 0;      // 1 = IDCODE bit must match, 0 = X
    std::int32_t boundaryFillBit = 0;  // preset of the whole boundary register, 0 or 1
    double tckFrequency = 0.0;         // TAP_SCAN_CLOCK maximum, hertz
    std::string designWarningText;     // pieces each followed by CR LF
    std::optional<CPortInfoTable> portInfos;
    std::optional<CPinInfoTable> pinMap;  // with the package name

    // Copies every scalar and text; every table the source has replaces this one's by a
    // copy; tables the source lacks are left as they are.
    void CopyFrom(const CBSDL& source);
    // "" for IDCODE 0; "X%07X" when the care mask has no bit in the version field; else
    // "%08X".
    std::string GetIDCODEText() const;

    // Each replaces the table by an empty one and returns it.
    CRegisterTable& AllocateRegisterTable();
    CInstructionTable& AllocateInstructionTable();
    CPrivateInstructionNameTable& AllocatePrivateInstructionNameTable();
    CBoundaryRegister& AllocateBoundaryRegister();
    CPortCellmapTable& AllocatePortCellmapTable();
    CPortInfoTable& AllocatePortInfoTable();
    CPinInfoTable& AllocatePinMap();

    // The compiled-file record, in the archive's direction. Loading throws ArchiveError.
    void Serialize(Archive& ar);

    bool operator==(const CBSDL&) const = default;
};

using CBSDLTable = std::vector<CBSDL>;
