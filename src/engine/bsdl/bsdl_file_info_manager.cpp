/*
 * Keeps two sorted sets over one pool of entries. The pool owns the entries and the sets hold bare
 * pointers to them, so a field that a set sorts by must not change while its entry is indexed.
 * Inserting and duplicate detection use the full-key Less functions; the searches use CompareKey,
 * which stops at an empty device or package and so yields a whole range.
 */
#include "engine/bsdl/bsdl_file_info_manager.h"

#include <tuple>

bool Cmp_CBSDLFileInfoByName::Less(const CBSDLFileInfo& a, const CBSDLFileInfo& b) {
    return std::tie(a.m_manufacturer, a.m_device, a.m_package, a.m_idcode) <
           std::tie(b.m_manufacturer, b.m_device, b.m_package, b.m_idcode);
}

int Cmp_CBSDLFileInfoByName::CompareKey(const CBSDLFileInfo& key, const CBSDLFileInfo& e) {
    if (int c = key.m_manufacturer.compare(e.m_manufacturer)) return c;
    if (key.m_device.empty()) return 0;
    if (int c = key.m_device.compare(e.m_device)) return c;
    if (key.m_package.empty()) return 0;
    if (int c = key.m_package.compare(e.m_package)) return c;
    // A key with IDCODE 0 matches every IDCODE of that package.
    if (key.m_idcode == 0 || key.m_idcode == e.m_idcode) return 0;
    return key.m_idcode < e.m_idcode ? -1 : 1;
}

bool Cmp_CBSDLFileInfoByIDCode::Less(const CBSDLFileInfo& a, const CBSDLFileInfo& b) {
    return std::tie(a.m_idcode, a.m_device, a.m_package) <
           std::tie(b.m_idcode, b.m_device, b.m_package);
}

// Here an IDCODE of 0 is an ordinary value, matching only entries that hold 0.
int Cmp_CBSDLFileInfoByIDCode::CompareKey(const CBSDLFileInfo& key, const CBSDLFileInfo& e) {
    if (key.m_idcode != e.m_idcode) return key.m_idcode < e.m_idcode ? -1 : 1;
    if (key.m_device.empty()) return 0;
    if (int c = key.m_device.compare(e.m_device)) return c;
    if (key.m_package.empty()) return 0;
    return key.m_package.compare(e.m_package);
}

CBSDLFileInfoManager::CBSDLFileInfoManager() = default;
CBSDLFileInfoManager::~CBSDLFileInfoManager() = default;

int CBSDLFileInfoManager::Add(const CBSDLFileInfo& entry) {
    // Duplicates are found by the full key: an entry with an empty device or an IDCODE of 0
    // must not overwrite the entries a partial key would match.
    if (auto found = m_byName.find(&entry); found != m_byName.end()) {
        **found = entry;
        // Both entries agree in every field that either set sorts by, so overwriting in place
        // keeps both orders valid.
        return 0;
    }
    // Each entry has its own allocation, so the pointers in the sets survive growth of the pool.
    m_pool.push_back(std::make_unique<CBSDLFileInfo>(entry));
    CBSDLFileInfo* copy = m_pool.back().get();
    m_byName.insert(copy);
    ++m_addCount;
    // The IDCODE set does not sort by manufacturer, so two manufacturers with the same IDCODE,
    // device and package clash here; the later one is found by name only.
    return m_byIdcode.insert(copy).second ? 0 : 1;
}

int CBSDLFileInfoManager::AddTable(const CBSDLFileInfoTable& table) {
    // Every entry is added: one IDCODE clash must not leave the later entries out of the
    // index, or the next save of the list would lose them.
    int first = 0;
    for (const CBSDLFileInfo& entry : table) {
        const int result = Add(entry);
        if (first == 0) first = result;
    }
    return first;
}

void CBSDLFileInfoManager::CollectEntries(CBSDLFileInfoTable& out, bool systemLibrary) const {
    out.clear();
    for (const CBSDLFileInfo* e : m_byName)
        if (e->m_systemLibrary == systemLibrary) out.AddUnique(*e);
}

int CBSDLFileInfoManager::FindByName(const CBSDLFileInfo& key, CBSDLFileInfoTable& out) const {
    const auto [first, last] = m_byName.equal_range(Cmp_CBSDLFileInfoByName::Key{key});
    if (first == last) return 2;
    for (auto it = first; it != last; ++it) out.AddUnique(**it);
    return 0;
}

int CBSDLFileInfoManager::FindByIDCode(const CBSDLFileInfo& key, CBSDLFileInfoTable& out) const {
    const auto [first, last] = m_byIdcode.equal_range(Cmp_CBSDLFileInfoByIDCode::Key{key});
    if (first == last) return 2;
    for (auto it = first; it != last; ++it) out.AddUnique(**it);
    return 0;
}

std::vector<const CBSDLFileInfo*> CBSDLFileInfoManager::GetEntries() const {
    // The pointers hold until RemoveAll or destruction, but a later Add can change the entries
    // behind them.
    return {m_byName.begin(), m_byName.end()};
}

void CBSDLFileInfoManager::RemoveAll() {
    m_byName.clear();
    m_byIdcode.clear();
    m_pool.clear();
    m_addCount = 0;
}
