// SAMPLE and EXTEST: the instruction and data vectors of the whole chain, one probe command
// per scan, and the decoding of the captured boundary bits into port values.
#include <algorithm>

#include "base/messages.h"
#include "base/string_table.h"
#include "engine/jtag/jtag_manager.h"
#include "engine/jtag/jtag_string_ids.h"
#include "engine/jtag/scan_cells.h"

namespace {

// What every IEEE 1149.1 device captures in the two low bits of its instruction register.
constexpr std::uint32_t kCaptureIRLowBits = 1;
// Shifted through the data register behind every vector; no shift of it by a bit equals it.
constexpr std::uint32_t kFlushWord = kChainMarker[0];

// A driven port of a control cell link and whether its setting enables the control cell.
struct ControlWay {
    std::size_t link;
    bool enables;
    const std::string* name;
};

// The first link (in table order) whose ports are set to drive its control cell both ways:
// the names of those that enable it and of those that disable it, each list joined by ", ".
bool FindContraryLink(std::vector<ControlWay>& ways, std::size_t& link, std::string& enabling,
                      std::string& disabling) {
    std::stable_sort(ways.begin(), ways.end(),
                     [](const ControlWay& a, const ControlWay& b) { return a.link < b.link; });
    for (auto begin = ways.begin(); begin != ways.end();) {
        std::string lists[2];
        auto end = begin;
        for (; end != ways.end() && end->link == begin->link; ++end) {
            std::string& list = lists[end->enables ? 0 : 1];
            list += (list.empty() ? "" : ", ") + *end->name;
        }
        if (!lists[0].empty() && !lists[1].empty()) {
            link = begin->link;
            enabling = std::move(lists[0]);
            disabling = std::move(lists[1]);
            return true;
        }
        begin = end;
    }
    return false;
}

}  // namespace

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
    // Only the entries the last EXTEST encoded left their defaults.
    for (std::size_t index : m_encoded) {
        COutputPortCellmap& entry = m_outputCells[index];
        entry.outputValue = 0;
        entry.controlValue = entry.disableValue;
    }
    m_encoded.clear();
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
    bool encoded = true;
    for (std::size_t p = 0; p < drive.size() && encoded; ++p) {
        const auto& port = drive[p];
        // A port nobody set and no scan showed keeps the entry's defaults.
        if (!port || !port->IsChecked() || !port->HasDrive())
            continue;
        // COutputPortCellmapTable::FindByPort through the index: first entry, exact name.
        if (slots[p].device < 0 || slots[p].output < 0) {
            encoded = false;
            break;
        }
        const auto index = static_cast<std::size_t>(slots[p].output);
        if (!EncodePortCells(m_outputCells[index], port->GetDriveValue(), port->GetDriveDirection(),
                             port->HasControlCell())) {
            encoded = false;
            break;
        }
        m_encoded.push_back(index);
    }
    // Written in table order, as the whole table would be.
    std::sort(m_encoded.begin(), m_encoded.end());
    m_encoded.erase(std::unique(m_encoded.begin(), m_encoded.end()), m_encoded.end());
    return encoded;
}

void CJTAGManager::ApplyOutputCells(CJTAGBuffer& buffer, bool keepCapturedPins) const {
    const CJTAGBuffer& mask = keepCapturedPins ? m_keptCellMask : m_cellMask;
    const std::int32_t words = std::min(buffer.WordCount(), mask.WordCount());
    std::uint32_t* bits = buffer.Words();
    const std::uint32_t* safe = m_safeCells.Words();
    const std::uint32_t* cells = mask.Words();
    for (std::int32_t w = 0; w < words; ++w) bits[w] = (bits[w] & ~cells[w]) | (safe[w] & cells[w]);
    for (std::size_t index : m_encoded)
        ForEachDrivenCell(m_outputCells[index], buffer.GetBitCount(), keepCapturedPins,
                          [&buffer](std::int32_t cell, int bit) { buffer.SetBit(cell, bit); });
}

bool CJTAGManager::CheckControlCells(const PortPtrList& drive) {
    const std::vector<PortSlot>& slots = SlotsOf(drive);
    for (CControlCellLink& link : m_controlLinks) {
        link.touched = false;
        for (CControlCellLinkElement& element : link) element.mark = false;
    }
    std::vector<ControlWay> ways;
    for (std::size_t p = 0; p < drive.size(); ++p) {
        const auto& port = drive[p];
        if (!port || !port->IsChecked() || !port->HasControlCell())
            continue;
        const int link =
            MarkControlLink(port->GetControlCell(), slots[p].device, port->GetOriginalName());
        if (link < 0 || slots[p].output < 0)
            continue;
        if (!port->HasDrive()) {
            // Left at its defaults, it disables the cell.
            ways.push_back({static_cast<std::size_t>(link), false, &port->GetOriginalName()});
            continue;
        }
        const COutputPortCellmap& entry = m_outputCells[static_cast<std::size_t>(slots[p].output)];
        COutputPortCellmap encoded;
        encoded.portType = entry.portType;
        encoded.disableValue = entry.disableValue;
        if (EncodePortCells(encoded, port->GetDriveValue(), port->GetDriveDirection(), true) &&
            encoded.controlValue != -1)
            ways.push_back({static_cast<std::size_t>(link),
                            encoded.controlValue != encoded.disableValue,
                            &port->GetOriginalName()});
    }
    std::int32_t control = 0;
    std::int32_t device = 0;
    std::string first;
    std::string second;
    if (!m_controlLinks.FindPartlyMarkedLink(control, device, first, second)) {
        std::size_t contrary = 0;
        if (!FindContraryLink(ways, contrary, first, second))
            return true;
        device = m_controlLinks[contrary].deviceIndex;
    }
    ShowDeviceText(device,
                   FormatString(jtag_string::kSharedControlCell, first.c_str(), second.c_str()));
    return false;
}

bool CJTAGManager::ScanVectors(bool throughAdapter) {
    const std::int32_t ir = m_devices.GetTotalIRLength();
    const std::int32_t dr = m_devices.GetTotalDRLength();
    // The flush word goes in first, so the last dr bits shifted are the data vector, and a
    // chain of dr bits shifts it out right behind what it captured.
    const std::int32_t drWords = (dr + 31) / 32;
    const std::int32_t shifted = dr + kChainCheckBits;
    if (m_scanBuffer.GetBitCount() < shifted)
        m_scanBuffer.Resize(shifted);
    std::uint32_t* scan = m_scanBuffer.Words();
    scan[0] = kFlushWord;
    std::copy_n(m_drBuffer.Words(), drWords, scan + 1);
    const auto irBits = static_cast<std::uint32_t>(ir);
    const auto drBits = static_cast<std::uint32_t>(shifted);
    m_lastScanResult =
        throughAdapter
            ? m_probe.Scan(m_irBuffer.Words(), irBits, scan, drBits, 0, 0, false)
            : m_probe.Link().ScanIrDr(m_irBuffer.Words(), irBits, scan, drBits, 0, 0, false);
    // After a failed scan the devices' state is unknown: the next EXTEST loads safe values
    // with PRELOAD again.
    if (m_lastScanResult != 0 || !CheckScannedChain()) {
        m_extestActive = false;
        return false;
    }
    std::copy_n(scan, drWords, m_drBuffer.Words());
    if (dr % 32 != 0)
        m_drBuffer.Words()[drWords - 1] &= (1u << (dr % 32)) - 1;
    return true;
}

bool CJTAGManager::CheckScannedChain() {
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const CJTAGDevice& device = m_devices[i];
        // The devices the chain verification checks: a bypassed device without description
        // may not follow the standard.
        if (!device.HasDescription() && device.m_bypass)
            continue;
        const std::int32_t width = std::min(device.EffectiveIRLength(), 2);
        const std::uint32_t mask = (1u << width) - 1;
        if ((m_irBuffer.GetBits(device.m_irOffset, width) & mask) != (kCaptureIRLowBits & mask)) {
            ShowDeviceError(static_cast<int>(i), jtag_string::kCaptureIRMismatch);
            return false;
        }
    }
    if (m_scanBuffer.GetBits(m_devices.GetTotalDRLength(), 32) != kFlushWord) {
        ShowError(LoadString(jtag_string::kBoundaryLengthMismatch));
        return false;
    }
    return true;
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
    // Shown as read; what the port is set to drive stays for the next EXTEST.
    port.ShowCaptured(reading.direction, reading.input, reading.output);
    return true;
}
