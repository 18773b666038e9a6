#pragma once

#include <cstddef>
#include <cstdint>

#include "probe_interface/layout.h"

namespace quordll {

// The shared record of one bridge, "Quordll_Quorbrdg_SharedInfo_<name>", as both ends and
// other builds read it by offset (16-bit little-endian values). Its trailer
// (bridge_objects.cpp) holds the mutexes and events.
struct [[gnu::packed]] BridgeLayout {
    std::uint16_t requestKind;
    std::uint16_t instanceId;  // of the client
    std::uint16_t quorId;      // of the client
    std::uint16_t packetLength;
    std::uint8_t packet[kPacketSize];  // a framed command packet
    std::uint16_t receiveLength;       // asked for
    std::uint16_t answerLength;
    std::uint8_t answer[kPacketSize];
};
static_assert(sizeof(BridgeLayout) == 8716);
static_assert(offsetof(BridgeLayout, instanceId) == 2);
static_assert(offsetof(BridgeLayout, quorId) == 4);
static_assert(offsetof(BridgeLayout, packetLength) == 6);
static_assert(offsetof(BridgeLayout, packet) == 8);
static_assert(offsetof(BridgeLayout, receiveLength) == 4360);
static_assert(offsetof(BridgeLayout, answerLength) == 4362);
static_assert(offsetof(BridgeLayout, answer) == 4364);

}  // namespace quordll
