#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/probe/byte_order.h"

// A probe program (ECP) file of one block: the 8-byte head (address, length), then length
// bytes of 0x42. Given version and date texts are written, with their NUL, at 11 and 16.
inline std::string EcpFile(std::uint32_t address, std::size_t length,
                           const char* version = nullptr, const char* date = nullptr) {
    std::string file(8 + length, '\x42');
    PutU32(reinterpret_cast<std::uint8_t*>(file.data()), 0, address);
    PutU32(reinterpret_cast<std::uint8_t*>(file.data()), 4, static_cast<std::uint32_t>(length));
    if (version) std::memcpy(&file[11], version, std::strlen(version) + 1);
    if (date) std::memcpy(&file[16], date, std::strlen(date) + 1);
    return file;
}
