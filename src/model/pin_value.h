#pragma once

#include <cstdint>

// The level of a pin. Stored as a 32-bit value where a record holds one.
enum PINVALUE : std::int32_t {
    kPinLow = 0,
    kPinHigh = 1,
    kPinHighZ = 2,  // shown "Z"
    kPinNoValue = 3,  // only as the expected value of a port
};

// One row of a scan result: direction (0 input, 1 output) in the low nibble, a PINVALUE in
// the high nibble, read as a signed 4-bit field.
using CPinStatus = std::uint8_t;

constexpr CPinStatus MakePinStatus(int direction, int value) {
    return static_cast<CPinStatus>(((value & 0x0F) << 4) | (direction & 0x0F));
}
constexpr int PinStatusDirection(CPinStatus status) { return status & 0x0F; }
constexpr int PinStatusValue(CPinStatus status) {
    const int nibble = (status >> 4) & 0x0F;
    return nibble >= 8 ? nibble - 16 : nibble;
}
