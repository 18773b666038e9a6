#pragma once

#include <cstddef>
#include <cstdint>

#include "probe_interface/layout.h"

namespace quordll {

// The control area "Quordll_Quor_SharedInfo" as other builds read it by offset (32-bit
// little-endian words): the instance slots and the bridge requests. Its trailer (handle.cpp)
// holds the control mutex and the slots' owners.
struct [[gnu::packed]] ControlLayout {
    std::uint32_t slots[kMaxInstances + 1];  // slot i: 1 while a handle holds instance id i; 0 unused
    std::uint8_t unused1[8];
    std::uint32_t serverRequest;  // 1 when posted
    char serverName[256];         // zero-terminated
    std::uint32_t clientRequest;  // 1 when posted
    char clientName[256];         // zero-terminated
    std::uint8_t unused2[3840];
};
static_assert(sizeof(ControlLayout) == 4772);
static_assert(offsetof(ControlLayout, slots) == 0);
static_assert(offsetof(ControlLayout, serverRequest) == 412);
static_assert(offsetof(ControlLayout, serverName) == 416);
static_assert(offsetof(ControlLayout, clientRequest) == 672);
static_assert(offsetof(ControlLayout, clientName) == 676);

}  // namespace quordll
