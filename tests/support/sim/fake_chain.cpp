/*
 * Simulates a JTAG chain one clock at a time: Clock shifts a bit if the current state is a shift
 * state, then takes the next state from NextTapState and lets Enter do the capture or update work.
 * The devices share one m_state, while each has its own instruction, shift registers, capture
 * values and update latch. Levels given to SetCapture are seen by the next Capture-DR, and Updated
 * shows what the last Update-DR latched.
 */
#include "support/sim/fake_chain.h"

FakeChain::FakeChain(std::vector<Device> devices) {
    for (const auto& d : devices) {
        Tap tap;
        tap.device = d;
        tap.capture.assign(static_cast<std::size_t>(d.boundaryLength), 0);
        tap.update.assign(static_cast<std::size_t>(d.boundaryLength), 0);
        m_taps.push_back(std::move(tap));
    }
    TestLogicReset();
}

void FakeChain::Register::Load(const std::vector<std::uint8_t>& bits) {
    // At least one bit is kept, since Shift and At take a remainder by the size.
    m_bits = bits.empty() ? std::vector<std::uint8_t>{0} : bits;
    m_head = 0;
}

void FakeChain::Register::LoadWord(std::uint64_t value, std::size_t length) {
    std::vector<std::uint8_t> bits(length);
    for (std::size_t i = 0; i < length; ++i) bits[i] = (value >> i) & 1u;
    Load(bits);
}

void FakeChain::Register::Shift(bool in) {
    // The register is a ring: the incoming bit takes the slot of the outgoing lowest bit and
    // becomes the highest once the head moves. Bits 1,0,0,0 with a 1 shifted in read 0,0,0,1
    // afterwards. Callers must read Lsb first.
    m_bits[m_head] = in;
    m_head = (m_head + 1) % m_bits.size();
}

void FakeChain::TestLogicReset() {
    m_state = TapState::TestLogicReset;
    for (auto& tap : m_taps) {
        tap.instruction = tap.device.idcode ? kIdcode : (1u << tap.device.irLength) - 1;
        tap.ir.LoadWord(1, static_cast<std::size_t>(tap.device.irLength));
        tap.dr.LoadWord(0, 1);
    }
}

bool FakeChain::InBypass(const Tap& tap) const {
    const auto i = tap.instruction;
    if (i == kIdcode) return tap.device.idcode == 0;
    // A device without boundary cells falls back to the one-bit register even for EXTEST and
    // SAMPLE.
    return !(i == kExtest || i == kSample) || tap.device.boundaryLength == 0;
}

void FakeChain::Enter(TapState next) {
    m_state = next;
    for (auto& tap : m_taps) {
        switch (next) {
            case TapState::TestLogicReset:
                tap.instruction = tap.device.idcode ? kIdcode : (1u << tap.device.irLength) - 1;
                break;
            case TapState::CaptureIr:
                // JTAG fixes the two lowest captured instruction bits to 01; with 4 bits the chain
                // shifts out 1,0,0,0.
                tap.ir.LoadWord(1, static_cast<std::size_t>(tap.device.irLength));
                break;
            case TapState::UpdateIr: {
                std::uint32_t value = 0;
                for (std::size_t b = 0; b < tap.ir.Size(); ++b) value |= tap.ir.At(b) << b;
                tap.instruction = value;
                break;
            }
            case TapState::CaptureDr:
                if (InBypass(tap)) {
                    tap.dr.LoadWord(0, 1);
                } else if (tap.instruction == kIdcode) {
                    tap.dr.LoadWord(tap.device.idcode, 32);
                } else {
                    tap.dr.Load(tap.capture);
                }
                break;
            case TapState::UpdateDr:
                if (!InBypass(tap) && tap.instruction != kIdcode) {
                    for (std::size_t b = 0; b < tap.update.size(); ++b) tap.update[b] = tap.dr.At(b);
                }
                break;
            default:
                break;
        }
    }
}

void FakeChain::Clock(const std::uint8_t* tms, const std::uint8_t* tdi, std::uint8_t* tdo,
                      std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const bool t = (tms[i / 8] >> (i % 8)) & 1u;
        const bool d = (tdi[i / 8] >> (i % 8)) & 1u;
        const bool shiftIr = m_state == TapState::ShiftIr;
        const bool shifting = shiftIr || m_state == TapState::ShiftDr;
        bool out = true;
        if (shifting && !m_taps.empty()) {
            // TDO is taken before the shift, and each device passes its old lowest bit on to the
            // next. With two devices in BYPASS a TDI bit therefore appears on TDO two clocks
            // later.
            const Tap& last = m_taps.back();
            out = shiftIr ? last.ir.Lsb() : last.dr.Lsb();
            bool carry = d;
            for (auto& tap : m_taps) {
                Register& r = shiftIr ? tap.ir : tap.dr;
                const bool lsb = r.Lsb();
                r.Shift(carry);
                carry = lsb;
            }
        } else if (shifting) {
            out = d;
        }
        if (tdo) {
            const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
            tdo[i / 8] = static_cast<std::uint8_t>(out ? (tdo[i / 8] | mask) : (tdo[i / 8] & ~mask));
        }
        const TapState next = NextTapState(m_state, t);
        // Staying in a state such as Shift-DR must not run Enter again. Shifting was judged by the
        // state before this step, so the clock that leaves the shift state still moves the last
        // bit.
        if (next != m_state || next == TapState::TestLogicReset) Enter(next);
    }
}

void FakeChain::SetCapture(int device, int cell, bool level) {
    m_taps.at(static_cast<std::size_t>(device)).capture.at(static_cast<std::size_t>(cell)) = level;
}

bool FakeChain::Updated(int device, int cell) const {
    return m_taps.at(static_cast<std::size_t>(device)).update.at(static_cast<std::size_t>(cell));
}

std::uint32_t FakeChain::Instruction(int device) const {
    return m_taps.at(static_cast<std::size_t>(device)).instruction;
}
