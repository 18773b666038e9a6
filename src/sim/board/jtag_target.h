#pragma once

#include <cstddef>
#include <cstdint>

// What the simulated probe drives: the board's JTAG chain seen from the probe's TAP pins.
// Bit vectors hold bit i in byte i/8 at bit i%8.
class IJtagTarget {
public:
    virtual ~IJtagTarget() = default;

    // Runs n TCK cycles. Cycle i presents tms bit i and tdi bit i; tdo bit i receives the TDO
    // level seen at the rising edge of that cycle (what the device nearest TDO presents before
    // the edge). tdo may be null when the caller does not need it; tdi null shifts zeros.
    virtual void Clock(const std::uint8_t* tms, const std::uint8_t* tdi, std::uint8_t* tdo,
                       std::size_t n) = 0;
    // Asynchronous reset of every TAP (TRST, or power-up).
    virtual void TestLogicReset() = 0;
    // The highest TCK frequency every device of the chain accepts, in Hz (0 = no limit).
    virtual double MaxTckHz() const = 0;
};
