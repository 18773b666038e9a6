#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// JTAG scan commands (0x00FE, 0x0602) as the probe link builds them: moves, shift words of
// n - 1 clocks, then the TDI blocks; optionally beginning with a test-logic reset. Bit vectors
// hold one bit per element, bit 0 shifted first.
namespace scanprogram {

using Bits = std::vector<bool>;

std::vector<std::uint8_t> Ir(const Bits& ir, bool reset = false);
std::vector<std::uint8_t> Dr(const Bits& dr, bool reset = false);
std::vector<std::uint8_t> IrDr(const Bits& ir, const Bits& dr, bool reset = false);

// Where the captured bits of each scan begin in the TDO stream.
inline std::size_t FirstIrBit(bool reset) { return reset ? 10 : 4; }
inline std::size_t FirstDrBit(bool reset) { return reset ? 9 : 3; }
inline std::size_t FirstIrDrDrBit(std::size_t irBits, bool reset) {
    return 4 + irBits + 5 + (reset ? 6 : 0);
}

// count TDO bits of an answer piece from bit first.
Bits Tdo(const std::vector<std::uint8_t>& piece, std::size_t first, std::size_t count);

// n copies of a bit; value's low n bits, bit 0 first.
Bits Repeat(bool bit, std::size_t n);
Bits Value(std::uint64_t value, std::size_t n);
Bits Join(std::initializer_list<Bits> parts);
std::uint64_t ToValue(const Bits& bits, std::size_t from, std::size_t n);

}  // namespace scanprogram
