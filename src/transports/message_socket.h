#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace probebus {

// One end of a bus connection: whole messages over a SOCK_SEQPACKET socket, or u32-length
// framed messages over a TCP stream. Sends and receives may run on different threads.
class MessageSocket {
public:
    MessageSocket() = default;
    MessageSocket(int fd, bool stream) : m_fd(fd), m_stream(stream) {}
    ~MessageSocket();
    MessageSocket(const MessageSocket&) = delete;
    MessageSocket& operator=(const MessageSocket&) = delete;

    bool ConnectUnix(const std::filesystem::path& path);
    // address: IPv4 as a << 24 | b << 16 | c << 8 | d.
    bool ConnectTcp(std::uint32_t address, std::uint16_t port);
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // Wakes a thread blocked in Receive (it then sees the connection closed).
    void Shutdown();
    void Close();
    // In a forked child: lets go of the inherited descriptor without shutting the connection
    // down (the parent goes on using it).
    void Forget();

    // head and body are sent as one message.
    bool Send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body = {});
    // The length of the message received into buffer (cut to its size), or -1 when the
    // connection is closed or broken, or the wait of timeoutMs (> 0) ran out. For the first
    // spinUs microseconds the socket is polled without sleeping (a thread ready on the same
    // processor runs between polls; on a busy machine the polling ends early, spin.h): a reply
    // that comes within them is taken without the cost of waking a sleeping thread. How long
    // to poll: WaitFit.
    long Receive(std::span<std::uint8_t> buffer, int timeoutMs = 0, std::int64_t spinUs = 0);
    // False when nothing came within timeoutMs (> 0), polled for the first spinUs; true when a
    // message may be received, or the connection ended (Receive then tells).
    bool Readable(int timeoutMs, std::int64_t spinUs = 0);

private:
    bool ReadExactly(std::uint8_t* p, std::size_t n, int timeoutMs);

    int m_fd = -1;
    bool m_stream = false;
};

}  // namespace probebus
