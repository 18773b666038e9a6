/*
 * Builds, checks and compares firmware tables as plain bytes, without talking to the probe.
 * BuildImage lays the entries out in two parts, each between a start and an end record, with a
 * link to the second part near the end of the first. FlattenTable walks such a region back into a
 * list of records. TablesEqualLogically compares two of these lists, so tables that differ only in
 * order or split count as equal.
 */
#include "firmware_update/table.h"

#include <algorithm>

#include "firmware_update/bytes.h"

namespace rivetta {

namespace {

void PutRecord(std::vector<std::uint8_t>& bytes, std::size_t index, const TableRecord& r) {
    std::uint8_t* p = bytes.data() + 16 * index;
    Put32(p, r.id);
    Put32(p + 4, r.address);
    Put32(p + 8, r.size);
    Put32(p + 12, r.length);
}

constexpr TableRecord kStart = {kStartRecord, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
constexpr TableRecord kEnd = {kEndRecord, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

bool InFirstPart(std::uint32_t id) {
    return (id & 0xF0000) == 0x20000;
}

}  // namespace

// Has no bounds check: index must be below region.size() / 16.
TableRecord RecordAt(std::span<const std::uint8_t> region, std::size_t index) {
    const std::uint8_t* p = region.data() + 16 * index;
    return {Get32(p), Get32(p + 4), Get32(p + 8), Get32(p + 12)};
}

std::optional<TableImage> BuildImage(std::span<const TableEntry> entries,
                                     std::uint32_t regionAddress, std::uint32_t regionSize) {
    const std::size_t first = static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [](const TableEntry& e) { return InFirstPart(e.id); }));
    const std::size_t second = entries.size() - first;
    // The 5 are two start records, two end records and the link: 2 first and 3 second entries make
    // 10 records, 160 bytes.
    const std::size_t records = first + second + 5;
    if (records > regionSize / 16)
        return std::nullopt;
    TableImage image;
    // Filling with 0xFF makes the id of an unused record read as kEmptyRecord.
    image.bytes.assign(regionSize, 0xFF);
    image.length = static_cast<std::uint32_t>(records * 16);
    // The 48 bytes are the start, link and end records: 2 entries give 48 + 32 = 80, the offset
    // where the second part starts.
    image.firstPartLength = static_cast<std::uint32_t>(48 + 16 * first);
    const auto secondLength = static_cast<std::uint32_t>(32 + 16 * second);
    std::size_t at = 0;
    PutRecord(image.bytes, at++, kStart);
    for (const auto& e : entries) {
        if (InFirstPart(e.id))
            PutRecord(image.bytes, at++, {e.id, e.address, e.prepareSize, e.fileLength});
    }
    // With the region at 0x1000 and 2 first entries, the link holds address 0x1050.
    PutRecord(image.bytes, at++,
              {kLinkRecord, regionAddress + image.firstPartLength, secondLength, secondLength});
    PutRecord(image.bytes, at++, kEnd);
    PutRecord(image.bytes, at++, kStart);
    for (const auto& e : entries) {
        if (!InFirstPart(e.id))
            PutRecord(image.bytes, at++, {e.id, e.address, e.prepareSize, e.fileLength});
    }
    PutRecord(image.bytes, at++, kEnd);
    return image;
}

// Reads the records in stored order and stops at the first end record. Links are not followed, so
// a second part behind one is not looked at; FlattenTable covers that.
bool IsTableValid(std::span<const std::uint8_t> region) {
    const std::size_t count = region.size() / 16;
    if (count == 0 || RecordAt(region, 0).id != kStartRecord)
        return false;
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t id = RecordAt(region, i).id;
        if (id == kEndRecord)
            return true;
        if (id == kStartRecord || id == kEmptyRecord)
            return false;
    }
    return false;
}

std::optional<std::uint32_t> TableLength(std::span<const std::uint8_t> region, std::uint32_t id) {
    // Goes through the stored slots up to the region's end, past end records and without following
    // links.
    for (std::size_t i = 0; i < region.size() / 16; ++i) {
        const TableRecord r = RecordAt(region, i);
        if (r.id == id)
            return r.length;
    }
    return std::nullopt;
}

// A link starts an inner walk, and the end record of that walk resumes the outer one at the record
// after the link. Empty records are no markers here: a part without an end record runs on to the
// region's end and fails.
std::optional<std::vector<TableRecord>> FlattenTable(std::span<const std::uint8_t> region,
                                                     std::uint32_t regionAddress) {
    const std::size_t count = region.size() / 16;
    const std::uint64_t base = regionAddress;
    const std::uint64_t limit = base + 16 * std::uint64_t{count};
    std::vector<TableRecord> out;
    std::vector<bool> visited(count, false);
    // The walks under way, innermost last: the index of each one's next record.
    std::vector<std::size_t> walks = {0};
    bool startOfWalk = true;
    while (!walks.empty()) {
        std::size_t& i = walks.back();
        if (i >= count || visited[i])
            return std::nullopt;
        visited[i] = true;
        const TableRecord r = RecordAt(region, i++);
        const bool first = startOfWalk;
        startOfWalk = false;
        if (r.id == kStartRecord) {
            // Allowed only as the first record of a walk, though a walk may also begin with
            // another record.
            if (!first)
                return std::nullopt;
        } else if (r.id == kEndRecord) {
            walks.pop_back();
        } else if (r.id == kLinkRecord && r.address >= base && r.address <= limit) {
            // With base 0x1000, address 0x1050 gives index 5. The push may move the vector's
            // storage, so i must not be used after it; it already points past the link.
            walks.push_back(static_cast<std::size_t>((r.address - base) / 16));
            startOfWalk = true;
        } else {
            if (out.size() >= count)
                return std::nullopt;
            out.push_back(r);
        }
    }
    return out;
}

std::optional<bool> TablesEqualLogically(std::span<const std::uint8_t> a,
                                         std::span<const std::uint8_t> b,
                                         std::uint32_t regionAddress) {
    auto x = FlattenTable(a, regionAddress);
    auto y = FlattenTable(b, regionAddress);
    if (!x || !y)
        return std::nullopt;
    const auto byIdThenAddress = [](const TableRecord& p, const TableRecord& q) {
        return p.id != q.id ? p.id < q.id : p.address < q.address;
    };
    // Records equal in both id and address keep their table order, so for these the order still
    // counts in the comparison.
    std::stable_sort(x->begin(), x->end(), byIdThenAddress);
    std::stable_sort(y->begin(), y->end(), byIdThenAddress);
    return *x == *y;
}

}  // namespace rivetta
