#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

// Numbers of control requests, taken whole: a value outside the range its field holds is
// refused (std::invalid_argument naming the key and the range), never narrowed.
namespace control {

inline constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// The integer at key in lo..hi; the key must be there.
std::int64_t Integer(const nlohmann::json& request, const char* key, std::int64_t lo,
                     std::int64_t hi);
// The same, or fallback when the request has no such key.
std::int64_t Integer(const nlohmann::json& request, const char* key, std::int64_t lo,
                     std::int64_t hi, std::int64_t fallback);
// An array of bytes (integers 0..255) at key.
std::vector<std::uint8_t> Bytes(const nlohmann::json& request, const char* key);

}  // namespace control
