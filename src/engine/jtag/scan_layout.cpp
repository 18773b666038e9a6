// The layouts of the chain that every SAMPLE and EXTEST uses, made once per connect or
// detection: each device's port cell maps moved into the data stream, the output cell map,
// the control cell links and their index, the opcodes, and per port list the device and cells
// of each port.
#include <algorithm>

#include "engine/jtag/jtag_manager.h"
#include "engine/jtag/scan_cells.h"

namespace {

// The device fills the upper 32 bits and the cell the lower ones, so device 2 with cell 5 gives
// 0x200000005. The cast to 32 bits first keeps a negative cell number from spreading its sign into
// the device half.
std::uint64_t LinkKey(std::int32_t controlCell, std::int32_t device) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(device)) << 32) |
           static_cast<std::uint32_t>(controlCell);
}

}  // namespace

// Raising m_chain makes EnsureChainLayout rebuild at its next call. Clearing the list layouts also
// lets go of the ports they hold, and empties any layout a caller still refers to.
void CJTAGManager::InvalidateLayouts() {
    ++m_chain;
    for (PortListLayout& layout : m_listLayouts) layout = {};
}

// Does nothing while the layout matches m_chain. Whoever changes the devices, their offsets or
// their use must therefore call InvalidateLayouts, or the old tables stay in force. The steps
// depend on each other: the masks are drawn from the finished output table, and the link index
// from the copied links.
void CJTAGManager::EnsureChainLayout() {
    if (m_layoutChain == m_chain)
        return;
    m_layoutChain = m_chain;
    m_opcodes.clear();

    // Row i belongs to device i and slot k to entry k of its port cell maps. LayoutOf relies on
    // this numbering, so devices without a description keep an empty row instead of being left
    // out.
    m_deviceCells.assign(m_devices.size(), {});
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const CJTAGDevice& device = m_devices[i];
        const CBSDL* bsdl = device.GetDescription();
        if (bsdl == nullptr || !bsdl->portCellmaps)
            continue;
        auto& cells = m_deviceCells[i];
        cells.resize(bsdl->portCellmaps->size());
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const std::string& name = (*bsdl->portCellmaps)[k].portName;
            // The entry GetPortCells gives for the name: its first, moved into the stream.
            if (device.FindPortCellmap(name) == &(*bsdl->portCellmaps)[k])
                cells[k].valid = device.GetPortCells(name, cells[k].cells);
        }
    }

    m_outputCells.clear();
    m_outputIndex.assign(m_devices.size(), {});
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const CJTAGDevice& device = m_devices[i];
        if (!device.IsInUse() || !device.GetDescription()->portCellmaps)
            continue;
        const CBSDL& bsdl = *device.GetDescription();
        for (const CPortCellmap& map : *bsdl.portCellmaps) {
            // A cell outside the device's boundary register would drive another device's bits.
            if (map.portType == kPortInput || !CellsInside(map, bsdl.boundaryLength))
                continue;
            COutputPortCellmap entry;
            entry.SetPortCellmap(map);
            // Cell numbers in the map count from the start of the device's own register. Adding
            // m_drOffset turns them into chain positions: cell 12 of a device at offset 100
            // becomes bit 112. kNoCell has to stay as it is, or a missing cell would look like a
            // real one.
            for (std::int32_t* cell : {&entry.controlCell, &entry.inputCell, &entry.outputCell})
                if (*cell != kNoCell)
                    *cell += device.m_drOffset;
            // Entries start with the driver's disabling value in the control cell and a 0 in the
            // output cell.
            entry.outputValue = 0;
            entry.controlValue = map.disableValue;
            entry.deviceIndex = static_cast<std::int32_t>(i);
            // The table size before the append is the index the entry is about to get, and the
            // name must be used before the entry is moved away. A repeated port name keeps its
            // first index.
            m_outputIndex[i].try_emplace(entry.portName, m_outputCells.size());
            m_outputCells.push_back(std::move(entry));
        }
    }
    m_encoded.clear();
    const std::int32_t dr = m_devices.GetTotalDRLength();
    for (CJTAGBuffer* buffer : {&m_safeCells, &m_cellMask, &m_keptCellMask}) buffer->Resize(dr);
    for (const COutputPortCellmap& entry : m_outputCells) {
        // This pass marks every cell an entry can drive. The next one leaves out an output cell
        // that is also the entry's input cell, so m_keptCellMask suits scans that keep captured
        // pins.
        ForEachDrivenCell(entry, dr, false, [this](std::int32_t cell, int bit) {
            m_safeCells.SetBit(cell, bit);
            m_cellMask.SetBit(cell, 1);
        });
        ForEachDrivenCell(entry, dr, true,
                          [this](std::int32_t cell, int) { m_keptCellMask.SetBit(cell, 1); });
    }

    m_controlLinks.clear();
    m_linkIndex.clear();
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (!m_devices[i].IsInUse())
            continue;
        // The link's control cell is copied without adding m_drOffset, unlike the output entries
        // above. Equal cell numbers can thus occur on several devices, which is why the index key
        // includes the device.
        for (const CControlCellLink& link : m_devices[i].GetControlCellLinks()) {
            CControlCellLink copy;
            copy.Copy(link);
            copy.deviceIndex = static_cast<std::int32_t>(i);
            // MarkPort's rule: the first link of that control cell and device.
            m_linkIndex.try_emplace(LinkKey(copy.controlCell, copy.deviceIndex),
                                    m_controlLinks.size());
            m_controlLinks.push_back(std::move(copy));
        }
    }
    // Both lists refer to links by position, so they start afresh whenever the links are
    // renumbered.
    m_linkUse.assign(m_controlLinks.size(), {});
    m_touchedLinks.clear();
}

// A layout is reused only for the same port objects in the same order on the current chain. On a
// miss the next place in m_listLayouts is overwritten in turn, so the returned reference must not
// be kept across later calls with other lists or an InvalidateLayouts.
const CJTAGManager::PortListLayout& CJTAGManager::LayoutOf(const PortPtrList& ports) {
    EnsureChainLayout();
    for (const PortListLayout& layout : m_listLayouts) {
        if (layout.chain == m_chain && layout.ports.size() == ports.size() &&
            std::equal(ports.begin(), ports.end(), layout.ports.begin(),
                       [](const auto& a, const auto& b) { return a.get() == b.get(); }))
            return layout;
    }
    PortListLayout& layout = m_listLayouts[m_nextLayout];
    m_nextLayout = (m_nextLayout + 1) % m_listLayouts.size();
    layout.chain = m_chain;
    layout.ports = ports;  // held, so that no other port takes a listed one's address
    // Slots run parallel to the list. A null port or one without an engine device keeps its
    // default slot, so positions still match.
    layout.slots.assign(ports.size(), {});
    for (std::size_t p = 0; p < ports.size(); ++p) {
        if (!ports[p])
            continue;
        const CPort& port = *ports[p];
        PortSlot& slot = layout.slots[p];
        slot.device = EngineIndexOf(port);
        if (slot.device < 0)
            continue;
        const auto device = static_cast<std::size_t>(slot.device);
        const std::string& name = port.GetOriginalName();
        const CPortCellmap* entry = m_devices[device].FindPortCellmap(name);
        if (entry != nullptr) {
            // FindPortCellmap returns an address inside the description's vector, so its distance
            // from the first element is the entry number, the same one used for m_deviceCells.
            const CPortCellmap* first = &(*m_devices[device].GetDescription()->portCellmaps)[0];
            const PreparedCells& prepared =
                m_deviceCells[device][static_cast<std::size_t>(entry - first)];
            if (prepared.valid)
                slot.cells = &prepared.cells;
        }
        const PortNameIndex& outputs = m_outputIndex[device];
        const auto found = outputs.find(name);
        if (found != outputs.end())
            slot.output = static_cast<int>(found->second);
        FindControlLink(port, slot);
    }
    layout.tableOrder.clear();
    for (std::size_t p = 0; p < ports.size(); ++p)
        if (layout.slots[p].output >= 0)
            layout.tableOrder.push_back(p);
    // Ports are visited in the order of the output table, and those sharing an entry keep their
    // list order. Outputs 7, -1 and 3 give the order 2, 0.
    std::stable_sort(layout.tableOrder.begin(), layout.tableOrder.end(),
                     [&slots = layout.slots](std::size_t a, std::size_t b) {
                         return slots[a].output < slots[b].output;
                     });
    return layout;
}

// Leaves the slot alone if the port has no control cell or no link matches. If the link exists but
// doesn't list the port's name, slot.link is set and slot.element is not.
void CJTAGManager::FindControlLink(const CPort& port, PortSlot& slot) const {
    if (!port.HasControlCell())
        return;
    // MarkPort's rules: the first link of that control cell and device, the first element of
    // the name.
    const auto found = m_linkIndex.find(LinkKey(port.GetControlCell(), slot.device));
    if (found == m_linkIndex.end())
        return;
    slot.link = static_cast<int>(found->second);
    const CControlCellLink& link = m_controlLinks[found->second];
    for (std::size_t k = 0; k < link.size(); ++k)
        if (link[k].portName == port.GetOriginalName()) {
            slot.element = static_cast<int>(k);
            return;
        }
}

// Opcodes are looked up once per instruction and chain layout, then served from m_opcodes. The
// returned pointer must not outlive a rebuild, which clears that list. On false, out is left as it
// was.
bool CJTAGManager::OpcodesOf(const char* instruction, const std::vector<std::int64_t>*& out) {
    EnsureChainLayout();
    for (const auto& [name, opcodes] : m_opcodes) {
        if (name == instruction) {
            out = &opcodes;
            return true;
        }
    }
    std::vector<std::int64_t> opcodes(m_devices.size(), kSkipDevice);
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const CJTAGDevice& device = m_devices[i];
        // A bypassed device keeps kSkipDevice, as does a described one that lacks the instruction.
        // A device that is neither bypassed nor described fails the whole call before anything is
        // cached, so the next call looks again.
        if (device.m_bypass)
            continue;
        if (!device.HasDescription())
            return false;
        std::uint32_t opcode = 0;
        if (device.FindInstruction(instruction, opcode))
            opcodes[i] = opcode;
    }
    m_opcodes.emplace_back(instruction, std::move(opcodes));
    out = &m_opcodes.back().second;
    return true;
}
