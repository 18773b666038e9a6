#pragma once

#include <atomic>
#include <cstdint>

namespace quordll {

class QuorHandle;

// Builds and sends one command packet; on the framed transports wrapped in the 14-byte header
// that names the sending instance and the QuorId.
class QuorCmdSender {
public:
    explicit QuorCmdSender(QuorHandle& handle) : m_handle(handle) {}
    int Send(std::uint16_t packetKind, std::uint16_t quorId, int len, const std::uint8_t* data);
    int GetSendCount() const { return m_sendCount; }
    // Reset, cancel and give-back await no answer of their own; every other command does.
    static bool AwaitsAnswer(std::uint16_t code);
    // The pipe mode followed the packet kinds of the process's connections; a forked child
    // starts on connections of its own.
    static void ForgetLastPacketKind();

private:
    QuorHandle& m_handle;
    std::atomic<int> m_sendCount {0};
};

}  // namespace quordll
