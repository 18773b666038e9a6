#pragma once

#include <string>
#include <string_view>

// The control socket's messages: a u32 little-endian length, then that many bytes of JSON.
// One reply per request.
namespace control {

inline constexpr std::size_t kMaxText = 64u << 20;

bool SendText(int fd, std::string_view text);
// False when the connection closed or the length is beyond kMaxText.
bool ReceiveText(int fd, std::string& text);

}  // namespace control
