#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rivetta {

// One record {u32 address, u32 length, data} of a record image or a probe program file.
struct ImageRecord {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::size_t dataOffset = 0;  // of the data within the file
};

// The records from the start of the file while each lies wholly within it.
std::vector<ImageRecord> ParseImageRecords(std::span<const std::uint8_t> file);

}  // namespace rivetta
