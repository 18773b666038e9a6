#pragma once

#include <cstdint>
#include <cstring>

namespace quordll {

inline constexpr int kFailure = 0xFFFF;
inline constexpr int kCancelled = 0xFFFD;
inline constexpr int kSendFailed = 0x8C00;
inline constexpr int kReceiveFailed = 0x8C01;
inline constexpr int kNoSplitPending = 0x8C02;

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

inline std::uint16_t Get16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline void Put16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline std::uint32_t Get32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
inline void Put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace quordll
