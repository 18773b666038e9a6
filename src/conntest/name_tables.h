#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/archive.h"
#include "conntest/ct_records.h"

// An entry of one of a test's name tables: two texts after the base record (whose text stays
// empty). Its record: the base record, version 2, the two texts; below version 2 they are
// 8-bit strings in OldCodePage().
class CCTNameEntry : public CCTBaseInfo {
public:
    void Serialize(Archive& ar) override;

    // The two texts in file order.
    const std::string& First() const { return m_first; }
    const std::string& Second() const { return m_second; }
    void SetTexts(const std::string& first, const std::string& second) {
        m_first = first;
        m_second = second;
    }

protected:
    virtual int OldCodePage() const { return kCodePage932; }

    std::string m_first;
    std::string m_second;
};

// A [DeviceName] row: the reference name that pin lists write for a device of the chain,
// known by its default name "Dev%d".
class CDeviceAliasInfo : public CCTNameEntry {
public:
    const std::string& GetReferenceName() const { return m_first; }
    void SetReferenceName(const std::string& name) { m_first = name; }
    const std::string& GetDeviceName() const { return m_second; }
    void SetDeviceName(const std::string& name) { m_second = name; }

protected:
    int OldCodePage() const override { return kCodePageAnsi; }
};

// A [GroupName] row: a group local to the test and its member tokens.
class CGroupInfo : public CCTNameEntry {
public:
    const std::string& GetName() const { return m_first; }
    void SetName(const std::string& name) { m_first = name; }
    const std::string& GetMembers() const { return m_second; }
    void SetMembers(const std::string& members) { m_second = members; }
};

// A [PortNameFile] row: a device by reference name and its port name definition file.
class CPortNameFileInfo : public CCTNameEntry {
public:
    const std::string& GetReferenceName() const { return m_first; }
    void SetReferenceName(const std::string& name) { m_first = name; }
    const std::string& GetFileName() const { return m_second; }
    void SetFileName(const std::string& file) { m_second = file; }
};

// A name table in file order. Its record: the count, then each entry; loading appends.
template <typename Entry>
class CCTNameTable {
public:
    using EntryPtr = std::shared_ptr<Entry>;

    virtual ~CCTNameTable() = default;

    // A new empty entry, appended.
    EntryPtr Add() {
        m_entries.push_back(std::make_shared<Entry>());
        return m_entries.back();
    }
    // Empty outside the table.
    EntryPtr GetAt(int index) const {
        if (index < 0 || index >= GetCount())
            return nullptr;
        return m_entries[static_cast<std::size_t>(index)];
    }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const std::vector<EntryPtr>& GetEntries() const { return m_entries; }
    void RemoveAll() { m_entries.clear(); }
    // Keeps the first count entries.
    void Truncate(int count) {
        if (count >= 0 && count < GetCount())
            m_entries.resize(static_cast<std::size_t>(count));
    }
    template <typename Predicate>
    void RemoveIf(Predicate predicate) {
        std::erase_if(m_entries, [&](const EntryPtr& entry) { return predicate(*entry); });
    }

    void Serialize(Archive& ar) {
        if (ar.IsStoring()) {
            ar.WriteInt(GetCount());
            for (const auto& entry : m_entries) entry->Serialize(ar);
            return;
        }
        // An entry takes at least an empty base record, its version and two empty texts.
        const std::size_t count = ar.ReadIntCount(15 + 4 + 2);
        for (std::size_t i = 0; i < count; ++i) Add()->Serialize(ar);
    }

protected:
    std::vector<EntryPtr> m_entries;
};

class CDeviceAliasInfoTable : public CCTNameTable<CDeviceAliasInfo> {
public:
    // The entry of the device (its name compared without case) takes the new reference name,
    // or leaves when the new name is the device name itself; without an entry one is
    // appended. Returns the reference name in force before: the entry's, or the device name
    // when there was no entry.
    std::string SetReferenceName(const std::string& deviceName, const std::string& newName);
};

class CGroupInfoTable : public CCTNameTable<CGroupInfo> {
public:
    // The first entry of that group name, case ignored; empty when none.
    EntryPtr FindByName(const std::string& name) const;
    // Member tokens "oldName.pin" (reference case ignored) become "newName.pin".
    void ReplaceReferenceName(const std::string& oldName, const std::string& newName);
};

class CPortNameFileInfoTable : public CCTNameTable<CPortNameFileInfo> {
public:
    // Every entry whose reference name equals oldName (case ignored) gets newName.
    void ReplaceReferenceName(const std::string& oldName, const std::string& newName);
};
