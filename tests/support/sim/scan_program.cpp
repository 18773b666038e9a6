/*
 * Builds scan commands as lists of 32-bit words: Ir, Dr and IrDr each fill a Program with TMS
 * moves and shifts, add the TDI blocks after them, and let Finish put a 34-byte header in front.
 * The other functions build and read bit vectors, with Tdo taking them from an answer.
 */
#include "support/sim/scan_program.h"

#include "transports/bus.h"

namespace scanprogram {

namespace {

class Program {
public:
    explicit Program(bool reset) : m_reset(reset) {
        // TMS bits go out lowest first: five ones reach Test-Logic-Reset from any state, and the
        // zero after them leads to Run-Test/Idle.
        if (reset) Move(6, 0x1F);
    }
    void Move(std::uint32_t clocks, std::uint32_t tms) {
        m_words.push_back(clocks);
        m_words.push_back(tms);
        m_cycles += clocks;
    }
    void Shift(std::size_t bits) {
        // The last bit is shifted by the first clock of the following Move, whose TMS of 1 leaves
        // the shift state. bits must be at least 1, or the subtraction wraps.
        std::size_t clocks = bits - 1;
        m_cycles += clocks;
        // One word holds at most 0xFFFF clocks: 70000 bits need 69999 clocks, written as
        // 0x8000FFFF and 0x80001170.
        while (clocks > 0xFFFF) {
            m_words.push_back(0x8000FFFF);
            clocks -= 0xFFFF;
        }
        m_words.push_back(0x80000000u + static_cast<std::uint32_t>(clocks));
    }
    void Block(std::uint32_t kind, const Bits& bits) {
        if (m_reset && !m_marked) {
            m_words.push_back(0x00010006);
            m_words.push_back(0);
            m_marked = true;
        }
        m_words.push_back(kind);
        m_words.push_back(0);
        m_words.push_back(0x00010000u + static_cast<std::uint32_t>(bits.size()));
        // Rounded up to whole words: 33 bits take two, with bit 32 in the lowest place of the
        // second.
        std::vector<std::uint32_t> data((bits.size() + 31) / 32, 0);
        for (std::size_t i = 0; i < bits.size(); ++i) {
            if (bits[i]) data[i / 32] |= 1u << (i % 32);
        }
        m_words.insert(m_words.end(), data.begin(), data.end());
    }
    std::vector<std::uint8_t> Finish() {
        m_words.push_back(0x00010002);
        m_words.push_back(0);
        std::vector<std::uint8_t> packet(34 + 4 * m_words.size(), 0);
        probebus::Put16(&packet[0], 0x00FE);
        probebus::Put16(&packet[2], 0x0602);
        probebus::Put16(&packet[6], 2);
        probebus::Put32(&packet[18], m_cycles);
        probebus::Put32(&packet[26], 1024);
        for (std::size_t i = 0; i < m_words.size(); ++i) {
            probebus::Put32(&packet[34 + 4 * i], m_words[i]);
        }
        return packet;
    }

private:
    bool m_reset;
    bool m_marked = false;
    std::uint32_t m_cycles = 0;
    std::vector<std::uint32_t> m_words;
};

}  // namespace

std::vector<std::uint8_t> Ir(const Bits& ir, bool reset) {
    Program p(reset);
    p.Move(4, 0x3);
    p.Shift(ir.size());
    p.Move(3, 0x3);
    p.Block(0x00010004, ir);
    return p.Finish();
}

std::vector<std::uint8_t> Dr(const Bits& dr, bool reset) {
    Program p(reset);
    p.Move(3, 0x1);
    p.Shift(dr.size());
    p.Move(3, 0x3);
    p.Block(0x00010003, dr);
    return p.Finish();
}

std::vector<std::uint8_t> IrDr(const Bits& ir, const Bits& dr, bool reset) {
    Program p(reset);
    p.Move(4, 0x3);
    p.Shift(ir.size());
    // TMS 1,1,0,1,0,0 goes through Exit1-IR, Update-IR, Run-Test/Idle, Select-DR and Capture-DR to
    // Shift-DR, so the instruction is in force before the data scan captures.
    p.Move(6, 0xB);
    p.Shift(dr.size());
    p.Move(3, 0x3);
    p.Block(0x00010004, ir);
    p.Block(0x00010005, dr);
    return p.Finish();
}

Bits Tdo(const std::vector<std::uint8_t>& piece, std::size_t first, std::size_t count) {
    Bits bits;
    for (std::size_t p = first; p < first + count; ++p) {
        // Answer bits begin after 34 bytes, so bit 10 is bit 2 of byte 35. Bits past the end of
        // the piece read as 0.
        const std::size_t byte = 34 + p / 8;
        bits.push_back(byte < piece.size() && ((piece[byte] >> (p % 8)) & 1u));
    }
    return bits;
}

Bits Repeat(bool bit, std::size_t n) { return Bits(n, bit); }

Bits Value(std::uint64_t value, std::size_t n) {
    Bits bits(n);
    for (std::size_t i = 0; i < n; ++i) bits[i] = (value >> i) & 1u;
    return bits;
}

Bits Join(std::initializer_list<Bits> parts) {
    Bits all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::uint64_t ToValue(const Bits& bits, std::size_t from, std::size_t n) {
    std::uint64_t value = 0;
    // Stops early at the end of bits; n must not exceed 64, the width of the result.
    for (std::size_t i = 0; i < n && from + i < bits.size(); ++i) {
        if (bits[from + i]) value |= std::uint64_t{1} << i;
    }
    return value;
}

}  // namespace scanprogram
