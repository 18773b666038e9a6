#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The probe's firmware table: 16-byte records {id, address, size, length} in one region of
// its memory, in two parts joined by a link record. Pure functions over the region's bytes.
namespace rivetta {

inline constexpr std::uint32_t kStartRecord = 0xFFFDFFFF;
inline constexpr std::uint32_t kEndRecord = 0xFFFEFFFF;
inline constexpr std::uint32_t kEmptyRecord = 0xFFFFFFFF;
inline constexpr std::uint32_t kLinkRecord = 0;

struct TableRecord {
    std::uint32_t id = 0, address = 0, size = 0, length = 0;
    bool operator==(const TableRecord&) const = default;
};

// One entry of the table as the updater builds it.
struct TableEntry {
    std::uint32_t id = 0, address = 0, prepareSize = 0, fileLength = 0;
};

struct TableImage {
    std::vector<std::uint8_t> bytes;  // the region's size, unused records 0xFF
    std::uint32_t length = 0;         // records used x 16
    std::uint32_t firstPartLength = 0;
};

TableRecord RecordAt(std::span<const std::uint8_t> region, std::size_t index);

// The table for these entries: entries with (id & 0xF0000) == 0x20000 in the first part,
// the others behind the link. Nothing when the region has no room for every record.
std::optional<TableImage> BuildImage(std::span<const TableEntry> entries,
                                     std::uint32_t regionAddress, std::uint32_t regionSize);

// A start record first, then an end record before any other start or empty record.
bool IsTableValid(std::span<const std::uint8_t> region);

// The length field of the first record with this id.
std::optional<std::uint32_t> TableLength(std::span<const std::uint8_t> region, std::uint32_t id);

// The records of the table in walk order, links inside the region followed (each record at
// most once, so a link loop fails) and markers left out; nothing when the walk breaks.
std::optional<std::vector<TableRecord>> FlattenTable(std::span<const std::uint8_t> region,
                                                     std::uint32_t regionAddress);

// Same records, in any order and split: both flattened, sorted by id then address.
std::optional<bool> TablesEqualLogically(std::span<const std::uint8_t> a,
                                         std::span<const std::uint8_t> b,
                                         std::uint32_t regionAddress);

}  // namespace rivetta
