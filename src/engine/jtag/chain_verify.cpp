// The chain checks: without probe traffic before every scan, with it after every measurement.
#include <algorithm>

#include "base/messages.h"
#include "base/string_table.h"
#include "engine/jtag/jtag_manager.h"
#include "engine/jtag/jtag_string_ids.h"

namespace {

// A buffer of bits rounded up to whole words.
CJTAGBuffer WordBuffer(std::int32_t bits) {
    // Resize(0) would leave no storage, so at least one word is kept for Words() to point to.
    CJTAGBuffer buffer;
    buffer.Resize(std::max(bits, 1));
    return buffer;
}

// Instruction vector of BYPASS everywhere but one device's opcode.
void SelectOne(CJTAGBuffer& ir, std::int32_t position, std::int32_t length, std::uint32_t opcode) {
    // The callers reuse one vector for successive devices, so the previous opcode must be
    // overwritten with ones first. With position 5, length 8 and opcode 2, bits 5 to 12 hold 2 and
    // the rest stay 1.
    ir.FillAll(true);
    ir.SetBits(opcode, position, length);
}

}  // namespace

bool CJTAGManager::CheckDevices() {
    // Tests m_irLength itself, without VerifyChain's fallback to the BSDL length, so a device that
    // has just a BSDL length fails here until CheckCaptureIR has stored it.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const CJTAGDevice& device = m_devices[i];
        if (device.m_irLength == 0) {
            ShowDeviceError(static_cast<int>(i), jtag_string::kIRLengthNotSet);
            return false;
        }
        if (!device.HasDescription() && !device.m_bypass) {
            ShowDeviceError(static_cast<int>(i), jtag_string::kBypassUndescribed);
            return false;
        }
    }
    if (m_devices.GetTotalIRLength() != m_measuredIRLength) {
        ShowError(LoadString(jtag_string::kTotalIRMismatch));
        return false;
    }
    return true;
}

bool CJTAGManager::VerifyChain() {
    std::int32_t total = 0;
    for (const CJTAGDevice& device : m_devices) total += device.EffectiveIRLength();
    if (total != m_measuredIRLength) {
        ShowError(LoadString(jtag_string::kTotalIRMismatch));
        return false;
    }
    m_probe.Store(m_probe.Link().ResetTap());
    // The capture check comes first because the other two place opcodes by the IR lengths it
    // confirms and stores; && stops at the first failure.
    return CheckCaptureIR() && CheckIDCODE() && CheckBoundaryLength();
}

bool CJTAGManager::CheckCaptureIR() {
    const std::int32_t total = m_measuredIRLength;
    // The first total bits read back are the captured ones. Shifting total + 4 more pushes the 0
    // at bit 1 out of the chain and leaves ones, the BYPASS code, in the registers: with total 13,
    // the last 13 of 30 bits are ones.
    const std::int32_t bits = 2 * total + 4;
    CJTAGBuffer ir = WordBuffer(bits);
    ir.FillAll(true);
    ir.SetBit(1, 0);
    m_lastScanResult = m_probe.Link().ScanIr(ir.Words(), static_cast<std::uint32_t>(bits), 1,
                                             static_cast<std::uint32_t>(total), true);
    if (m_lastScanResult != 0)
        return false;

    // Copied to the devices after the whole chain has matched, so a failed check leaves their
    // lengths as they were.
    std::vector<std::int32_t> lengths(m_devices.size(), 0);
    std::int32_t p = 0;
    std::int32_t remaining = total;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const CJTAGDevice& device = m_devices[i];
        const CBSDL* bsdl = device.GetDescription();
        std::int32_t length = device.EffectiveIRLength();
        // Starting at p + 1 keeps the device's own leading 1, 0 from being taken for its
        // neighbour's; p = 5 and a hit at 9 give length 4.
        if (bsdl == nullptr && length == 0) {
            // Unknown length: it ends where the next device's captured "01" begins.
            const std::int32_t q = ir.FindBits(total + 1, 1, 2, p + 1);
            if (q == CJTAGBuffer::kNotFound) {
                ShowDeviceError(static_cast<int>(i), jtag_string::kCaptureIRMismatch);
                return false;
            }
            length = q - p;
        } else if (bsdl != nullptr || !device.m_bypass) {
            // A bypassed device without description is not checked; its bits still count.
            std::uint32_t expected = 1;
            std::uint32_t mask = 3;
            std::int32_t width = 2;
            if (bsdl != nullptr && bsdl->capturePresent) {
                expected = bsdl->captureValue;
                mask = bsdl->captureMask;
                width = std::min(length, 32);
            }
            // The mask drops don't-care bits: with mask 3 and expected 1, a captured 21 passes
            // because 21 & 3 is 1.
            if ((ir.GetBits(p, width) & mask) != (expected & mask)) {
                ShowDeviceError(static_cast<int>(i), jtag_string::kCaptureIRMismatch);
                return false;
            }
        }
        lengths[i] = length;
        p += length;
        remaining -= length;
    }
    if (remaining != 0)
        return false;
    for (std::size_t i = 0; i < m_devices.size(); ++i) m_devices[i].m_irLength = lengths[i];
    return true;
}

bool CJTAGManager::CheckIDCODE() {
    const std::int32_t total = m_measuredIRLength;
    const std::int32_t count = m_measuredDeviceCount;
    CJTAGBuffer ir = WordBuffer(total);
    // The selected device gives 32 bits and the other count - 1 one bypass bit each, hence count +
    // 31: 34 bits for three devices.
    CJTAGBuffer dr = WordBuffer(count + 31);
    bool mismatch = false;
    std::int32_t q = 0;
    for (std::size_t k = 0; k < m_devices.size(); ++k) {
        CJTAGDevice& device = m_devices[k];
        const std::int32_t position = q;
        q += device.EffectiveIRLength();
        const CBSDL* bsdl = device.GetDescription();
        std::uint32_t opcode = 0;
        if (device.m_ignoreIDCode || bsdl == nullptr || !bsdl->instructions ||
            !bsdl->instructions->GetOpcode(opcode, "IDCODE"))
            continue;
        SelectOne(ir, position, device.EffectiveIRLength(), opcode);
        // Zeros replace the previous answer and are shifted in, so a device that answers with its
        // bypass bit, captured as 0, reads as 0.
        dr.FillAll(false);
        m_lastScanResult = m_probe.Link().ScanIrDr(
            ir.Words(), static_cast<std::uint32_t>(total), dr.Words(),
            static_cast<std::uint32_t>(count + 31), 1, static_cast<std::uint32_t>(total), false);
        if (m_lastScanResult != 0)
            return false;
        // The k devices nearer TDO put out their bypass bits first, so the IDCODE begins at bit k.
        device.m_idcodeRead = dr.GetBits(static_cast<std::int32_t>(k), 32);
        if (bsdl->idcode != 0 &&
            (device.m_idcodeRead & bsdl->idcodeMask) != (bsdl->idcode & bsdl->idcodeMask)) {
            // Just the first mismatch is shown, but the loop goes on so that later devices still
            // get their m_idcodeRead.
            if (!mismatch)
                ShowDeviceError(static_cast<int>(k), jtag_string::kIDCODEMismatch);
            mismatch = true;
        }
    }
    return !mismatch;
}

// A negative length counts as 0, so it cannot shrink the buffer. Boundary length 100 with three
// devices gives 262 bits.
std::int32_t CJTAGManager::BoundaryCheckBits(std::int32_t boundaryLength) const {
    // The marker behind the register under test, the other devices' bypass bits and room
    // for the marker to come out.
    return m_measuredDeviceCount + 159 + std::max(boundaryLength, 0);
}

bool CJTAGManager::CheckBoundaryLength() {
    const std::int32_t total = m_measuredIRLength;
    CJTAGBuffer ir = WordBuffer(total);
    bool failed = false;
    std::int32_t q = 0;
    for (std::size_t k = 0; k < m_devices.size(); ++k) {
        const CJTAGDevice& device = m_devices[k];
        const std::int32_t position = q;
        q += device.EffectiveIRLength();
        // IsInUse also guarantees the description that is dereferenced below.
        if (!device.IsInUse())
            continue;
        std::uint32_t opcode = 0;
        device.FindInstruction("sample", opcode);
        SelectOne(ir, position, device.EffectiveIRLength(), opcode);
        const std::int32_t boundary = device.GetDescription()->boundaryLength;
        const std::int32_t bits = BoundaryCheckBits(boundary);
        CJTAGBuffer dr = WordBuffer(bits);
        std::copy(kChainMarker.begin(), kChainMarker.end(), dr.Words());
        m_lastScanResult = m_probe.Link().ScanIrDr(ir.Words(), static_cast<std::uint32_t>(total),
                                                   dr.Words(), static_cast<std::uint32_t>(bits), 1,
                                                   static_cast<std::uint32_t>(total), false);
        if (m_lastScanResult != 0)
            return false;
        // The path is the boundary register plus one bypass bit for each other device, so a marker
        // at 102 with three devices means 102 + 1 - 3 = 100 cells. The loop goes on after a
        // mismatch, so each one is reported.
        std::int32_t marker = 0;
        if (!FindMarker(dr.Words(), dr.WordCount(), marker)) {
            ShowDeviceError(static_cast<int>(k), jtag_string::kBoundaryLengthUnknown);
            failed = true;
        } else if (marker + 1 - m_measuredDeviceCount != boundary) {
            ShowDeviceError(static_cast<int>(k), jtag_string::kBoundaryLengthMismatch);
            failed = true;
        }
    }
    return !failed;
}
