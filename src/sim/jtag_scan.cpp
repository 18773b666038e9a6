/*
 * Checks and runs a whole scan program against a simulated JTAG target. Parse walks the command
 * words, follows the TAP state and collects TMS bits, segments and data blocks; Run then lays the
 * block bits into the shift cycles, clocks the target in a single call and packs TDO into the
 * answer. The target is clocked only after every check has passed, so a rejected program leaves
 * both the target and the tap state untouched. Move bypasses the parser and shares only the TAP
 * state with Run.
 */
#include "sim/jtag_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sim/board/bits.h"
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
// Byte offset of the first operation word in the command, and also of the first TDO byte in the
// answer.
constexpr std::size_t kOperations = 34;

static_assert(std::endian::native == std::endian::little,
              "bit words are handed to the board as bytes");

// A stretch of cycles in one TAP state: a cycle of a move, or the clocks of a shift word.
struct Segment {
    std::size_t start = 0;
    std::size_t count = 0;
    TapState state = TapState::TestLogicReset;
};

struct Block {
    bool present = false;
    std::uint32_t bits = 0;
    BitWords data;
};

// The moves and shifts as TMS bits and segments, then the blocks.
struct Program {
    BitWords tms;
    std::size_t cycles = 0;
    std::vector<Segment> segments;
    Block ir, dr;
    bool ended = false;
};

// Succeeds only if the end marker was read and the moves lead from start to RunTestIdle; Run
// relies on that when it sets tap. Bytes after the end marker are not looked at.
bool Parse(std::span<const std::uint8_t> data, TapState start, Program& program) {
    const std::size_t n = data.size();
    std::size_t pos = kOperations;
    TapState state = start;
    auto word = [&](std::uint32_t& w) {
        // Running out of data ends the main loop with ended still false, so a program without its
        // end marker is refused.
        if (pos + 4 > n) return false;
        w = Get32(&data[pos]);
        pos += 4;
        return true;
    };
    auto grow = [&](std::size_t cycles) {
        program.cycles += cycles;
        program.tms.resize(WordsForBits(program.cycles), 0);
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
        // The marker adds no cycle and no state change, and may also stand between or after the
        // data blocks.
        if (w == kResetMarker) {
            std::uint32_t zero;
            if (!word(zero) || zero != 0) return false;
            continue;
        }
        if (w == kIrBlock || w == kDrBlock || w == kDrOnlyBlock) {
            std::uint32_t zero, count;
            // The count word holds 1 in its upper half and the number of bits in its lower:
            // 0x00010028 announces 40 bits.
            if (!word(zero) || zero != 0 || !word(count) || (count >> 16) != 1) return false;
            // Both DR block kinds fill the same slot, so a program can hold one of them but not
            // both.
            Block& block = (w == kIrBlock) ? program.ir : program.dr;
            if (block.present) return false;
            block.present = true;
            block.bits = count & 0xFFFF;
            // Block data is padded to whole 32-bit words: 40 bits take 8 bytes, and pos has to
            // advance by all of them.
            const std::size_t bytes = 4 * ((block.bits + 31) / 32);
            if (pos + bytes > n) return false;
            // The extra word keeps the buffer non-empty even for a block of 0 bits.
            block.data.assign(WordsForBits(block.bits) + 1, 0);
            std::memcpy(block.data.data(), &data[pos], bytes);
            pos += bytes;
            blocksBegun = true;
            continue;
        }
        if (blocksBegun) return false;  // moves come before the data blocks
        if (w & kShift) {
            if (w & 0x7FFF0000) return false;
            // A shift word is valid only while already in a shift state. TMS 0 holds the TAP
            // there, so state needs no update.
            if (state != TapState::ShiftIr && state != TapState::ShiftDr) return false;
            const std::size_t clocks = w & 0xFFFF;
            program.segments.push_back({program.cycles, clocks, state});
            grow(clocks);  // TMS stays 0
            continue;
        }
        // A move is a count of up to 32 and a pattern word whose bit 0 is clocked first. The
        // marker values are all larger than 32 and were handled above.
        if (w > 32) return false;
        std::uint32_t pattern;
        if (!word(pattern)) return false;
        for (std::uint32_t k = 0; k < w; ++k) {
            const bool tms = (pattern >> k) & 1u;
            // The segment records the state before this TMS bit takes effect. The cycle that
            // leaves a shift state therefore still carries a data bit: a 40-bit DR can be a shift
            // word of 39 clocks and a move starting with TMS 1.
            program.segments.push_back({program.cycles, 1, state});
            grow(1);
            if (tms) SetBit(program.tms.data(), program.cycles - 1, true);
            state = NextTapState(state, tms);
        }
    }
    return program.ended && state == TapState::RunTestIdle;
}

}  // namespace

Outcome Run(std::span<const std::uint8_t> data, TapState& tap, IJtagTarget& target,
            bool sampleLate, std::vector<std::uint8_t>& answer) {
    Outcome outcome;
    // Sized before any check, so a refused program also gets an answer; the minimum of 4 bytes
    // leaves room for the status.
    answer.assign(std::max<std::size_t>(data.size(), 4), 0);
    auto fail = [&] {
        outcome.status = kProtocolError;
        probebus::Put16(answer.data(), kProtocolError);
        return outcome;
    };
    // The shortest program is the 34-byte header and the end marker with its zero word, 42 bytes.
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
    const std::size_t cycles = program.cycles;
    // The header's cycle count must match the parsed one, and the TDO bits must fit an answer as
    // long as the command: 100 cycles need 13 bytes after the header, 47 in all.
    if (cycles != outcome.cycles || kOperations + (cycles + 7) / 8 > answer.size()) return fail();

    // TDI: the block bits in the shift cycles of their register, high elsewhere.
    const std::size_t words = WordsForBits(cycles) + 1;
    program.tms.resize(words, 0);
    BitWords tdi(words, ~std::uint64_t{0});
    std::uint32_t irTaken = 0, drTaken = 0;
    for (const Segment& segment : program.segments) {
        const bool ir = segment.state == TapState::ShiftIr;
        if (!ir && segment.state != TapState::ShiftDr) continue;
        Block& block = ir ? program.ir : program.dr;
        std::uint32_t& taken = ir ? irTaken : drTaken;
        // The taken counters run on across segments, so one block can feed several shifts. A shift
        // that needs more bits than its block has left is refused.
        if (!block.present || taken + segment.count > block.bits) return fail();
        CopyBits(tdi.data(), segment.start, block.data.data(), taken, segment.count);
        taken += static_cast<std::uint32_t>(segment.count);
    }
    // Leftover bits are refused too: each block must be used up exactly.
    if ((program.ir.present && irTaken != program.ir.bits) ||
        (program.dr.present && drTaken != program.dr.bits)) {
        return fail();
    }

    BitWords tdo(words, 0);
    const auto bytes = [](BitWords& w) { return reinterpret_cast<std::uint8_t*>(w.data()); };
    target.Clock(bytes(program.tms), bytes(tdi), bytes(tdo), cycles);
    if (sampleLate && cycles > 0) {
        // Each bit arrives one cycle late; the first reads the idle level.
        BitWords late(words, 0);
        SetBit(late.data(), 0, true);
        // The last TDO bit falls off the end: of 8 cycles, bits 0 to 6 move to 1 to 7.
        CopyBits(late.data(), 1, tdo.data(), 0, cycles - 1);
        tdo.swap(late);
    }
    // Bits beyond the program stay zero.
    FillBits(tdo.data(), cycles, words * 64 - cycles, false);
    std::memcpy(answer.data() + kOperations, tdo.data(), (cycles + 7) / 8);
    tap = TapState::RunTestIdle;
    return outcome;
}

void Move(unsigned clocks, std::uint32_t tms, TapState& tap, IJtagTarget& target) {
    // The bit buffers hold 4 bytes, hence the limit of 32 clocks. With 0 clocks the target is not
    // called at all.
    clocks = std::min(clocks, 32u);
    if (clocks == 0) return;
    std::uint8_t tmsBits[4], tdiBits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    probebus::Put32(tmsBits, tms);
    target.Clock(tmsBits, tdiBits, nullptr, clocks);
    for (unsigned k = 0; k < clocks; ++k) tap = NextTapState(tap, (tms >> k) & 1u);
}

}  // namespace scan
