#include "sim/jtag_scan.h"

#include <algorithm>

#include "transports/bus.h"

namespace scan {

namespace {

using probebus::Get16;
using probebus::Get32;

constexpr std::uint32_t kEnd = 0x00010002;
constexpr std::uint32_t kDrOnlyBlock = 0x00010003;
constexpr std::uint32_t kIrBlock = 0x00010004;
constexpr std::uint32_t kDrBlock = 0x00010005;
constexpr std::uint32_t kResetMarker = 0x00010006;
constexpr std::uint32_t kShift = 0x80000000;
constexpr std::size_t kOperations = 34;

class Bits {
public:
    void Push(bool bit) {
        if ((m_size & 7) == 0) m_bytes.push_back(0);
        if (bit) m_bytes.back() |= static_cast<std::uint8_t>(1u << (m_size & 7));
        ++m_size;
    }
    std::size_t Size() const { return m_size; }
    const std::uint8_t* Data() const { return m_bytes.data(); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_size = 0;
};

struct Block {
    bool present = false;
    std::size_t words = 0;  // offset of the first data word in the command data
    std::uint32_t bits = 0;
};

bool BlockBit(std::span<const std::uint8_t> data, const Block& block, std::uint32_t i) {
    return (Get32(&data[block.words + 4 * (i / 32)]) >> (i % 32)) & 1u;
}

// The moves and shifts as TMS bits with the TAP state before each cycle, then the blocks.
struct Program {
    Bits tms;
    std::vector<TapState> states;
    Block ir, dr;
    bool ended = false;
};

bool Parse(std::span<const std::uint8_t> data, TapState start, Program& program) {
    const std::size_t n = data.size();
    std::size_t pos = kOperations;
    TapState state = start;
    auto word = [&](std::uint32_t& w) {
        if (pos + 4 > n) return false;
        w = Get32(&data[pos]);
        pos += 4;
        return true;
    };
    auto clock = [&](bool tms) {
        program.tms.Push(tms);
        program.states.push_back(state);
        state = NextTapState(state, tms);
    };
    bool blocksBegun = false;
    std::uint32_t w;
    while (word(w)) {
        if (w == kEnd) {
            std::uint32_t zero;
            if (!word(zero) || zero != 0) return false;
            program.ended = true;
            break;
        }
        if (w == kResetMarker) {
            std::uint32_t zero;
            if (!word(zero) || zero != 0) return false;
            continue;
        }
        if (w == kIrBlock || w == kDrBlock || w == kDrOnlyBlock) {
            std::uint32_t zero, count;
            if (!word(zero) || zero != 0 || !word(count) || (count >> 16) != 1) return false;
            Block& block = (w == kIrBlock) ? program.ir : program.dr;
            if (block.present) return false;
            block.present = true;
            block.bits = count & 0xFFFF;
            block.words = pos;
            const std::size_t bytes = 4 * ((block.bits + 31) / 32);
            if (pos + bytes > n) return false;
            pos += bytes;
            blocksBegun = true;
            continue;
        }
        if (blocksBegun) return false;  // moves come before the data blocks
        if (w & kShift) {
            if (w & 0x7FFF0000) return false;
            if (state != TapState::ShiftIr && state != TapState::ShiftDr) return false;
            for (std::uint32_t k = w & 0xFFFF; k > 0; --k) clock(false);
            continue;
        }
        if (w > 32) return false;
        std::uint32_t pattern;
        if (!word(pattern)) return false;
        for (std::uint32_t k = 0; k < w; ++k) clock((pattern >> k) & 1u);
    }
    return program.ended && state == TapState::RunTestIdle;
}

}  // namespace

Outcome Run(std::span<const std::uint8_t> data, TapState& tap, IJtagTarget& target,
            bool sampleLate, std::vector<std::uint8_t>& answer) {
    Outcome outcome;
    answer.assign(std::max<std::size_t>(data.size(), 4), 0);
    auto fail = [&] {
        outcome.status = kProtocolError;
        probebus::Put16(answer.data(), kProtocolError);
        return outcome;
    };
    if (data.size() < kOperations + 2 * 4) return fail();
    if (Get16(&data[0]) != kCommand || Get16(&data[2]) != kSubCommand || Get16(&data[4]) != 0 ||
        Get16(&data[6]) != 2 || Get32(&data[30]) != 0) {
        return fail();
    }
    for (std::size_t i = 8; i < 18; ++i) {
        if (data[i] != 0) return fail();
    }
    outcome.cycles = Get32(&data[18]);
    outcome.chainKnown = Get32(&data[22]);
    outcome.expectedIrLength = Get32(&data[26]);

    Program program;
    if (!Parse(data, tap, program)) return fail();
    const std::size_t cycles = program.tms.Size();
    if (cycles != outcome.cycles || kOperations + (cycles + 7) / 8 > answer.size()) return fail();

    Bits tdi;
    std::uint32_t irTaken = 0, drTaken = 0;
    for (std::size_t c = 0; c < cycles; ++c) {
        const TapState s = program.states[c];
        if (s == TapState::ShiftIr) {
            if (!program.ir.present || irTaken >= program.ir.bits) return fail();
            tdi.Push(BlockBit(data, program.ir, irTaken++));
        } else if (s == TapState::ShiftDr) {
            if (!program.dr.present || drTaken >= program.dr.bits) return fail();
            tdi.Push(BlockBit(data, program.dr, drTaken++));
        } else {
            tdi.Push(true);
        }
    }
    if ((program.ir.present && irTaken != program.ir.bits) ||
        (program.dr.present && drTaken != program.dr.bits)) {
        return fail();
    }

    std::uint8_t* tdo = answer.data() + kOperations;
    target.Clock(program.tms.Data(), tdi.Data(), tdo, cycles);
    if (sampleLate && cycles > 0) {
        // Each bit moves one cycle later; the first reads the idle level.
        for (std::size_t p = cycles - 1; p > 0; --p) {
            const bool earlier = (tdo[(p - 1) / 8] >> ((p - 1) % 8)) & 1u;
            tdo[p / 8] = static_cast<std::uint8_t>((tdo[p / 8] & ~(1u << (p % 8))) |
                                                   (earlier ? (1u << (p % 8)) : 0));
        }
        tdo[0] |= 1;
    }
    // Bits of the last partial byte beyond the program stay zero.
    if (cycles % 8) tdo[cycles / 8] &= static_cast<std::uint8_t>((1u << (cycles % 8)) - 1);
    tap = TapState::RunTestIdle;
    return outcome;
}

void Move(unsigned clocks, std::uint32_t tms, TapState& tap, IJtagTarget& target) {
    clocks = std::min(clocks, 32u);
    if (clocks == 0) return;
    std::uint8_t tmsBits[4], tdiBits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    probebus::Put32(tmsBits, tms);
    target.Clock(tmsBits, tdiBits, nullptr, clocks);
    for (unsigned k = 0; k < clocks; ++k) tap = NextTapState(tap, (tms >> k) & 1u);
}

}  // namespace scan
