#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// The control socket's messages: a u32 little-endian length, then that many bytes of JSON.
// One reply per request.
namespace control {

// The longest request the simulator takes. Real ones (a fault, a board's source, a storage
// item's bytes as JSON numbers) take a few hundred bytes; a storage item of nearly 4 KiB fits.
inline constexpr std::size_t kMaxRequest = 64u << 10;
// The longest reply (a full trace).
inline constexpr std::size_t kMaxReply = 64u << 20;

// How long a served connection may keep its place: silent between requests, or sending one.
struct ReceiveBounds {
    std::chrono::milliseconds idle;   // from the end of the last request to the next one
    std::chrono::milliseconds whole;  // from a request's first byte to its last
};
// Those of the simulator's control connections; a reply must also find room to be sent
// within the whole bound.
inline constexpr ReceiveBounds kControlBounds{std::chrono::seconds(10), std::chrono::seconds(5)};

enum class Received {
    Message,
    Closed,     // the connection ended between messages
    Truncated,  // it ended inside a length or a text
    TooLong,    // the length is beyond the limit; the rest of the stream cannot be framed
    Idle,       // nothing came within the idle bound
    Late,       // the message did not come whole within the whole bound
};

bool SendText(int fd, std::string_view text);
// The buffer grows with the bytes that come, never ahead of them to the length announced.
// Without bounds it waits as long as the connection lasts.
// started, when given, is called once the message's first byte has come.
Received ReceiveMessage(int fd, std::string& text, std::size_t maxLength,
                        const ReceiveBounds* bounds = nullptr,
                        const std::function<void()>& started = {});
// True only for a whole reply.
bool ReceiveReply(int fd, std::string& text);

}  // namespace control
