#pragma once

#include <cstdint>
#include <cstring>

#include "base/byte_order.h"

namespace quordll {

inline constexpr int kFailure = 0xFFFF;
inline constexpr int kCancelled = 0xFFFD;
inline constexpr int kSendFailed = 0x8C00;
inline constexpr int kReceiveFailed = 0x8C01;
inline constexpr int kNoSplitPending = 0x8C02;
// A wait gave up on what another process holds (the probe's reservation, the packet pool, a
// shared mutex) at its bound: the handle's last error answer names the holder.
inline constexpr int kHeld = 0x8C03;
// The probe did not answer within the answer time-out; it answered the library's cancel.
inline constexpr int kTimedOut = 0x8C04;

inline constexpr int kPacketSize = 4352;   // largest packet, and every receive buffer
inline constexpr int kHeaderSize = 14;     // framing header of a command or answer
inline constexpr int kMaxData = kPacketSize - kHeaderSize;
inline constexpr int kMaxInstances = 100;  // instance ids 1..100
inline constexpr std::uint16_t kNoQuorId = 0xFFFF;

inline constexpr int kKindNone = -1;
inline constexpr int kKindUsbHid = 12;
inline constexpr int kKindNetwork = 13;
inline constexpr int kKindBridge = 14;

inline bool IsFramedKind(int kind)
{
    return kind == kKindUsbHid || kind == kKindNetwork || kind == kKindBridge;
}

using ::Get16;
using ::Get32;
using ::Put16;
using ::Put32;

}  // namespace quordll
