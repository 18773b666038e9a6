#include "probe_interface/cmd_sender.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/probe_commands.h"
#include "probe_interface/handle.h"

namespace quordll {

namespace {
// The packet kind of the last packet any handle of the process sent; the small pipe follows it.
std::atomic<int> g_lastPacketKind {0xFFFF};
}  // namespace

void QuorCmdSender::ForgetLastPacketKind()
{
    g_lastPacketKind = 0xFFFF;
}

int QuorCmdSender::Send(std::uint16_t packetKind, std::uint16_t quorId, int len,
                        const std::uint8_t* data)
{
    const int instanceId = m_handle.InstanceId();
    m_handle.ClearCancelRequest();
    m_handle.Rcvans().ForgetCancelSent();
    QuorPeep& peep = m_handle.Peep();
    if (peep.IsActive()) {
        peep.PostRecord(m_handle.GetOpenKind(), 0, packetKind, quorId, len,
                        const_cast<std::uint8_t*>(data));
    }
    QuorHandshk& transport = m_handle.Handshk();
    len = std::clamp(len, 0, kMaxData);
    int result = 0;
    if (m_handle.IsFramed()) {
        if (g_lastPacketKind.exchange(packetKind) != packetKind) {
            const int pipe = packetKind == 1 ? transport.SmallPipeOn() : transport.SmallPipeOff();
            if (pipe != 0) {
                g_lastPacketKind = 0xFFFF;
                return pipe;
            }
        }
        std::uint8_t local[kPacketSize];
        const bool inPlace = data == m_handle.CommandBuffer();
        std::uint8_t* packet = inPlace ? m_handle.CommandBuffer() - kHeaderSize : local;
        std::memset(packet, 0, kHeaderSize);
        packet[2] = static_cast<std::uint8_t>(instanceId);
        packet[3] = 1;
        Put16(packet + 8, packetKind);
        Put16(packet + 10, quorId);
        Put16(packet + 12, static_cast<std::uint16_t>(len));
        if (!inPlace && len > 0) {
            std::memcpy(packet + kHeaderSize, data, static_cast<std::size_t>(len));
        }
        // Noted before the probe can have it: a process killed right after the send still
        // holds its instance id back for as long as the answer may come. Commands that await
        // no answer go out whatever the table says.
        const std::uint16_t code = len >= 2 ? Get16(packet + kHeaderSize) : 0;
        const bool answered = AwaitsAnswer(code);
        if (const int noted = answered ? m_handle.NoteCommandSent(quorId) : 0; noted != 0) {
            return noted;
        }
        result = transport.Send(len + kHeaderSize, packet);
    } else {
        result = transport.Send(len, data);
    }
    if (result != 0) {
        return result;
    }
    ++m_sendCount;
    return 0;
}

bool QuorCmdSender::AwaitsAnswer(std::uint16_t code)
{
    return code != probe_commands::kReset && code != probe_commands::kCancel &&
           code != probe_commands::kReleaseQuorId;
}

}  // namespace quordll
