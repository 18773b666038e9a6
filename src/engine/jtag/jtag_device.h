#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/bsdl/bsdl.h"
#include "engine/jtag/idevice.h"

// Port names to table positions, looked up without copying the name.
struct PortNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using PortNameIndex = std::unordered_map<std::string, std::size_t, PortNameHash, std::equal_to<>>;

// The engine's record of one chain device: the exchange record plus what a scan needs. Owns
// its description; move-only.
class CJTAGDevice : public CIDevice {
public:
    CJTAGDevice() = default;
    explicit CJTAGDevice(const CIDevice& record) : CIDevice(record) {}
    CJTAGDevice(CJTAGDevice&&) = default;
    CJTAGDevice& operator=(CJTAGDevice&&) = default;
    ~CJTAGDevice() override = default;

    bool HasDescription() const { return m_bsdl != nullptr; }
    const CBSDL* GetDescription() const { return m_bsdl.get(); }
    // Takes the description (null removes it) and indexes its port cell maps.
    void AttachDescription(std::unique_ptr<CBSDL> bsdl);

    // Not bypassed and described: the device takes part in SAMPLE and EXTEST.
    bool IsInUse() const { return !m_bypass && HasDescription(); }
    // The IR length in use, or the one from the BSDL when that is 0.
    std::int32_t EffectiveIRLength() const { return m_irLength != 0 ? m_irLength : m_bsdlIRLength; }
    // 1 when bypassed or without description, else BOUNDARY_LENGTH.
    std::int32_t DRLength() const;

    // Rebuilds the links from the description: one per control cell that enables two or more
    // ports, in port cell map order. Without a description the links stay as they are.
    void BuildControlCellLinks();
    const CControlCellLinkTable& GetControlCellLinks() const { return m_links; }

    // The opcode of the named instruction (without regard to case); PRELOAD falls back to
    // SAMPLE. False without a description or instruction table, or when not found.
    bool FindInstruction(std::string_view name, std::uint32_t& opcode) const;

    // The port's cell map entry moved into the chain's data stream: an observe-only cell
    // becomes the input cell, then every cell is offset by the DR offset. False without a
    // description or cell maps, for an unknown port, and for an entry naming a cell outside
    // the device's boundary register.
    bool GetPortCells(std::string_view portName, CPortCellmap& cells) const;
    // The description's own entry (not moved), or null.
    const CPortCellmap* FindPortCellmap(std::string_view portName) const;

    std::int32_t m_irOffset = 0;  // position of the instruction register in the IR stream
    std::int32_t m_drOffset = 0;  // position of the data register in the DR stream

private:
    std::unique_ptr<CBSDL> m_bsdl;
    CControlCellLinkTable m_links;
    // Port name -> index of its first port cell map entry.
    PortNameIndex m_portIndex;
};

// True when every cell of the entry is absent or inside a boundary register of that length.
bool CellsInside(const CPortCellmap& entry, std::int32_t boundaryLength);

// The engine's chain, nearest TDO first.
class CJTAGDeviceTable : public std::vector<CJTAGDevice> {
public:
    // Each device's IR offset := the sum of the IR lengths in use before it.
    void AssignIROffsets();
    // Each device's DR offset := the sum of the DR lengths before it.
    void AssignDROffsets();
    std::int32_t GetTotalIRLength() const;
    std::int32_t GetTotalDRLength() const;
};
