#pragma once

#include <cstdint>
#include <string>

#include "base/byte_order.h"

// Little-endian fields of probe packets and firmware records; callers check the bounds.
namespace rivetta {

using ::Get16;
using ::Get32;
using ::Put16;
using ::Put32;

// The characters of bytes[from, to] up to the first zero byte or the end of the block.
inline std::string TextRun(const std::uint8_t* bytes, std::size_t size, std::size_t from,
                           std::size_t to) {
    std::string text;
    for (std::size_t i = from; i <= to && i < size && bytes[i] != 0; ++i) {
        text += static_cast<char>(bytes[i]);
    }
    return text;
}

}  // namespace rivetta
