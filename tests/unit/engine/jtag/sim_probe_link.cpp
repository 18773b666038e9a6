/*
 * Turns each scan call into a packet, runs it on the simulated target and writes the captured bits
 * back into the caller's buffers. The scan methods record their name, ScanIrDr also its vectors,
 * and then share Run; other commands go through Short. The TAP state is kept between calls, so
 * each scan starts where the last one ended.
 */
#include "sim_probe_link.h"

#include <algorithm>

#include "engine/probe/probe_codes.h"
#include "engine/probe/scan_program.h"

SimProbeLink::SimProbeLink(std::shared_ptr<IJtagTarget> target) : m_target(std::move(target)) {
    // Six TMS bits, lowest first: five ones reach Test-Logic-Reset from any state, and the zero
    // steps to Run-Test/Idle.
    scan::Move(6, 0x1F, m_tap, *m_target);
}

int SimProbeLink::Count(const std::string& name) const {
    return static_cast<int>(std::count(m_commands.begin(), m_commands.end(), name));
}

int SimProbeLink::Short(std::string name) {
    // Recorded before the result is known, so failed commands are listed too.
    m_commands.push_back(std::move(name));
    return shortFailure;
}

int SimProbeLink::JtagCommand1C() {
    const int r = Short("1C");
    // A failed command leaves the TAP where it was.
    if (r == 0)
        scan::Move(6, 0x1F, m_tap, *m_target);
    return r;
}

int SimProbeLink::GetJtagClock(std::uint32_t* hz) {
    *hz = 10000000;
    return Short("GetClock");
}

int SimProbeLink::GetForcedOutput(std::uint32_t* v) {
    *v = forcedOutput;
    return Short("GetForced");
}

int SimProbeLink::SetForcedOutput(std::uint32_t v) {
    const int r = Short("SetForced=" + std::to_string(v));
    if (r == 0)
        forcedOutput = v;
    // Called after the value is stored, and also when the command failed and the value stayed as
    // it was.
    if (onModeChange)
        onModeChange();
    return r;
}

int SimProbeLink::GetAtomMode(std::uint32_t* v) {
    *v = atomMode;
    return Short("GetAtom");
}

int SimProbeLink::SetAtomMode(std::uint32_t on) {
    const int r = Short("SetAtom=" + std::to_string(on));
    if (r == 0)
        atomMode = on;
    if (onModeChange)
        onModeChange();
    return r;
}

int SimProbeLink::ResetTap() {
    const int r = Short("ResetTap");
    if (r == 0)
        scan::Move(6, 0x1F, m_tap, *m_target);
    return r;
}

int SimProbeLink::Run(const ScanRequest& request, std::uint32_t* ir, std::uint32_t* dr) {
    // The caller's buffers keep what was to be shifted in.
    if (scanFailure != 0)
        return scanFailure;
    const ScanProgram program = BuildScanProgram(request);
    // The probe link's one-command limit.
    if (!FitsOneCommand(program))
        return probe_code::kScanTooLarge;
    std::vector<std::uint8_t> packet(program.PacketBytes());
    WriteScanPacket(program, packet.data(), packet.size());
    std::vector<std::uint8_t> answer;
    const scan::Outcome outcome = scan::Run(packet, m_tap, *m_target, false, answer);
    // The interpreter's status is added to 0x7000, so status 3 comes back as 0x7003.
    if (outcome.status != 0)
        return 0x7000 + outcome.status;
    // Captured bits replace the shifted ones in the same buffer; a scan without this part passes
    // null.
    if (ir != nullptr)
        ReadCapturedBits(answer.data(), answer.size(), program.firstIrBit, request.irBits, ir);
    if (dr != nullptr)
        ReadCapturedBits(answer.data(), answer.size(), program.firstDrBit, request.drBits, dr);
    return 0;
}

int SimProbeLink::ScanIrDr(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr,
                           std::uint32_t drBits, std::uint32_t chainKnown, std::uint32_t irTotal,
                           bool reset) {
    m_commands.push_back("ScanIrDr");
    // Copied before Run overwrites the buffers. Bits are rounded up to whole words: 17 bits take
    // one word, 33 take two.
    m_irVectors.emplace_back(ir, ir + (irBits + 31) / 32);
    m_drVectors.emplace_back(dr, dr + (drBits + 31) / 32);
    return Run({ScanKind::IrDr, ir, irBits, dr, drBits, chainKnown, irTotal, reset}, ir, dr);
}

int SimProbeLink::ScanDr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                         std::uint32_t irTotal, bool reset) {
    // Only the name is kept; the vector lists are for IR+DR scans.
    m_commands.push_back("ScanDr");
    return Run({ScanKind::Dr, nullptr, 0, bits, n, chainKnown, irTotal, reset}, nullptr, bits);
}

int SimProbeLink::ScanIr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                         std::uint32_t irTotal, bool reset) {
    m_commands.push_back("ScanIr");
    return Run({ScanKind::Ir, bits, n, nullptr, 0, chainKnown, irTotal, reset}, bits, nullptr);
}
