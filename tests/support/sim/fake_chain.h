#pragma once

#include <cstdint>
#include <vector>

#include "sim/board/jtag_target.h"
#include "sim/tap_state.h"

// A small JTAG chain for tests of the probe: devices with an instruction register, BYPASS,
// an optional IDCODE and a boundary register whose capture values the test sets. Opcodes:
// EXTEST 0, IDCODE 1, SAMPLE 2, all ones BYPASS (any other opcode acts as BYPASS).
class FakeChain : public IJtagTarget {
public:
    struct Device {
        int irLength = 4;
        std::uint32_t idcode = 0;  // 0 = no IDCODE register
        int boundaryLength = 0;
    };
    static constexpr std::uint32_t kExtest = 0, kIdcode = 1, kSample = 2;

    // Devices in chain order, the first nearest TDI.
    explicit FakeChain(std::vector<Device> devices);

    void Clock(const std::uint8_t* tms, const std::uint8_t* tdi, std::uint8_t* tdo,
               std::size_t n) override;
    void TestLogicReset() override;
    double MaxTckHz() const override { return m_maxTckHz; }

    void SetMaxTckHz(double hz) { m_maxTckHz = hz; }
    // What boundary cell i of device d captures.
    void SetCapture(int device, int cell, bool level);
    // The boundary register's update latch after the last Update-DR.
    bool Updated(int device, int cell) const;
    std::uint32_t Instruction(int device) const;
    TapState State() const { return m_state; }

private:
    class Register {
    public:
        void Load(const std::vector<std::uint8_t>& bits);
        void LoadWord(std::uint64_t value, std::size_t length);
        bool Lsb() const { return m_bits[m_head]; }
        void Shift(bool in);
        bool At(std::size_t i) const { return m_bits[(m_head + i) % m_bits.size()]; }
        std::size_t Size() const { return m_bits.size(); }

    private:
        std::vector<std::uint8_t> m_bits;
        std::size_t m_head = 0;
    };
    struct Tap {
        Device device;
        std::uint32_t instruction = 0;
        Register ir, dr;
        std::vector<std::uint8_t> capture, update;
    };

    void Enter(TapState next);
    bool InBypass(const Tap& tap) const;

    std::vector<Tap> m_taps;
    TapState m_state = TapState::TestLogicReset;
    double m_maxTckHz = 0;
};
