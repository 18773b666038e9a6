#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Little-endian values at byte offsets of a probe packet. The caller keeps offset + size
// inside the buffer; the command buffer's users check that once per packet layout.
inline void PutU16(std::uint8_t* p, std::size_t offset, std::uint16_t v) {
    p[offset] = static_cast<std::uint8_t>(v);
    p[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutU32(std::uint8_t* p, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t GetU16(const std::uint8_t* p, std::size_t offset) {
    return static_cast<std::uint16_t>(p[offset] | (p[offset + 1] << 8));
}

inline std::uint32_t GetU32(const std::uint8_t* p, std::size_t offset) {
    return static_cast<std::uint32_t>(p[offset]) | (static_cast<std::uint32_t>(p[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(p[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(p[offset + 3]) << 24);
}
