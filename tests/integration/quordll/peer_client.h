#pragma once

#include <cstdint>
#include <cstring>

#include "probe_interface/quordll.h"

// What a client of libquordll.so does to reach the first simulated probe, through the
// exports alone: open, select USB/HID, choose connection 0, acquire a QuorId.
inline int ConnectFirstProbe()
{
    int result = QUOR_Open(-1);
    if (result == 0) {
        result = QUOR_Sel(QUOR_KIND_USBHID);
    }
    if (result == 0 && QUORUSB_SelConnectNo(0) != 1) {
        result = 0xFFFF;
    }
    int id = 0;
    return result == 0 ? QUOR_AcreQuorId(&id) : result;
}

// A short command 0x5F of 22 bytes; its answer repeats the sub-command at byte 2.
struct ShortCommand {
    explicit ShortCommand(std::uint32_t sub)
    {
        words[0] = 0x5F;
        std::memcpy(bytes() + 2, &sub, 4);
    }
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(words); }
    std::uint32_t AnsweredSub()
    {
        std::uint32_t sub = 0;
        std::memcpy(&sub, bytes() + 2, 4);
        return sub;
    }
    std::uint16_t words[2176] = {};
};
