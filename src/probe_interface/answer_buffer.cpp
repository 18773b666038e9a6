/*
 * Checks, routes and empties one packet in place. Load records how many bytes are held,
 * IsWellFormed measures R, L and each further piece against that count, and Judge and GaveOutId
 * read their fields only after it agrees. TakePiece does not check again, so it must follow such a
 * check.
 */
#include "probe_interface/answer_buffer.h"

#include <algorithm>
#include <cstring>

namespace quordll {

void AnswerBuffer::Load(const std::uint8_t* bytes, int len)
{
    len = std::clamp(len, 0, kPacketSize);
    if (len > 0) {
        std::memcpy(m_data, bytes, static_cast<std::size_t>(len));
    }
    // Zeroes only the missing part of the header, so a short packet cannot pick up fields of the
    // one before it.
    if (len < kHeaderSize) {
        std::memset(m_data + len, 0, static_cast<std::size_t>(kHeaderSize - len));
    }
    m_held = len;
    m_full = true;
}

bool AnswerBuffer::IsWellFormed() const
{
    const int r = Get16(m_data + 8);
    const int end = 10 + r;
    if (r <= 4 || end > m_held) {
        return false;
    }
    const int first = Get16(m_data + 12);
    int at = 14 + first;
    if (at > end) {
        return false;
    }
    while (at < end) {
        if (at + 2 > end) {
            return false;
        }
        at += 2 + Get16(m_data + at);
        if (at > end) {
            return false;
        }
    }
    return true;
}

bool AnswerBuffer::GaveOutId(std::uint16_t* id) const
{
    if (!m_full || !IsWellFormed() || QuorId() != 0 || Get16(m_data + 12) < 4 ||
        Get16(m_data + 14) != 0) {
        return false;
    }
    *id = Get16(m_data + 16);
    return true;
}

AnswerBuffer::Verdict AnswerBuffer::Judge(int ownInstance, std::uint16_t askedQuorId) const
{
    if (!IsWellFormed()) {
        return Verdict::Drop;
    }
    // Comes before the instance checks: a packet for any reader is taken whatever instance it
    // names.
    if (QuorId() == kNoQuorId) {
        return Verdict::Take;
    }
    const int instance = InstanceId();
    if (instance == 0 || instance > kMaxInstances) {
        return Verdict::BadInstance;
    }
    if (instance != ownInstance) {
        return Verdict::Foreign;
    }
    if (QuorId() == askedQuorId || askedQuorId == kNoQuorId) {
        return Verdict::Take;
    }
    return Verdict::OtherQuorId;
}

int AnswerBuffer::TakePiece(std::uint8_t* dst, int space)
{
    const int r = Get16(m_data + 8);
    const int first = Get16(m_data + 12);
    const int len = std::clamp(std::min(space, first), 0, kPacketSize - kHeaderSize);
    std::memcpy(dst, m_data + 14, static_cast<std::size_t>(len));
    // With R 14, L 4 and a second piece of 4 bytes, rest is 6: that piece moves with its length
    // word to offset 12, R becomes 8 and 18 bytes are held. The move goes by L, so bytes beyond
    // space are lost.
    if (first + 4 < r) {
        const int rest = r - first - 4;
        std::memmove(m_data + 12, m_data + 14 + first, static_cast<std::size_t>(rest));
        Put16(m_data + 8, static_cast<std::uint16_t>(r - first - 2));
        m_held = 12 + rest;
    } else {
        m_full = false;
    }
    return len;
}

}  // namespace quordll
