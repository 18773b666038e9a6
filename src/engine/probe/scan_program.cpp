/*
 * Builds a JTAG scan as a list of operation words, packs it into a command and extracts the
 * captured bits from the answer. BuildScanProgram lists the TAP moves first and the data blocks
 * after them, and records where the captured bits will lie. WriteScanPacket sends that list behind
 * a header, and ReadCapturedBits takes firstIrBit or firstDrBit to find its bits.
 * MaxOneCommandScanBits builds trial programs to learn what fits.
 */
#include "engine/probe/scan_program.h"

#include <cstring>

#include "engine/probe/byte_order.h"
#include "base/probe_commands.h"

namespace {

constexpr std::uint32_t kDefaultIrTotal = 1024;

// The TMS bits go out lowest first: 4 clocks of 0x3 are 1, 1, 0, 0. Mark and end words use the
// same two-word form with a zero second word.
void Move(std::vector<std::uint32_t>& ops, std::uint32_t clocks, std::uint32_t tms) {
    ops.push_back(clocks);
    ops.push_back(tms);
}

// Splits long runs: 70000 clocks become one word for 65535 and one for 4465. Zero clocks add
// nothing, as for a one-bit register, whose only bit moves with the exit clock.
void Shift(std::vector<std::uint32_t>& ops, std::uint32_t clocks) {
    while (clocks > scan_op::kMaxShiftClocks) {
        ops.push_back(scan_op::kShift + scan_op::kMaxShiftClocks);
        clocks -= scan_op::kMaxShiftClocks;
    }
    if (clocks > 0) ops.push_back(scan_op::kShift + clocks);
}

void DataBlock(std::vector<std::uint32_t>& ops, std::uint32_t code, const std::uint32_t* bits,
               std::uint32_t n) {
    ops.push_back(code);
    ops.push_back(0);
    ops.push_back(scan_op::kDataCount + n);
    const std::uint32_t words = (n + 31) / 32;
    const std::size_t at = ops.size();
    ops.insert(ops.end(), bits, bits + words);
    // Clears caller bits past n; for n = 40 the second word keeps its low 8 bits. A full last word
    // must skip this, because the mask would then be zero.
    if (n % 32 != 0) ops[at + words - 1] &= (1u << (n % 32)) - 1;
}

}  // namespace

ScanProgram BuildScanProgram(const ScanRequest& r) {
    ScanProgram p;
    // The 20 covers the fixed words of the longest form, IrDr with reset and one word per shift.
    // Longer shifts only make the vector grow.
    const std::uint32_t words = 20 + (r.irBits + 31) / 32 + (r.drBits + 31) / 32;
    p.ops.reserve(words);
    const std::uint32_t lead = r.reset ? 6 : 0;
    if (r.reset) Move(p.ops, 6, 0x1F);  // Test-Logic-Reset, then Run-Test/Idle
    // Each shift runs one clock short because the last bit moves on the clock that leaves the
    // shift state; a count of 0 would wrap here. For IrDr with 5 and 8 bits and no reset, the
    // clocks are 4 + 4 + 6 + 7 + 3 = 24, the first IR bit is 4 and the first DR bit 14.
    switch (r.kind) {
        case ScanKind::Ir:
            Move(p.ops, 4, 0x3);  // Run-Test/Idle -> Shift-IR
            Shift(p.ops, r.irBits - 1);
            Move(p.ops, 3, 0x3);  // the last bit, Exit1-IR -> Update-IR -> Run-Test/Idle
            p.cycles = r.irBits + 6;
            p.firstIrBit = lead + 4;
            break;
        case ScanKind::Dr:
            Move(p.ops, 3, 0x1);  // Run-Test/Idle -> Shift-DR
            Shift(p.ops, r.drBits - 1);
            Move(p.ops, 3, 0x3);
            p.cycles = r.drBits + 5;
            p.firstDrBit = lead + 3;
            break;
        case ScanKind::IrDr:
            Move(p.ops, 4, 0x3);
            Shift(p.ops, r.irBits - 1);
            Move(p.ops, 6, 0xB);  // Shift-IR -> Update-IR -> Run-Test/Idle -> Shift-DR
            Shift(p.ops, r.drBits - 1);
            Move(p.ops, 3, 0x3);
            p.cycles = r.irBits + r.drBits + 11;
            p.firstIrBit = lead + 4;
            p.firstDrBit = lead + 4 + r.irBits + 5;
            break;
    }
    p.cycles += lead;
    if (r.reset) Move(p.ops, scan_op::kResetMark, 0);
    if (r.kind == ScanKind::Ir || r.kind == ScanKind::IrDr)
        DataBlock(p.ops, scan_op::kIrData, r.ir, r.irBits);
    if (r.kind == ScanKind::IrDr) DataBlock(p.ops, scan_op::kDrData, r.dr, r.drBits);
    if (r.kind == ScanKind::Dr) DataBlock(p.ops, scan_op::kDrOnlyData, r.dr, r.drBits);
    Move(p.ops, scan_op::kEnd, 0);
    p.chainKnown = r.reset ? 0 : r.chainKnown;
    p.irTotal = r.irTotal != 0 ? r.irTotal : kDefaultIrTotal;
    return p;
}

std::uint32_t MaxOneCommandScanBits(std::uint32_t irBits) {
    // No packet holds more TDO bits than its bytes.
    std::uint32_t low = 0, high = kMaxScanBits;
    if (irBits == 0 || irBits >= high)
        return 0;
    // Only the lengths decide the fit, so one zero array, long enough for either bit count, serves
    // as both inputs.
    const std::vector<std::uint32_t> zeros((high + 31) / 32 + 1, 0);
    auto fits = [&](std::uint32_t drBits) {
        ScanRequest request;
        request.ir = zeros.data();
        request.irBits = irBits;
        request.dr = zeros.data();
        request.drBits = drBits;
        return FitsOneCommand(BuildScanProgram(request));
    };
    // The largest data length that fits: the packet only grows with it.
    while (low < high) {
        // Rounding up keeps the search moving: with low 3 and high 4, rounding down would try 3
        // forever. It also keeps mid at least 1, as BuildScanProgram requires.
        const std::uint32_t mid = low + (high - low + 1) / 2;
        if (fits(mid)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low == 0 ? 0 : irBits + low;
}

void WriteScanPacket(const ScanProgram& program, std::uint8_t* buffer, std::size_t bufferBytes) {
    // Header bytes not written below go out as zero.
    std::memset(buffer, 0, bufferBytes);
    PutU16(buffer, 0, probe_commands::kScan);
    PutU16(buffer, 2, 0x0602);
    PutU16(buffer, 6, 2);
    PutU32(buffer, 18, program.cycles);
    PutU32(buffer, 22, program.chainKnown);
    PutU32(buffer, 26, program.irTotal);
    std::uint8_t* ops = buffer + ScanProgram::kOpsOffset;
    for (std::size_t i = 0; i < program.ops.size(); ++i) PutU32(ops, 4 * i, program.ops[i]);
}

// For first = 14 and n = 8 the bits start at bit 6 of answer byte 35 and run into byte 36. Bytes
// past the end of a short answer read as zero, with no error reported; n = 0 writes nothing.
void ReadCapturedBits(const std::uint8_t* answer, std::size_t answerBytes, std::uint32_t first,
                      std::uint32_t n, std::uint32_t* bits) {
    const std::uint8_t* tdo = answer + ScanProgram::kOpsOffset;
    const std::size_t tdoBytes =
        answerBytes > ScanProgram::kOpsOffset ? answerBytes - ScanProgram::kOpsOffset : 0;
    const std::uint32_t words = (n + 31) / 32;
    for (std::uint32_t w = 0; w < words; ++w) {
        // 40 bits from the byte holding the word's first bit cover its 32 bits at any shift.
        const std::size_t p = static_cast<std::size_t>(first) + 32u * w;
        const std::size_t byte = p / 8;
        std::uint64_t window = 0;
        for (std::size_t k = 0; k < 5 && byte + k < tdoBytes; ++k)
            window |= static_cast<std::uint64_t>(tdo[byte + k]) << (8 * k);
        bits[w] = static_cast<std::uint32_t>(window >> (p % 8));
    }
    if (n % 32 != 0) bits[words - 1] &= (1u << (n % 32)) - 1;
}
