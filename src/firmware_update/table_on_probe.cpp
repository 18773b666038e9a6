// The firmware table and the storage records as they live in the probe.
#include <cstdio>

#include "firmware_update/updater.h"

namespace rivetta {

namespace {

// Sixteen challenge blocks of the identity rounds; only ever compared with texts made by
// this library.
constexpr std::uint32_t kChallenges[16][4] = {
    {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A},
    {0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19},
    {0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5},
    {0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5},
    {0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3},
    {0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174},
    {0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC},
    {0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA},
    {0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7},
    {0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967},
    {0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13},
    {0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85},
    {0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3},
    {0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070},
    {0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5},
    {0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3},
};
// Upper limit in StoreRecord. An identity fits: 16 rounds of 9 characters make at most 144.
constexpr std::size_t kIdentityLimit = 256;

}  // namespace

// Joins the first answer word of each round, each as a comma and eight hex digits. A failure in
// the first round means there is no identity; a later one just ends the text, which is then
// shorter.
std::optional<std::string> Updater::ProbeIdentity() {
    std::string text;
    for (std::size_t round = 0; round < 16; ++round) {
        const auto& c = kChallenges[round];
        std::uint32_t word = 0;
        std::array<std::uint32_t, 4> r{};
        if (m_probe.Service4(193, {c[0], c[1], c[2], c[3]}, &r) != 0) {
            if (round == 0)
                return std::nullopt;
            break;
        }
        word = r[0];
        char piece[16];
        std::snprintf(piece, sizeof piece, ",%08x", static_cast<unsigned>(word));
        text += piece;
    }
    return text;
}

// Returns false both for a record that differs and for one that cannot be read; read tells the two
// apart.
bool Updater::RecordEquals(std::uint32_t key, const std::vector<std::uint8_t>& record, bool& read) {
    std::vector<std::uint8_t> item;
    read = m_probe.ReadStorage(key, static_cast<std::uint32_t>(record.size()), item) == 0;
    return read && item == record;
}

bool Updater::IsUpdateComplete() {
    bool read = false;
    // RunUpdate stores {0} before it touches the table or the images and {1} after them, so
    // another readable value means an update that did not finish.
    if (RecordEquals(kStatusKey, {1}, read))
        return true;
    if (read)
        return false;
    // No status: complete only for a probe that was never updated (no identity either).
    const auto identity = ProbeIdentity();
    if (!identity)
        return false;
    // Only read is of interest here; whether the record matches is dropped.
    RecordEquals(kIdentityKey, {identity->begin(), identity->end()}, read);
    return !read;
}

// A probe without a readable identity record counts as the same one. The answer is false when the
// stored identity differs or the probe's own cannot be determined.
bool Updater::IsSameProbe() {
    const auto identity = ProbeIdentity();
    if (!identity)
        return false;
    bool read = false;
    if (RecordEquals(kIdentityKey, {identity->begin(), identity->end()}, read))
        return true;
    return !read;
}

// Writes only when the stored record differs, and then reads it back to confirm. Refusing an empty
// record is what turns a failed ProbeIdentity in RunUpdate into an error.
bool Updater::StoreRecord(std::uint32_t key, const std::vector<std::uint8_t>& record) {
    if (record.empty() || record.size() > kIdentityLimit)
        return false;
    bool read = false;
    if (RecordEquals(key, record, read))
        return true;
    return m_probe.WriteStorage(key, record) == 0 && RecordEquals(key, record, read);
}

bool Updater::ReadTable(std::vector<std::uint8_t>& region, std::uint32_t& address) {
    std::uint32_t size = 0;
    return m_probe.TableRegion(address, size) && m_probe.ReadExactly(address, size, region);
}

// The lengths come from the fileLength fields, which PreProcess sets to 0, so CheckImageFile or
// RunUpdate must have filled them in before the result means anything.
std::optional<TableImage> Updater::BuildTable(std::uint32_t address, std::uint32_t size) const {
    std::vector<TableEntry> entries;
    for (const Entry& e : m_entries) {
        entries.push_back({e.id, e.address, e.prepareSize, e.fileLength});
    }
    return BuildImage(entries, address, size);
}

// Mode 1 compares the used bytes exactly, another mode the records regardless of order and split.
// A false result means that the comparison could not be made; equal is then left as it was.
bool Updater::CompareTable(bool& equal, int mode) {
    std::vector<std::uint8_t> region;
    std::uint32_t address = 0;
    if (!ReadTable(region, address))
        return false;
    const auto image = BuildTable(address, static_cast<std::uint32_t>(region.size()));
    if (!image)
        return false;
    if (mode == 1) {
        equal =
            std::equal(image->bytes.begin(), image->bytes.begin() + image->length, region.begin());
        return true;
    }
    const auto same = TablesEqualLogically(image->bytes, region, address);
    if (!same)
        return false;
    equal = *same;
    return true;
}

// Service 36 is run over the whole region, so WriteSecondPart needs no preparing of its own. From
// here until that method has run, the table on the probe is incomplete.
bool Updater::PrepareAndWriteFirstPart() {
    std::uint32_t address = 0, size = 0;
    if (!m_probe.TableRegion(address, size))
        return false;
    if (m_probe.Service4(36, {address, size, 0, 0}) != 0)
        return false;
    const auto image = BuildTable(address, size);
    return image &&
           m_probe.WriteRegion(address, {image->bytes.data(), image->firstPartLength}) == 0;
}

// Builds the image afresh, so m_entries must not change after PrepareAndWriteFirstPart, or the
// link already written would no longer fit the second part.
bool Updater::WriteSecondPart() {
    std::uint32_t address = 0, size = 0;
    if (!m_probe.TableRegion(address, size))
        return false;
    const auto image = BuildTable(address, size);
    if (!image)
        return false;
    const std::uint32_t first = image->firstPartLength;
    if (image->length <= first)
        return image->length == first;
    // The final end record goes last: until it is written the table stays invalid.
    const std::uint8_t* bytes = image->bytes.data();
    // With length 160 and first 80, 64 bytes go to offset 80 and then the last 16 to offset 144.
    return m_probe.WriteRegion(address + first, {bytes + first, image->length - 16 - first}) == 0 &&
           m_probe.WriteRegion(address + image->length - 16, {bytes + image->length - 16, 16}) == 0;
}

}  // namespace rivetta
