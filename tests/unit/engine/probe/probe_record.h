#pragma once

#include <cstdint>
#include <cstring>

#include "engine/probe/probe_list.h"

// A connection record as the enumeration makes it: USB kind, connection number n, the serial
// (at most 11 characters), product id pid and the busy mark.
inline KVDL2FORMAT ProbeRecord(std::uint32_t n, const char* serial, std::uint32_t pid = 0xD001,
                               std::uint32_t busy = 0) {
    KVDL2FORMAT r;
    r.words[0] = 12;
    r.words[1] = n;
    r.words[2] = pid;
    r.words[6] = 1;
    r.words[15] = busy;
    char text[KVDL2FORMAT::kSerialBytes] = {};
    std::strncpy(text, serial, KVDL2FORMAT::kSerialBytes - 1);
    r.SetSerial(text);
    return r;
}
