#pragma once

#include <string>
#include <string_view>

// The control socket's messages: a u32 little-endian length, then that many bytes of JSON.
// One reply per request.
namespace control {

// The longest request the simulator takes: an item of firmware storage as JSON numbers is
// the largest there is.
inline constexpr std::size_t kMaxRequest = 8u << 20;
// The longest reply (a full trace).
inline constexpr std::size_t kMaxReply = 64u << 20;

enum class Received {
    Message,
    Closed,     // the connection ended between messages
    Truncated,  // it ended inside a length or a text
    TooLong,    // the length is beyond the limit; the rest of the stream cannot be framed
};

bool SendText(int fd, std::string_view text);
// The buffer grows with the bytes that come, never ahead of them to the length announced.
Received ReceiveMessage(int fd, std::string& text, std::size_t maxLength);
// True only for a whole reply.
bool ReceiveReply(int fd, std::string& text);

}  // namespace control
