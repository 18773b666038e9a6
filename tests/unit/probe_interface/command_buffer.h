#pragma once

#include <cstdint>

#include "probe_interface/layout.h"

// A command buffer as callers hand it to quordll: u16 code, then parameters; the answer is
// written over it, a u16 status first.
struct Command {
    explicit Command(std::uint16_t code, std::uint16_t parameter = 0) {
        quordll::Put16(bytes, code);
        quordll::Put16(bytes + 2, parameter);
    }
    std::uint16_t* Words() { return reinterpret_cast<std::uint16_t*>(bytes); }
    std::uint16_t Status() const { return quordll::Get16(bytes); }
    alignas(4) std::uint8_t bytes[4352] = {};
};
