#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

// The JSON text of a control request, parsed only when its shape is within bounds: at most
// kMaxRequestDepth arrays and objects inside one another and kMaxRequestValues values in all.
// The parsed request then takes a small multiple of the text's length, whatever the text.
namespace control {

// Real requests nest two or three levels (a board's fault or source inside the request).
inline constexpr std::size_t kMaxRequestDepth = 16;
// Room for the bytes of a storage item of nearly 4 KiB, the longest array a request has.
inline constexpr std::size_t kMaxRequestValues = 4096;

// Throws std::invalid_argument for a shape beyond the bounds, nlohmann::json::exception for
// text that is not JSON.
nlohmann::json ParseRequest(std::string_view text);

}  // namespace control
