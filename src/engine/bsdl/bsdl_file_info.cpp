/*
 * Turns library entries into list-file records and back, and merges entries into tables without
 * duplicates. One Serialize body serves both directions, so the order of its calls is the record
 * layout. Both merging overloads rest on a linear search that ends at the first match.
 */
#include "engine/bsdl/bsdl_file_info.h"

#include "engine/bsdl/bsdl_list_file.h"

namespace {

constexpr std::int32_t kEntryVersion = 1;
// The shortest entry record: version, six empty 8-bit strings, IDCODE, flag.
constexpr std::size_t kMinEntryBytes = 4 + 6 + 4 + 4;

}  // namespace

void CBSDLFileInfo::Serialize(Archive& ar) {
    std::int32_t version = kEntryVersion;
    ar.Serialize(version);  // not checked on reading
    ar.Serialize(m_manufacturer);
    ar.Serialize(m_device);
    ar.Serialize(m_package);
    ar.Serialize(m_idcode);
    ar.Serialize(m_bsdlFileName);
    ar.Serialize(m_compiledFileName);
    ar.Serialize(m_idcodeText);
    std::int32_t flag = m_systemLibrary ? 1 : 0;
    ar.Serialize(flag);
    // Storing puts back the value it had; on reading, any number except 1 gives false.
    m_systemLibrary = flag == 1;
}

int CBSDLFileInfoTable::Find(const CBSDLFileInfo& entry) const {
    for (std::size_t i = 0; i < size(); ++i) {
        const CBSDLFileInfo& e = (*this)[i];
        if (e.m_manufacturer == entry.m_manufacturer && e.m_device == entry.m_device &&
            e.m_package == entry.m_package && e.m_idcode == entry.m_idcode &&
            e.m_bsdlFileName == entry.m_bsdlFileName &&
            e.m_compiledFileName == entry.m_compiledFileName)
            return static_cast<int>(i);
    }
    return -1;
}

void CBSDLFileInfoTable::AddUnique(const CBSDLFileInfo& entry) {
    const int found = Find(entry);
    if (found >= 0)
        (*this)[static_cast<std::size_t>(found)] = entry;
    else
        push_back(entry);
}

void CBSDLFileInfoTable::AddUnique(const CBSDLFileInfoTable& other) {
    for (const CBSDLFileInfo& entry : other) AddUnique(entry);
}

// A record takes at least 4 + 6 + 4 + 4 = 18 bytes, so a count of 10 needs 180 bytes left.
void CBSDLFileInfoTable::Serialize(Archive& ar) { SerializeTable(ar, *this, kMinEntryBytes); }
