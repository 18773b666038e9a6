// SAMPLE and EXTEST: the instruction and data vectors of the whole chain, one probe command
// per scan, and the decoding of the captured boundary bits into port values.
#include "base/messages.h"
#include "base/string_table.h"
#include "engine/jtag/jtag_manager.h"
#include "engine/jtag/jtag_string_ids.h"
#include "engine/jtag/scan_cells.h"

bool CJTAGManager::BuildIRVector(const char* instruction) {
    m_irBuffer.FillAll(true);
    const std::vector<std::int64_t>* opcodes = nullptr;
    if (!OpcodesOf(instruction, opcodes))
        return false;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const std::int64_t opcode = (*opcodes)[i];
        if (opcode != kSkipDevice)
            m_irBuffer.SetBits(static_cast<std::uint32_t>(opcode), m_devices[i].m_irOffset,
                               m_devices[i].EffectiveIRLength());
    }
    return true;
}

bool CJTAGManager::PrepareDRVector() {
    const std::int32_t total = m_devices.GetTotalDRLength();
    if (total > m_drBuffer.GetBitCount()) {
        m_drBuffer.Resize(total);
        m_drPrepared = false;
    }
    // Once prepared, the vector keeps what the last scan captured and shifts it back in.
    if (m_drPrepared)
        return true;
    m_drBuffer.FillAll(false);
    for (const CJTAGDevice& device : m_devices) {
        if (device.m_bypass)
            continue;
        const CBSDL* bsdl = device.GetDescription();
        if (bsdl == nullptr)
            return false;
        m_drBuffer.FillBits(device.m_drOffset, bsdl->boundaryLength, bsdl->boundaryFillBit == 1);
    }
    m_drPrepared = true;
    return true;
}

void CJTAGManager::PrepareOutputs() {
    EnsureChainLayout();
    for (COutputPortCellmap& entry : m_outputCells) {
        entry.outputValue = 0;
        entry.controlValue = entry.disableValue;
    }
}

int CJTAGManager::EngineIndexOf(const CPort& port) const {
    const int project = port.GetDeviceIndex();
    if (project < 0)
        return -1;
    const int index = m_measuredDeviceCount - 1 - project;
    return (index >= 0 && index < static_cast<int>(m_devices.size())) ? index : -1;
}

bool CJTAGManager::EncodeOutputs(const PortPtrList& drive) {
    const std::vector<PortSlot>& slots = SlotsOf(drive);
    for (std::size_t p = 0; p < drive.size(); ++p) {
        const auto& port = drive[p];
        if (!port || !port->IsChecked())
            continue;
        // COutputPortCellmapTable::FindByPort through the index: first entry, exact name.
        if (slots[p].device < 0 || slots[p].output < 0)
            return false;
        if (!EncodePortCells(m_outputCells[static_cast<std::size_t>(slots[p].output)],
                             port->GetOutputValue(), port->GetDirection(),
                             port->HasControlCell()))
            return false;
    }
    return true;
}

void CJTAGManager::ApplyOutputCells(CJTAGBuffer& buffer, bool keepCapturedPins) const {
    const std::int32_t bits = buffer.GetBitCount();
    for (const COutputPortCellmap& entry : m_outputCells) {
        if (entry.controlCell >= bits || entry.inputCell >= bits || entry.outputCell >= bits)
            continue;
        if (entry.controlCell != kNoCell && entry.controlValue != -1)
            buffer.SetBit(entry.controlCell, entry.controlValue == 1 ? 1 : 0);
        // A cell that both drives and reads the pin (BC_7) holds what the pin captured.
        if (keepCapturedPins && entry.outputCell == entry.inputCell)
            continue;
        if (entry.outputCell != kNoCell && entry.outputValue != -1)
            buffer.SetBit(entry.outputCell, entry.outputValue == 1 ? 1 : 0);
    }
}

bool CJTAGManager::CheckControlCells(const PortPtrList& drive) {
    const std::vector<PortSlot>& slots = SlotsOf(drive);
    for (CControlCellLink& link : m_controlLinks) {
        link.touched = false;
        for (CControlCellLinkElement& element : link) element.mark = false;
    }
    for (std::size_t p = 0; p < drive.size(); ++p) {
        const auto& port = drive[p];
        if (!port || !port->IsChecked() || !port->HasControlCell())
            continue;
        MarkControlLink(port->GetControlCell(), slots[p].device, port->GetOriginalName());
    }
    std::int32_t control = 0;
    std::int32_t device = 0;
    std::string marked;
    std::string unmarked;
    if (!m_controlLinks.FindPartlyMarkedLink(control, device, marked, unmarked))
        return true;
    ShowDeviceText(device,
                   FormatString(jtag_string::kSharedControlCell, marked.c_str(), unmarked.c_str()));
    return false;
}

bool CJTAGManager::ScanVectors(bool throughAdapter) {
    const auto ir = static_cast<std::uint32_t>(m_devices.GetTotalIRLength());
    const auto dr = static_cast<std::uint32_t>(m_devices.GetTotalDRLength());
    m_lastScanResult =
        throughAdapter
            ? m_probe.Scan(m_irBuffer.Words(), ir, m_drBuffer.Words(), dr, 0, 0, false)
            : m_probe.Link().ScanIrDr(m_irBuffer.Words(), ir, m_drBuffer.Words(), dr, 0, 0, false);
    return m_lastScanResult == 0;
}

bool CJTAGManager::ExecuteSAMPLE(const PortPtrList& ports, bool keepCapturedInputs) {
    m_message.clear();
    if (!CheckDevices())
        return false;
    if (!BuildIRVector("sample") || !PrepareDRVector())
        return false;
    if (!ScanVectors(false))
        return false;
    return DecodeCapture(ports, m_drBuffer, keepCapturedInputs);
}

bool CJTAGManager::ExecuteEXTEST(const PortPtrList& drive, const PortPtrList& readBack) {
    m_message.clear();
    if (!CheckControlCells(drive) || !CheckDevices())
        return false;
    PrepareOutputs();
    // Every EXTEST lays the vector out for the chain as it is now: after a reconnect the data
    // vector must fit the new chain before anything is shifted.
    if (!PrepareDRVector())
        return false;
    ApplyOutputCells(m_drBuffer);
    EncodeOutputs(drive);
    if (!m_extestActive) {
        // Safe values first, so that the devices drive them from the moment they enter EXTEST.
        if (!BuildIRVector("preload"))
            return false;
        ApplyOutputCells(m_drBuffer);
        if (!ScanVectors(false))
            return false;
    }
    for (int scan = 0; scan < 2; ++scan) {
        if (!BuildIRVector("extest"))
            return false;
        ApplyOutputCells(m_drBuffer);
        const bool last = scan == 1;
        if (!ScanVectors(last && !m_extestActive))
            return false;
    }
    m_extestActive = true;
    ApplyOutputCells(m_drBuffer, true);
    return DecodeCapture(readBack, m_drBuffer, true);
}

bool CJTAGManager::DecodeCapture(const PortPtrList& ports, const CJTAGBuffer& buffer,
                                 bool keepCapturedInputs) {
    const std::vector<PortSlot>& slots = SlotsOf(ports);
    for (std::size_t p = 0; p < ports.size(); ++p)
        if (!ports[p] || !DecodePort(*ports[p], slots[p], buffer, keepCapturedInputs))
            return false;
    return true;
}

bool CJTAGManager::DecodePort(CPort& port, const PortSlot& slot, const CJTAGBuffer& buffer,
                              bool keepCapturedInputs) const {
    if (slot.device < 0)
        return false;
    if (m_devices[static_cast<std::size_t>(slot.device)].m_bypass)
        return true;
    if (slot.cells == nullptr)
        return false;
    const CPortCellmap& cells = *slot.cells;
    const std::int32_t bits = buffer.GetBitCount();
    // A cell past the captured vector was never read: the port fails rather than showing a
    // value nobody captured.
    if (cells.controlCell >= bits || cells.inputCell >= bits || cells.outputCell >= bits)
        return false;
    auto read = [&](std::int32_t cell) {
        return cell == kNoCell ? -1 : (buffer.GetBit(cell) ? 1 : 0);
    };
    const CapturedCells captured{read(cells.controlCell), read(cells.inputCell),
                                 read(cells.outputCell)};
    PortReading reading;
    if (!DecodePortCells(cells, captured, keepCapturedInputs, reading))
        return false;
    port.SetDirection(reading.direction);
    port.SetInputValue(reading.input);
    port.SetOutputValue(reading.output);
    return true;
}
