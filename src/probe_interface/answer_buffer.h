#pragma once

#include <cstdint>

#include "probe_interface/layout.h"

namespace quordll {

// The receiver's buffer of one answer packet. Answer layout: @2 instance id, @8 R (bytes
// after offset 10), @10 QuorId (0xFFFF = for any reader), @12 L, @14 first piece, then
// further pieces of u16 length + bytes. One receive takes one piece.
//
// Everything in a packet comes from a device or another process: lengths and piece counts
// are checked against the bytes held before use, and a packet that does not add up is
// dropped, never read past its end.
class AnswerBuffer {
public:
    enum class Verdict {
        Drop,         // nothing to deliver (no first piece, or malformed)
        Take,         // for this reader
        BadInstance,  // instance id 0 or above 100
        Foreign,      // for another instance: hand it over
        OtherQuorId,  // for another QuorId of this instance
    };

    // Loads a packet of len bytes read from a transport or a pool block.
    void Load(const std::uint8_t* bytes, int len);
    void Clear() { m_full = false; }
    bool IsFull() const { return m_full; }

    Verdict Judge(int ownInstance, std::uint16_t askedQuorId) const;
    // True when R, L and every further piece fit in the bytes held.
    bool IsWellFormed() const;

    int InstanceId() const { return m_data[2]; }
    std::uint16_t QuorId() const { return Get16(m_data + 10); }
    // True for a well-formed answer that gave out a QuorId (QuorId 0, status 0): its id.
    bool GaveOutId(std::uint16_t* id) const;
    // The whole buffer, for a pool block.
    const std::uint8_t* Data() const { return m_data; }

    // Delivers the first piece into dst (at most space bytes) and returns its length; the
    // next piece, when there is one, becomes the first. The buffer must be well formed.
    int TakePiece(std::uint8_t* dst, int space);

private:
    std::uint8_t m_data[kPacketSize] = {};
    int m_held = 0;
    bool m_full = false;
};

}  // namespace quordll
