/*
 * Keeps manufacturer codes with their names and loads them from a list file.
 * CManufacturerInfoFile::Read drives the table's Serialize, which handles the entries, and Find
 * looks codes up by linear search.
 */
#include "engine/bsdl/manufacturer_info.h"

#include "base/archive.h"

namespace {

// The shortest record: the code and an empty 8-bit name.
constexpr std::size_t kMinEntryBytes = 4 + 1;

}  // namespace

void CManufacturerInfo::Serialize(Archive& ar) {
    ar.Serialize(m_code);
    ar.Serialize(m_name);
}

const CManufacturerInfo* CManufacturerInfoTable::Find(std::uint32_t code) const {
    for (const CManufacturerInfo& e : *this)
        if (e.m_code == code) return &e;
    return nullptr;
}

bool CManufacturerInfoTable::AddUnique(const CManufacturerInfo& entry) {
    if (Find(entry.m_code)) return false;
    push_back(entry);
    return true;
}

void CManufacturerInfoTable::Serialize(Archive& ar) { SerializeTable(ar, *this, kMinEntryBytes); }

bool CManufacturerInfoFile::Read(const std::filesystem::path& path,
                                 CManufacturerInfoTable& table) {
    // If Load fails partway, the entries read so far stay here and table is not touched.
    CManufacturerInfoTable loaded;
    if (!Load(path, [&](Archive& ar) { loaded.Serialize(ar); })) return false;
    table = std::move(loaded);
    return true;
}
