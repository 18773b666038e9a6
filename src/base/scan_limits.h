#pragma once

#include <cstddef>
#include <cstdint>

// The largest command quordll frames (4352-byte packet less its 14-byte header): a scan whose
// packet or answer is longer cannot be sent in one command.
inline constexpr std::size_t kMaxScanPacketBytes = 4338;

// No scan shifts more bits than one answer holds: a register longer than this can never be
// read or written.
inline constexpr std::uint32_t kMaxScanBits = 8 * kMaxScanPacketBytes;
