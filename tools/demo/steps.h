#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

// What the demo's steps share: a failed step throws std::runtime_error with its message.
inline void Check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

// For the probe link's result codes (0: success).
inline void CheckCode(int code, const std::string& what) {
    Check(code == 0, what + " (code " + std::to_string(code) + ")");
}

inline std::string IdcodeText(std::uint32_t idcode) {
    char text[24];
    std::snprintf(text, sizeof text, idcode ? "IDCODE 0x%08X" : "no IDCODE", idcode);
    return text;
}
