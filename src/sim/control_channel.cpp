#include "sim/control_channel.h"

#include <sys/socket.h>
#include <unistd.h>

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

bool ReadAll(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

bool SendText(int fd, std::string_view text) {
    if (text.size() > kMaxText) return false;
    std::uint8_t length[4];
    probebus::Put32(length, static_cast<std::uint32_t>(text.size()));
    return WriteAll(fd, reinterpret_cast<const char*>(length), 4) &&
           WriteAll(fd, text.data(), text.size());
}

bool ReceiveText(int fd, std::string& text) {
    std::uint8_t length[4];
    if (!ReadAll(fd, reinterpret_cast<char*>(length), 4)) return false;
    const std::uint32_t n = probebus::Get32(length);
    if (n > kMaxText) return false;
    text.resize(n);
    return ReadAll(fd, text.data(), n);
}

}  // namespace control
