// SAMPLE and EXTEST: the instruction and data vectors of the whole chain, one probe command
// per scan, and the decoding of the captured boundary bits into port values.
#include <algorithm>

#include "base/messages.h"
#include "base/string_table.h"
#include "engine/jtag/jtag_manager.h"
#include "engine/jtag/jtag_string_ids.h"
#include "engine/jtag/scan_cells.h"
#include "engine/probe/probe_codes.h"

namespace {

// What every IEEE 1149.1 device captures in the two low bits of its instruction register.
constexpr std::uint32_t kCaptureIRLowBits = 1;
// Shifted through the data register behind every vector; no shift of it by a bit equals it.
constexpr std::uint32_t kFlushWord = kChainMarker[0];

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
    m_encodedValues.clear();
}

int CJTAGManager::EngineIndexOf(const CPort& port) const {
    const int project = port.GetDeviceIndex();
    if (project < 0)
        return -1;
    const int index = m_measuredDeviceCount - 1 - project;
    return (index >= 0 && index < static_cast<int>(m_devices.size())) ? index : -1;
}

bool CJTAGManager::EncodeOutputs(const PortPtrList& drive) {
    const PortListLayout& layout = LayoutOf(drive);
    const std::vector<PortSlot>& slots = layout.slots;
    bool encoded = true;
    bool inOrder = true;
    m_encodedValues.clear();
    m_portEncoded.assign(drive.size(), 0);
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
        inOrder = inOrder && (m_encoded.empty() || index > m_encoded.back());
        m_encoded.push_back(index);
        m_portEncoded[p] = 1;
        const COutputPortCellmap& entry = m_outputCells[index];
        m_encodedValues.push_back({index, entry.controlValue, entry.outputValue});
    }
    // Written in table order, as the whole table would be (the list's order by entries, made
    // with its layout); an entry encoded twice holds the last encoding.
    if (!inOrder) {
        m_encoded.clear();
        m_encodedValues.clear();
        for (std::size_t p : layout.tableOrder) {
            const auto index = static_cast<std::size_t>(slots[p].output);
            if (!m_portEncoded[p] || (!m_encoded.empty() && m_encoded.back() == index))
                continue;
            m_encoded.push_back(index);
            m_encodedValues.push_back(
                {index, m_outputCells[index].controlValue, m_outputCells[index].outputValue});
        }
    }
    ComposeOutputCells();
    return encoded;
}

void CJTAGManager::ComposeOutputCells() {
    // The same entries encoded the same way on the same layout compose the same bits.
    if (m_composedChain == m_layoutChain && m_composedValues == m_encodedValues)
        return;
    const std::int32_t bits = m_safeCells.GetBitCount();
    for (CJTAGBuffer* buffer : {&m_driveValues, &m_driveMask, &m_keptDriveValues, &m_keptDriveMask})
        if (buffer->GetBitCount() != bits)
            buffer->Resize(bits);
    const std::int32_t words = m_safeCells.WordCount();
    std::copy_n(m_safeCells.Words(), words, m_driveValues.Words());
    std::copy_n(m_safeCells.Words(), words, m_keptDriveValues.Words());
    std::copy_n(m_cellMask.Words(), words, m_driveMask.Words());
    std::copy_n(m_keptCellMask.Words(), words, m_keptDriveMask.Words());
    // The cells lie below the bit count (ForEachDrivenCell): written by words.
    auto writer = [](CJTAGBuffer& values, CJTAGBuffer& mask) {
        return [v = values.Words(), m = mask.Words()](std::int32_t cell, int bit) {
            const auto word = static_cast<std::size_t>(cell / 32);
            const std::uint32_t at = 1u << (cell % 32);
            m[word] |= at;
            v[word] = bit == 1 ? v[word] | at : v[word] & ~at;
        };
    };
    const auto write = writer(m_driveValues, m_driveMask);
    const auto writeKept = writer(m_keptDriveValues, m_keptDriveMask);
    for (std::size_t index : m_encoded) {
        ForEachDrivenCell(m_outputCells[index], bits, false, write);
        ForEachDrivenCell(m_outputCells[index], bits, true, writeKept);
    }
    m_composedValues = m_encodedValues;
    m_composedChain = m_layoutChain;
}

void CJTAGManager::OverlayCells(CJTAGBuffer& buffer, const CJTAGBuffer& values,
                                const CJTAGBuffer& mask) {
    const std::int32_t words = std::min(buffer.WordCount(), mask.WordCount());
    std::uint32_t* bits = buffer.Words();
    const std::uint32_t* set = values.Words();
    const std::uint32_t* cells = mask.Words();
    for (std::int32_t w = 0; w < words; ++w) bits[w] = (bits[w] & ~cells[w]) | (set[w] & cells[w]);
}

void CJTAGManager::ApplyOutputCells(CJTAGBuffer& buffer, bool keepCapturedPins) const {
    if (keepCapturedPins)
        OverlayCells(buffer, m_keptDriveValues, m_keptDriveMask);
    else
        OverlayCells(buffer, m_driveValues, m_driveMask);
}

int CJTAGManager::ControlWayOf(const CPort& port, const PortSlot& slot) const {
    if (slot.output < 0)
        return -1;
    // Left at its defaults, a port nobody set disables the cell.
    if (!port.HasDrive())
        return 0;
    const COutputPortCellmap& entry = m_outputCells[static_cast<std::size_t>(slot.output)];
    COutputPortCellmap encoded;
    encoded.portType = entry.portType;
    encoded.disableValue = entry.disableValue;
    if (!EncodePortCells(encoded, port.GetDriveValue(), port.GetDriveDirection(), true) ||
        encoded.controlValue == -1)
        return -1;
    return encoded.controlValue != encoded.disableValue ? 1 : 0;
}

bool CJTAGManager::CheckControlCells(const PortPtrList& drive) {
    const std::vector<PortSlot>& slots = SlotsOf(drive);
    // Only the links the last check touched carry marks.
    for (std::size_t index : m_touchedLinks) {
        CControlCellLink& link = m_controlLinks[index];
        link.touched = false;
        for (CControlCellLinkElement& element : link) element.mark = false;
        m_linkUse[index] = {};
    }
    m_touchedLinks.clear();
    auto driven = [&](std::size_t p) {
        return drive[p] && drive[p]->IsChecked() && drive[p]->HasControlCell() &&
               slots[p].link >= 0;
    };
    for (std::size_t p = 0; p < drive.size(); ++p) {
        if (!driven(p))
            continue;
        const PortSlot& slot = slots[p];
        const auto index = static_cast<std::size_t>(slot.link);
        CControlCellLink& link = m_controlLinks[index];
        LinkUse& use = m_linkUse[index];
        if (!link.touched) {
            link.touched = true;
            m_touchedLinks.push_back(index);
        }
        if (slot.element >= 0 && !link[static_cast<std::size_t>(slot.element)].mark) {
            link[static_cast<std::size_t>(slot.element)].mark = true;
            ++use.marked;
        }
        const int way = ControlWayOf(*drive[p], slot);
        if (way >= 0)
            (way == 1 ? use.enables : use.disables) = true;
    }
    // Links in table order: the first with ports left unset, else the first set both ways.
    std::sort(m_touchedLinks.begin(), m_touchedLinks.end());
    // The device as the tree and the rows name it: any driven port of the link knows it.
    auto refuse = [&](std::size_t index, int stringId, const std::string& first,
                      const std::string& second) {
        std::string device;
        for (std::size_t p = 0; p < drive.size() && device.empty(); ++p)
            if (driven(p) && static_cast<std::size_t>(slots[p].link) == index)
                device = drive[p]->GetDeviceReferenceName();
        const std::string text = FormatString(stringId, first.c_str(), second.c_str());
        if (device.empty())
            ShowDeviceText(m_controlLinks[index].deviceIndex, text);
        else
            ShowError(FormatString(jtag_string::kDeviceNamePrefix, device.c_str()) + text);
        return false;
    };
    std::string first;
    std::string second;
    for (std::size_t index : m_touchedLinks) {
        const CControlCellLink& link = m_controlLinks[index];
        if (m_linkUse[index].marked < link.size() && link.GetPortLists(first, second))
            return refuse(index, jtag_string::kSharedControlCellUnset, first, second);
        first.clear();
        second.clear();
    }
    for (std::size_t index : m_touchedLinks) {
        if (!m_linkUse[index].enables || !m_linkUse[index].disables)
            continue;
        // The names of the ports that enable it and of those that disable it, in drive order.
        // A port that disables it only because nobody set it (shown Z, or never shown) is
        // named as unset.
        std::string set;
        std::string unset;
        for (std::size_t p = 0; p < drive.size(); ++p) {
            if (!driven(p) || static_cast<std::size_t>(slots[p].link) != index)
                continue;
            const int way = ControlWayOf(*drive[p], slots[p]);
            if (way < 0)
                continue;
            const std::string& name = drive[p]->GetOriginalName();
            const bool isUnset = way == 0 && !drive[p]->IsDriveSet();
            for (std::string* list : {way == 1 ? &first : &second, isUnset ? &unset : &set})
                *list += (list->empty() ? "" : ", ") + name;
        }
        if (!unset.empty())
            return refuse(index, jtag_string::kSharedControlCellUnset, set, unset);
        return refuse(index, jtag_string::kSharedControlCell, first, second);
    }
    return true;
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
        // Why the probe failed the scan (a time-out, a probe held elsewhere); a lost link is
        // told by the link itself, once.
        if (m_lastScanResult != 0 && !IsLinkLost(m_lastScanResult))
            m_message = ProbeErrorText(m_lastScanResult);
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
    OverlayCells(m_drBuffer, m_safeCells, m_cellMask);  // the output cell map at its defaults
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
    // Below the bit count, by words.
    const std::uint32_t* words = buffer.Words();
    auto read = [words](std::int32_t cell) {
        if (cell < 0)
            return cell == kNoCell ? -1 : 0;
        return static_cast<int>((words[cell / 32] >> (cell % 32)) & 1u);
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
