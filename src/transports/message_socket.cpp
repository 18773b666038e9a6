/*
 * Carries whole bus messages over one descriptor, either a local packet socket that keeps message
 * boundaries itself or a TCP stream where a u32 length precedes each message. The connect calls
 * set m_stream, and Send and Receive choose the framing by it. Receiving first polls briefly
 * without sleeping, then waits in poll, then reads. Failures come back as false or -1 and leave
 * the descriptor open until Close.
 */
#include "transports/message_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "transports/bus.h"
#include "transports/spin.h"

namespace probebus {

namespace {

// With no positive timeout this returns at once and leaves the waiting to the blocking recv that
// follows. A hangup or socket error also counts as readable, so recv gets to report it. An
// interrupted poll starts again with the full timeout.
bool WaitReadable(int fd, int timeoutMs) {
    if (timeoutMs <= 0) return true;
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Polls without sleeping for spinUs at most (SpinUntil).
void Spin(int fd, std::int64_t spinUs) {
    if (spinUs <= 0) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinUs);
    pollfd p{fd, POLLIN, 0};
    SpinUntil(until, [&] { return poll(&p, 1, 0) != 0; });
}

}  // namespace

MessageSocket::~MessageSocket() { Close(); }

bool MessageSocket::ConnectUnix(const std::filesystem::path& path) {
    Close();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating zero must fit too, so a path as long as sun_path is already refused.
    if (text.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    // The descriptor is stored only once connected; after any failure above the object stays
    // closed.
    m_fd = fd;
    m_stream = false;
    return true;
}

bool MessageSocket::ConnectTcp(std::uint32_t address, std::uint16_t port) {
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    const int one = 1;
    // Without this, a small request could be held back until earlier data is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    m_stream = true;
    return true;
}

// The descriptor stays open and m_fd unchanged, so its number cannot be reused while another
// thread is still blocked on it; Close releases it later.
void MessageSocket::Shutdown() {
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

void MessageSocket::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

// Closing drops only this process's reference. A shutdown here would end the connection for the
// parent as well, since both share the socket.
void MessageSocket::Forget() { Close(); }

bool MessageSocket::Send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body) {
    if (m_fd < 0) return false;
    std::uint8_t length[4];
    Put32(length, static_cast<std::uint32_t>(head.size() + body.size()));
    iovec parts[3];
    int count = 0;
    // Only a stream needs the length: a 1-byte head with a 4-byte body goes out as 9 bytes over
    // TCP, but as one 5-byte packet locally.
    if (m_stream) parts[count++] = {length, sizeof length};
    parts[count++] = {const_cast<std::uint8_t*>(head.data()), head.size()};
    if (!body.empty()) parts[count++] = {const_cast<std::uint8_t*>(body.data()), body.size()};
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += parts[i].iov_len;
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    std::size_t sent = 0;
    while (sent < total) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that could end the process.
        const ssize_t n = sendmsg(m_fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
        if (!m_stream || sent == total) break;
        // A partial stream write: skip what went out and send the rest.
        std::size_t skip = static_cast<std::size_t>(n);
        // With parts of 4, 1 and 10 bytes and 6 bytes sent, the first two parts are dropped and
        // the third advances by one byte.
        while (skip > 0 && msg.msg_iovlen > 0) {
            iovec& first = msg.msg_iov[0];
            const std::size_t step = std::min(skip, first.iov_len);
            first.iov_base = static_cast<std::uint8_t*>(first.iov_base) + step;
            first.iov_len -= step;
            skip -= step;
            if (first.iov_len == 0) {
                ++msg.msg_iov;
                --msg.msg_iovlen;
            }
        }
    }
    return sent == total || !m_stream;
}

// The timeout applies to each wait for more bytes, not to the whole read, so a slow sender can
// stretch the total. On failure the bytes already taken are gone from the stream.
bool MessageSocket::ReadExactly(std::uint8_t* p, std::size_t n, int timeoutMs) {
    while (n > 0) {
        if (!WaitReadable(m_fd, timeoutMs)) return false;
        const ssize_t r = recv(m_fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool MessageSocket::Readable(int timeoutMs, std::int64_t spinUs) {
    // A closed socket reports true so that the caller goes on to Receive, which returns -1.
    if (m_fd < 0) return true;
    Spin(m_fd, spinUs);
    pollfd p{m_fd, POLLIN, 0};
    int r;
    do {
        // Here a timeout of 0 is a single look, unlike in WaitReadable, where it skips the poll.
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r != 0;
}

long MessageSocket::Receive(std::span<std::uint8_t> buffer, int timeoutMs,
                            std::int64_t spinUs) {
    if (m_fd < 0) return -1;
    Spin(m_fd, spinUs);
    if (!m_stream) {
        if (!WaitReadable(m_fd, timeoutMs)) return -1;
        ssize_t r;
        do {
            // MSG_TRUNC makes recv return the packet's full length even when the buffer is
            // smaller, hence the cut to the buffer size below.
            r = recv(m_fd, buffer.data(), buffer.size(), MSG_TRUNC);
        } while (r < 0 && errno == EINTR);
        // A zero-length read is the peer's orderly close: no bus message is empty.
        if (r <= 0) return -1;
        return std::min<long>(r, static_cast<long>(buffer.size()));
    }
    std::uint8_t length[4];
    if (!ReadExactly(length, sizeof length, timeoutMs)) return -1;
    const std::uint32_t n = Get32(length);
    // A length outside 1 to kMaxMessage cannot be a bus message, so nothing after it is read.
    if (n == 0 || n > kMaxMessage) return -1;
    const std::size_t kept = std::min<std::size_t>(n, buffer.size());
    if (!ReadExactly(buffer.data(), kept, timeoutMs)) return -1;
    std::uint8_t discard[256];
    // The part that does not fit is read and dropped so that the next Receive starts at a length
    // field: a 1000-byte message into a 400-byte buffer discards 256, 256 and 88 bytes.
    for (std::size_t rest = n - kept; rest > 0;) {
        const std::size_t step = std::min(rest, sizeof discard);
        if (!ReadExactly(discard, step, timeoutMs)) return -1;
        rest -= step;
    }
    return static_cast<long>(kept);
}

}  // namespace probebus
