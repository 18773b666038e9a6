/*
 * Makes one device's description searchable and turns its cell numbers into positions in the
 * chain's data stream. AttachDescription builds the port index that FindPortCellmap and, through
 * it, GetPortCells use. The table gives each device the sum of the lengths before it as its
 * offset. GetPortCells adds the DR offset, so AssignDROffsets has to run first, and again after a
 * bypass or description change.
 */
#include "engine/jtag/jtag_device.h"

#include "base/strings.h"

void CJTAGDevice::AttachDescription(std::unique_ptr<CBSDL> bsdl) {
    m_bsdl = std::move(bsdl);
    m_portIndex.clear();
    if (!m_bsdl || !m_bsdl->portCellmaps)
        return;
    const CPortCellmapTable& maps = *m_bsdl->portCellmaps;
    // try_emplace keeps the first entry when a port name occurs twice.
    for (std::size_t i = 0; i < maps.size(); ++i) m_portIndex.try_emplace(maps[i].portName, i);
}

std::int32_t CJTAGDevice::DRLength() const {
    return (m_bypass || !m_bsdl) ? 1 : m_bsdl->boundaryLength;
}

void CJTAGDevice::BuildControlCellLinks() {
    if (!m_bsdl)
        return;
    // AttachDescription does not touch the links, so this has to run after it for them to match
    // the new description.
    m_links.clear();
    if (!m_bsdl->portCellmaps)
        return;
    const CPortCellmapTable& maps = *m_bsdl->portCellmaps;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const std::int32_t control = maps[i].controlCell;
        if (control == kNoCell)
            continue;
        bool known = false;
        for (const CControlCellLink& link : m_links) known = known || link.controlCell == control;
        if (known)
            continue;
        CControlCellLink link;
        link.controlCell = control;
        link.deviceIndex = 0;
        // Entries before i need no look: had one named this cell, its link would exist and known
        // would be true. Control cells 7, 9, 7 give one link with the first and third port; 9 has
        // one port and is dropped.
        for (std::size_t j = i; j < maps.size(); ++j)
            if (maps[j].controlCell == control)
                link.push_back({maps[j].portName, false});
        if (link.size() >= 2)
            m_links.push_back(std::move(link));
    }
}

bool CJTAGDevice::FindInstruction(std::string_view name, std::uint32_t& opcode) const {
    if (!m_bsdl || !m_bsdl->instructions)
        return false;
    if (m_bsdl->instructions->GetOpcode(opcode, name))
        return true;
    return EqualsNoCase(name, "preload") && m_bsdl->instructions->GetOpcode(opcode, "sample");
}

const CPortCellmap* CJTAGDevice::FindPortCellmap(std::string_view portName) const {
    if (!m_bsdl || !m_bsdl->portCellmaps)
        return nullptr;
    const auto it = m_portIndex.find(portName);
    return it == m_portIndex.end() ? nullptr : &(*m_bsdl->portCellmaps)[it->second];
}

bool CellsInside(const CPortCellmap& entry, std::int32_t boundaryLength) {
    for (const std::int32_t cell :
         {entry.controlCell, entry.inputCell, entry.outputCell, entry.observeOnlyCell})
        if (cell != kNoCell && (cell < 0 || cell >= boundaryLength))
            return false;
    return true;
}

bool CJTAGDevice::GetPortCells(std::string_view portName, CPortCellmap& cells) const {
    const CPortCellmap* entry = FindPortCellmap(portName);
    if (entry == nullptr || !CellsInside(*entry, m_bsdl->boundaryLength))
        return false;
    cells = *entry;
    // cells is a copy, so the description keeps its own numbers. With DR offset 12, input cell 4
    // and observe-only cell 6, inputCell ends as 18.
    if (cells.observeOnlyCell != kNoCell) {
        cells.inputCell = cells.observeOnlyCell;
        cells.observeOnlyCell = kNoCell;
    }
    // kNoCell must stay unshifted, or an absent cell could look like a real position.
    for (std::int32_t* cell : {&cells.inputCell, &cells.outputCell, &cells.controlCell})
        if (*cell != kNoCell)
            *cell += m_drOffset;
    return true;
}

void CJTAGDeviceTable::AssignIROffsets() {
    std::int32_t offset = 0;
    for (CJTAGDevice& device : *this) {
        // Uses m_irLength without the BSDL fallback, so a length still 0 would give the next
        // device the same offset. Lengths 5, 8 and 4 give 0, 5 and 13.
        device.m_irOffset = offset;
        offset += device.m_irLength;
    }
}

void CJTAGDeviceTable::AssignDROffsets() {
    std::int32_t offset = 0;
    for (CJTAGDevice& device : *this) {
        // Boundary lengths 100 and 50 with a bypassed device between them give 0, 100 and 101.
        device.m_drOffset = offset;
        offset += device.DRLength();
    }
}

std::int32_t CJTAGDeviceTable::GetTotalIRLength() const {
    std::int32_t total = 0;
    for (const CJTAGDevice& device : *this) total += device.m_irLength;
    return total;
}

std::int32_t CJTAGDeviceTable::GetTotalDRLength() const {
    std::int32_t total = 0;
    for (const CJTAGDevice& device : *this) total += device.DRLength();
    return total;
}
