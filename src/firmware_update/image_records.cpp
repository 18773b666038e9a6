/*
 * Walks the file from header to header and returns the records found before the first one that
 * does not fit.
 */
#include "firmware_update/image_records.h"

#include "firmware_update/bytes.h"

namespace rivetta {

std::vector<ImageRecord> ParseImageRecords(std::span<const std::uint8_t> file) {
    std::vector<ImageRecord> records;
    std::size_t at = 0;
    while (file.size() - at >= 8) {
        ImageRecord r;
        r.address = Get32(&file[at]);
        r.length = Get32(&file[at + 4]);
        r.dataOffset = at + 8;
        // Comparing with the bytes left keeps at within the file, so the loop's subtraction cannot
        // wrap.
        if (r.length > file.size() - r.dataOffset)
            break;
        records.push_back(r);
        at = r.dataOffset + r.length;
    }
    return records;
}

}  // namespace rivetta
