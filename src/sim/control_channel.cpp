#include "sim/control_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "transports/bus.h"

namespace control {

namespace {

bool WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The count of bytes read: n, or fewer when the connection ended or failed.
std::size_t ReadAll(int fd, char* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = recv(fd, p + done, n - done, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

}  // namespace

bool SendText(int fd, std::string_view text) {
    if (text.size() > kMaxReply) return false;
    std::uint8_t length[4];
    probebus::Put32(length, static_cast<std::uint32_t>(text.size()));
    return WriteAll(fd, reinterpret_cast<const char*>(length), 4) &&
           WriteAll(fd, text.data(), text.size());
}

Received ReceiveMessage(int fd, std::string& text, std::size_t maxLength) {
    std::uint8_t length[4];
    const std::size_t got = ReadAll(fd, reinterpret_cast<char*>(length), 4);
    if (got == 0) return Received::Closed;
    if (got < 4) return Received::Truncated;
    const std::uint32_t n = probebus::Get32(length);
    if (n > maxLength) return Received::TooLong;
    constexpr std::size_t kStep = 64 * 1024;
    text.clear();
    while (text.size() < n) {
        const std::size_t at = text.size();
        const std::size_t step = std::min<std::size_t>(n - at, std::max(at, kStep));
        text.resize(at + step);
        const std::size_t read = ReadAll(fd, text.data() + at, step);
        if (read < step) {
            text.resize(at + read);
            return Received::Truncated;
        }
    }
    return Received::Message;
}

bool ReceiveReply(int fd, std::string& text) {
    return ReceiveMessage(fd, text, kMaxReply) == Received::Message;
}

}  // namespace control
