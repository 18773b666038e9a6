#pragma once

#include <string>
#include <string_view>

// The control socket's messages: a u32 little-endian length, then that many bytes of JSON.
// One reply per request.
namespace control {

inline constexpr std::size_t kMaxText = 64u << 20;

enum class Received {
    Message,
    Closed,     // the connection ended between messages
    Truncated,  // it ended inside a length or a text
    TooLong,    // the length is beyond kMaxText; the rest of the stream cannot be framed
};

bool SendText(int fd, std::string_view text);
Received ReceiveMessage(int fd, std::string& text);
// True only for a whole message.
bool ReceiveText(int fd, std::string& text);

}  // namespace control
