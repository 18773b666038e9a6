#pragma once

#include <cstdint>

namespace quordll {

// The traffic monitor channel of a handle. Until the monitor is built its mode stays 0:
// nothing is posted and nothing waits.
class QuorPeep {
public:
    int Attach() { return 0; }
    void Detach() {}
    int GetMode() const { return 0; }
    bool IsActive() const { return GetMode() != 0; }

    // Record kinds: 0 command, 1 answer, 2 text.
    void PostRecord(int openKind, int recordKind, std::uint16_t packetKind, std::uint16_t quorId,
                    int len, std::uint8_t* data)
    {
        (void)openKind, (void)recordKind, (void)packetKind, (void)quorId, (void)len, (void)data;
    }
    // printf-style text record; only formatted when the mode is not 0.
    void PostText(const char* format, ...) __attribute__((format(printf, 2, 3))) { (void)format; }
};

}  // namespace quordll
