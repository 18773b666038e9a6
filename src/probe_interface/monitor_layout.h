#pragma once

#include <cstddef>
#include <cstdint>

#include "probe_interface/layout.h"

namespace quordll {

// The monitor's record "Quordll_Peep_SharedInfo" as other builds and monitoring programs read
// it by offset (little-endian). Its trailer (monitor.cpp) holds the mutexes and events.
struct [[gnu::packed]] MonitorLayout {
    std::int32_t mode;        // 0 no monitor, 1 observe, 2 observe and change
    std::uint32_t reserved;
    std::int32_t openKind;    // of the posting handle; -1 for texts
    std::int32_t recordKind;  // 0 command, 1 answer, 2 text
    std::uint16_t packetKind;
    std::uint16_t quorId;
    std::uint16_t length;
    std::uint8_t data[kPacketSize];
    std::uint32_t enableWord;  // the last value given to QUOR_SetPeepEnable
};
static_assert(sizeof(MonitorLayout) == 4378);
static_assert(offsetof(MonitorLayout, reserved) == 4);
static_assert(offsetof(MonitorLayout, openKind) == 8);
static_assert(offsetof(MonitorLayout, recordKind) == 12);
static_assert(offsetof(MonitorLayout, packetKind) == 16);
static_assert(offsetof(MonitorLayout, quorId) == 18);
static_assert(offsetof(MonitorLayout, length) == 20);
static_assert(offsetof(MonitorLayout, data) == 22);
static_assert(offsetof(MonitorLayout, enableWord) == 4374);

}  // namespace quordll
