/*
 * Stores a test's name table entries and keeps the names in them consistent when a device gets a
 * new reference name. The alias table's SetReferenceName returns the name that was in force, which
 * is the old name the two ReplaceReferenceName methods need to update group members and port name
 * rows. Lookups ignore case, and a linear search takes the first match.
 */
#include "conntest/name_tables.h"

#include "base/strings.h"
#include "conntest/pin_list_text.h"

namespace {

constexpr std::int32_t kNameEntryVersion = 2;

}  // namespace

void CCTNameEntry::Serialize(Archive& ar) {
    CCTBaseInfo::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteInt(kNameEntryVersion);
        ar.WriteString(m_first);
        ar.WriteString(m_second);
        return;
    }
    const std::int32_t version = ar.ReadInt();
    // OldCodePage() is virtual: an old device alias is read as ANSI, an old group or port name
    // file row as code page 932.
    const int codePage = version >= 2 ? kCodePageAnsi : OldCodePage();
    m_first = ar.ReadString(codePage);
    m_second = ar.ReadString(codePage);
}

std::string CDeviceAliasInfoTable::SetReferenceName(const std::string& deviceName,
                                                    const std::string& newName) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (!EqualsNoCase((*it)->GetDeviceName(), deviceName))
            continue;
        // Copied first, as the entry may be erased or renamed below.
        std::string old = (*it)->GetReferenceName();
        if (EqualsNoCase(deviceName, newName)) {
            m_entries.erase(it);
        } else {
            (*it)->SetReferenceName(newName);
        }
        return old;
    }
    const EntryPtr entry = Add();
    entry->SetReferenceName(newName);
    entry->SetDeviceName(deviceName);
    return deviceName;
}

CGroupInfoTable::EntryPtr CGroupInfoTable::FindByName(const std::string& name) const {
    for (const auto& entry : m_entries)
        if (EqualsNoCase(entry->GetName(), name))
            return entry;
    return nullptr;
}

void CGroupInfoTable::ReplaceReferenceName(const std::string& oldName, const std::string& newName) {
    for (const auto& entry : m_entries)
        entry->SetMembers(ReplaceReferenceInText(entry->GetMembers(), oldName, newName, true));
}

void CPortNameFileInfoTable::ReplaceReferenceName(const std::string& oldName,
                                                  const std::string& newName) {
    // Rows without a reference name are skipped, so an empty oldName changes nothing.
    for (const auto& entry : m_entries)
        if (!entry->GetReferenceName().empty() && EqualsNoCase(entry->GetReferenceName(), oldName))
            entry->SetReferenceName(newName);
}
