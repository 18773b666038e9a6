#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/board/jtag_target.h"
#include "sim/board/tap_state.h"
#include "base/probe_commands.h"

// The JTAG scan command (0x00FE, 0x0602): a complete TAP program of moves, shifts and TDI
// data blocks, run on the board in one pass; the answer carries one TDO bit per TCK cycle.
namespace scan {

inline constexpr std::uint16_t kCommand = probe_commands::kScan;
inline constexpr std::uint16_t kSubCommand = 0x0602;
// Status of a program that breaks the format (header, counts, blocks, end state).
inline constexpr std::uint16_t kProtocolError = 0x30FF;

struct Outcome {
    std::uint16_t status = 0;
    std::uint32_t cycles = 0;
    std::uint32_t chainKnown = 0;
    std::uint32_t expectedIrLength = 0;
};

// Runs the program in data (the command data, code first) on target, starting from the TAP
// state tap (updated). answer receives the answer piece: data.size() bytes, status first,
// TDO bit p at byte 34 + p / 8, bit p % 8. A program that breaks the format runs nothing.
// sampleLate: the TCK is above what the board accepts; every TDO bit arrives one cycle late.
Outcome Run(std::span<const std::uint8_t> data, TapState& tap, IJtagTarget& target,
            bool sampleLate, std::vector<std::uint8_t>& answer);

// A TAP move outside a scan (short command 0x2C): clocks bits of tms, TDI high.
void Move(unsigned clocks, std::uint32_t tms, TapState& tap, IJtagTarget& target);

}  // namespace scan
