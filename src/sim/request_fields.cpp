/*
 * Reads integers and byte arrays out of a JSON request. The public readers look the key up and
 * hand the value to one range check, so a wrong type and a value out of range fail with the same
 * message.
 */
#include "sim/request_fields.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace control {

namespace {

std::int64_t Checked(const nlohmann::json& value, const char* key, std::int64_t lo,
                     std::int64_t hi) {
    // A float is no integer, even a whole one: 1e20 names nothing.
    std::optional<std::int64_t> n;
    // Unsigned is asked first because the library counts unsigned numbers as integers too. A value
    // above the signed maximum, such as 9223372036854775808, leaves n empty and is refused instead
    // of turning negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            n = static_cast<std::int64_t>(u);
        }
    } else if (value.is_number_integer()) {
        n = value.get<std::int64_t>();
    }
    if (!n || *n < lo || *n > hi) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be an integer from " +
                                    std::to_string(lo) + " to " + std::to_string(hi));
    }
    return *n;
}

}  // namespace

std::int64_t Integer(const nlohmann::json& request, const char* key, std::int64_t lo,
                     std::int64_t hi) {
    const auto it = request.find(key);
    if (it == request.end()) throw std::invalid_argument(std::string("\"") + key + "\" is missing");
    return Checked(*it, key, lo, hi);
}

std::int64_t Integer(const nlohmann::json& request, const char* key, std::int64_t lo,
                     std::int64_t hi, std::int64_t fallback) {
    const auto it = request.find(key);
    // Only an absent key gives the fallback, which is not checked against lo and hi; a key holding
    // null is refused.
    return it == request.end() ? fallback : Checked(*it, key, lo, hi);
}

std::vector<std::uint8_t> Bytes(const nlohmann::json& request, const char* key) {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_array()) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be an array of bytes");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(it->size());
    for (const auto& b : *it) bytes.push_back(static_cast<std::uint8_t>(Checked(b, key, 0, 255)));
    return bytes;
}

}  // namespace control
