#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/bsdl/bsdl_file_info.h"

// Orders of the two indexes. Every order is total over its full key; a search key whose
// trailing fields are empty (an IDCODE of 0 where stated) matches every entry that agrees on
// the fields before them, and those entries are adjacent in the order. Strings compare by
// their bytes (case-sensitive).
template <class Order>
struct CBSDLFileInfoOrder {
    using is_transparent = void;
    // A search key: only the fields it sets are compared.
    struct Key {
        const CBSDLFileInfo& info;
    };
    bool operator()(const CBSDLFileInfo* a, const CBSDLFileInfo* b) const {
        return Order::Less(*a, *b);
    }
    bool operator()(const Key& key, const CBSDLFileInfo* e) const {
        return Order::CompareKey(key.info, *e) < 0;
    }
    bool operator()(const CBSDLFileInfo* e, const Key& key) const {
        return Order::CompareKey(key.info, *e) > 0;
    }
};

// By name: manufacturer; device when the key has one; package when the key has device and
// package; IDCODE when the key has device, package and a non-zero IDCODE.
struct Cmp_CBSDLFileInfoByName : CBSDLFileInfoOrder<Cmp_CBSDLFileInfoByName> {
    static bool Less(const CBSDLFileInfo& a, const CBSDLFileInfo& b);
    static int CompareKey(const CBSDLFileInfo& key, const CBSDLFileInfo& e);
};

// By IDCODE: IDCODE; device when the key has one; package when the key has device and package.
struct Cmp_CBSDLFileInfoByIDCode : CBSDLFileInfoOrder<Cmp_CBSDLFileInfoByIDCode> {
    static bool Less(const CBSDLFileInfo& a, const CBSDLFileInfo& b);
    static int CompareKey(const CBSDLFileInfo& key, const CBSDLFileInfo& e);
};

// The in-memory index of every library entry: one copy of each entry, ordered by name, and
// by IDCODE unless another entry already holds that IDCODE, device and package.
class CBSDLFileInfoManager {
public:
    CBSDLFileInfoManager();
    ~CBSDLFileInfoManager();
    CBSDLFileInfoManager(const CBSDLFileInfoManager&) = delete;
    CBSDLFileInfoManager& operator=(const CBSDLFileInfoManager&) = delete;

    // 0: added, or an entry with the same manufacturer, device, package and IDCODE was
    // overwritten with it (all fields). 1: added to the name index only, because the IDCODE
    // index already holds an entry with the same IDCODE, device and package.
    int Add(const CBSDLFileInfo& entry);
    // Adds every entry in order; the result is the first nonzero result of Add, else 0.
    int AddTable(const CBSDLFileInfoTable& table);
    // Empties the table, then merges (AddUnique) every entry with the given flag, name order.
    void CollectEntries(CBSDLFileInfoTable& out, bool systemLibrary) const;
    // Merge every entry equal to the (partial) key into out, in index order, without
    // emptying it first: 0, or 2 when no entry matches.
    int FindByName(const CBSDLFileInfo& key, CBSDLFileInfoTable& out) const;
    int FindByIDCode(const CBSDLFileInfo& key, CBSDLFileInfoTable& out) const;
    void RemoveAll();

    // Entries in the name index.
    std::size_t GetCount() const { return m_byName.size(); }
    // Every entry, in name order.
    std::vector<const CBSDLFileInfo*> GetEntries() const;
    // Entries added (not overwritten) since the last RemoveAll.
    std::uint32_t GetAddCount() const { return m_addCount; }

private:
    std::vector<std::unique_ptr<CBSDLFileInfo>> m_pool;
    std::set<CBSDLFileInfo*, Cmp_CBSDLFileInfoByName> m_byName;
    std::set<CBSDLFileInfo*, Cmp_CBSDLFileInfoByIDCode> m_byIdcode;
    std::uint32_t m_addCount = 0;
};
