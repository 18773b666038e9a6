/*
 * Carries the control messages over a stream socket, each as a length of four bytes followed by
 * the text. Sending loops until all bytes are out; receiving waits against a deadline before each
 * recv and joins the pieces. ReceiveMessage builds on both bounds: the first byte of a length may
 * take the idle time, everything after it shares one deadline. Nothing is remembered between
 * calls, so a message left half read cannot be resumed by calling again.
 */
#include "sim/control_channel.h"

#include <poll.h>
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
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE; otherwise SIGPIPE could end
        // the process.
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();

// False when the deadline passed with nothing to read; true when there is something, or the
// connection ended or failed (recv then tells).
bool WaitReadable(int fd, Clock::time_point deadline) {
    // Without a deadline the recv that follows does the blocking.
    if (deadline == kNever) return true;
    for (;;) {
        // Rounded up, so that 0.3 ms left waits 1 ms instead of counting as already past.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // The cap keeps the value within poll's int; a longer wait goes round the loop and
        // measures the time again.
        const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (r > 0 || (r < 0 && errno != EINTR)) return true;
    }
}

// The count of bytes read: n, or fewer when the connection ended or failed, or (late set)
// when the deadline passed.
std::size_t ReadAll(int fd, char* p, std::size_t n, Clock::time_point deadline, bool& late) {
    std::size_t done = 0;
    while (done < n) {
        if (!WaitReadable(fd, deadline)) {
            late = true;
            break;
        }
        const ssize_t r = recv(fd, p + done, n - done, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

}  // namespace

bool SendText(int fd, std::string_view text) {
    // Checked before the first byte goes out, so a refused text leaves the stream intact.
    if (text.size() > kMaxReply) return false;
    std::uint8_t length[4];
    probebus::Put32(length, static_cast<std::uint32_t>(text.size()));
    return WriteAll(fd, reinterpret_cast<const char*>(length), 4) &&
           WriteAll(fd, text.data(), text.size());
}

Received ReceiveMessage(int fd, std::string& text, std::size_t maxLength,
                        const ReceiveBounds* bounds, const std::function<void()>& started) {
    bool late = false;
    char length[4];
    if (ReadAll(fd, length, 1, bounds ? Clock::now() + bounds->idle : kNever, late) == 0)
        return late ? Received::Idle : Received::Closed;
    if (started) started();
    const Clock::time_point deadline = bounds ? Clock::now() + bounds->whole : kNever;
    const auto cut = [&late] { return late ? Received::Late : Received::Truncated; };
    if (ReadAll(fd, length + 1, 3, deadline, late) < 3) return cut();
    const std::uint32_t n = probebus::Get32(reinterpret_cast<const std::uint8_t*>(length));
    if (n > maxLength) return Received::TooLong;
    constexpr std::size_t kStep = 64 * 1024;
    text.clear();
    while (text.size() < n) {
        const std::size_t at = text.size();
        // Each step at most doubles the buffer: 200 KiB come as 64, 64 and 72 KiB.
        const std::size_t step = std::min<std::size_t>(n - at, std::max(at, kStep));
        text.resize(at + step);
        const std::size_t read = ReadAll(fd, text.data() + at, step, deadline, late);
        if (read < step) {
            // Drops the zeros that resize put after the last byte read.
            text.resize(at + read);
            return cut();
        }
    }
    return Received::Message;
}

bool ReceiveReply(int fd, std::string& text) {
    return ReceiveMessage(fd, text, kMaxReply) == Received::Message;
}

}  // namespace control
