#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/scan_limits.h"

// The JTAG scans as data: one complete TAP program (optional test-logic reset, instruction
// and/or data shift, back to Run-Test/Idle) that goes to the probe in one 0x00FE/0x0602
// command, and the positions of the captured bits in its answer. Bit strings are u32 words,
// bit i in word i/32 at bit i mod 32.
enum class ScanKind { Ir, Dr, IrDr };

struct ScanRequest {
    ScanKind kind = ScanKind::IrDr;
    const std::uint32_t* ir = nullptr;  // IrDr and Ir (for Ir the bits, for Dr unused)
    std::uint32_t irBits = 0;
    const std::uint32_t* dr = nullptr;  // IrDr and Dr
    std::uint32_t drBits = 0;
    std::uint32_t chainKnown = 0;  // 1 when irTotal is the measured total IR length
    std::uint32_t irTotal = 0;     // 0: the probe is told 1024
    bool reset = false;            // begin with a test-logic reset
};

struct ScanProgram {
    std::vector<std::uint32_t> ops;  // the operation list written from byte 34
    std::uint32_t cycles = 0;        // TCK cycles of the program (header offset 18)
    std::uint32_t chainKnown = 0;    // header offset 22 as sent
    std::uint32_t irTotal = 0;       // header offset 26 as sent
    std::uint32_t firstIrBit = 0;    // TDO bit of the first captured IR bit
    std::uint32_t firstDrBit = 0;    // TDO bit of the first captured DR bit

    std::size_t PacketBytes() const { return kOpsOffset + 4 * ops.size(); }
    // Answer bytes that hold every TDO bit of the program.
    std::size_t AnswerBytes() const { return kOpsOffset + (cycles + 7) / 8; }

    static constexpr std::size_t kOpsOffset = 34;
};

// Operation words.
namespace scan_op {
inline constexpr std::uint32_t kShift = 0x80000000;   // + clocks with TMS 0, at most 0xFFFF
inline constexpr std::uint32_t kMaxShiftClocks = 0xFFFF;
inline constexpr std::uint32_t kEnd = 0x00010002;
inline constexpr std::uint32_t kDrOnlyData = 0x00010003;
inline constexpr std::uint32_t kIrData = 0x00010004;
inline constexpr std::uint32_t kDrData = 0x00010005;
inline constexpr std::uint32_t kResetMark = 0x00010006;
inline constexpr std::uint32_t kDataCount = 0x00010000;  // + number of bits
}  // namespace scan_op

// Bit counts must be at least 1.
ScanProgram BuildScanProgram(const ScanRequest& request);

// The program's packet and its answer each fit one command (kMaxScanPacketBytes).
inline bool FitsOneCommand(const ScanProgram& program) {
    return program.PacketBytes() <= kMaxScanPacketBytes &&
           program.AnswerBytes() <= kMaxScanPacketBytes;
}

// The most bits, instruction and data together, that one IR + DR scan behind irBits of
// instruction shifts in one command (0 when not even one data bit fits).
std::uint32_t MaxOneCommandScanBits(std::uint32_t irBits);

// Writes the whole packet (buffer zeroed up to bufferBytes, header, operation list).
// The program must fit the buffer.
void WriteScanPacket(const ScanProgram& program, std::uint8_t* buffer, std::size_t bufferBytes);

// bits[0 .. ceil(n/32)) := TDO bits first .. first + n - 1 of the answer (TDO bit p is bit
// p mod 8 of answer byte 34 + p/8); bits past n in the last word are zero.
void ReadCapturedBits(const std::uint8_t* answer, std::size_t answerBytes, std::uint32_t first,
                      std::uint32_t n, std::uint32_t* bits);
