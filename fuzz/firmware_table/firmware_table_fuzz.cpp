// The firmware table and record parsers over arbitrary bytes, as a probe or an image file
// could hand them over. The bytes are read as a table region and as a record file; a table
// that can be walked must equal itself, every record must lie within its file, and a table
// built from the bytes as entries must be valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware_update/bytes.h"
#include "firmware_update/image_records.h"
#include "firmware_update/table.h"
#include "firmware_update/updater.h"

namespace {

constexpr std::uint32_t kBase = 0x00F00000;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::span<const std::uint8_t> region(data, size / 16 * 16);

    rivetta::IsTableValid(region);
    const auto flat = rivetta::FlattenTable(region, kBase);
    if (flat) {
        Require(flat->size() <= region.size() / 16);
        Require(rivetta::TablesEqualLogically(region, region, kBase) == true);
    }
    if (size >= 4)
        rivetta::TableLength(region, rivetta::Get32(data));

    for (const auto& r : rivetta::ParseImageRecords(bytes)) {
        Require(r.dataOffset >= 8 && r.dataOffset <= size && r.length <= size - r.dataOffset);
    }

    if (size >= 4) {
        rivetta::ImagesDiffer(rivetta::Get32(data), bytes.subspan(0, size / 2),
                              bytes.subspan(size / 2));
    }

    // Entries of 16 bytes each, markers left out, in a region the first word sizes.
    if (size >= 4) {
        std::vector<rivetta::TableEntry> entries;
        for (std::size_t at = 4; at + 16 <= size; at += 16) {
            const std::uint32_t id = rivetta::Get32(data + at);
            if (id == rivetta::kStartRecord || id == rivetta::kEndRecord ||
                id == rivetta::kEmptyRecord || id == rivetta::kLinkRecord) {
                continue;
            }
            entries.push_back({id, rivetta::Get32(data + at + 4), rivetta::Get32(data + at + 8),
                               rivetta::Get32(data + at + 12)});
        }
        const std::uint32_t regionSize = rivetta::Get32(data) % 0x10000 / 16 * 16;
        if (const auto image = rivetta::BuildImage(entries, kBase, regionSize)) {
            Require(image->bytes.size() == regionSize && image->length <= regionSize);
            Require(rivetta::IsTableValid(image->bytes));
            rivetta::FlattenTable(image->bytes, kBase);
        }
    }
    return 0;
}
