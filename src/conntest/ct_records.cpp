/*
 * Holds the rows of a connection test in order and moves the value rows to and from an archive. A
 * stored value row nests two values, and each value begins with its base record; all three kinds
 * carry a version number of their own. Reading follows the same field order as writing, so a
 * change to one side needs the same change on the other. Display rows are only kept in memory
 * here.
 */
#include "conntest/ct_records.h"

#include <algorithm>

#include "base/archive.h"
#include "conntest/net.h"

namespace {

constexpr std::int32_t kBaseInfoVersion = 2;
constexpr std::int32_t kDataValueVersion = 1;
constexpr std::int32_t kDataPatternVersion = 1;
// The smallest stored value row: version, net number, line and two values, each a base
// record (15 bytes with an empty 8-bit text) and 41 bytes of its own.
constexpr std::size_t kMinDataPatternBytes = 12 + 2 * (15 + 41);

}  // namespace

void CCTBaseInfo::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(kBaseInfoVersion);
        ar.WriteString(m_text);
        ar.WriteInt(m_line);
        ar.WriteInt(m_errorId);
        ar.WriteBool(m_error);
        ar.WriteBool(m_changed);
        return;
    }
    const std::int32_t version = ar.ReadInt();
    // The version has to be read first, because it decides the text's encoding: records before
    // version 2 hold code page 932 text.
    m_text = ar.ReadString(version >= 2 ? kCodePageAnsi : kCodePage932);
    m_line = ar.ReadInt();
    m_errorId = ar.ReadInt();
    m_error = ar.ReadBool();
    m_changed = ar.ReadBool();
}

void CCTDataValue::Serialize(Archive& ar) {
    CCTBaseInfo::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteInt(kDataValueVersion);
    } else {
        // The version is not used, but it has to be read to bring the archive to the first field.
        ar.ReadInt();
    }
    ar.Serialize(m_value);
    ar.Serialize(m_fullMask);
    ar.Serialize(m_dontCareMask);
    ar.Serialize(m_pinCount);
    ar.Serialize(m_format);
    ar.Serialize(m_kind);
    ar.Serialize(m_partialDontCare);
}

// The error and the changed mark are reset after the text, so the record ends without either,
// whatever setting the text did to them.
void CCTDataValue::ClearText() {
    SetText("");
    ClearError();
    SetChanged(false);
}

// Stores the net number, the line, the output and the expected value. The captured input, the
// result and its time are left out, so a loaded row brings no verdict with it.
void CCTDataPattern::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(kDataPatternVersion);
    } else {
        ar.ReadInt();
    }
    ar.Serialize(m_netNumber);
    ar.Serialize(m_line);
    m_output.Serialize(ar);
    m_expected.Serialize(ar);
}

// Inserts before the row at the index; any index outside the list, such as -1 or the count itself,
// appends. The returned row is shared with the list, so the caller can fill it in afterwards.
CCTDataPatternsManager::RowPtr CCTDataPatternsManager::Add(int index) {
    auto row = std::make_shared<CCTDataPattern>();
    if (index >= 0 && index < GetCount()) {
        m_rows.insert(m_rows.begin() + index, row);
    } else {
        m_rows.push_back(row);
    }
    return row;
}

CCTDataPatternsManager::RowPtr CCTDataPatternsManager::GetAt(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_rows[static_cast<std::size_t>(index)];
}

// Compares addresses, not contents, so two rows with equal values stay distinct. The result is -1
// if the row is not in the list.
int CCTDataPatternsManager::Find(const CCTDataPattern* row) const {
    for (int i = GetCount() - 1; i >= 0; --i)
        if (m_rows[static_cast<std::size_t>(i)].get() == row)
            return i;
    return -1;
}

void CCTDataPatternsManager::RemoveByNetNumber(std::int32_t number) {
    std::erase_if(m_rows, [number](const RowPtr& row) { return row->m_netNumber == number; });
}

void CCTDataPatternsManager::Remove(const CCTDataPattern* row) {
    std::erase_if(m_rows, [row](const RowPtr& r) { return r.get() == row; });
}

// Starts from -1, which is therefore the answer for an empty list.
std::int32_t CCTDataPatternsManager::GetMaxNetNumber() const {
    std::int32_t most = -1;
    for (const auto& row : m_rows) most = std::max(most, row->m_netNumber);
    return most;
}

// Clamps the index, unlike Add: with 4 rows, -3 inserts at the front and 10 at the end.
void CCTDataPatternsManager::InsertAt(int index, RowPtr row) {
    index = std::clamp(index, 0, GetCount());
    m_rows.insert(m_rows.begin() + index, std::move(row));
}

void CCTDataPatternsManager::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(GetCount());
        for (const auto& row : m_rows) row->Serialize(ar);
        return;
    }
    // The smallest row takes 12 + 2 * (15 + 41) = 124 bytes, and this size goes along with the
    // reading of the count. The rows read are appended to those already held; the list is not
    // emptied first.
    const std::size_t count = ar.ReadIntCount(kMinDataPatternBytes);
    for (std::size_t i = 0; i < count; ++i) Add(-1)->Serialize(ar);
}

CCTTestPatternsManager::RowPtr CCTTestPatternsManager::Add() {
    m_rows.push_back(std::make_shared<CCTTestPattern>());
    return m_rows.back();
}

CCTTestPatternsManager::RowPtr CCTTestPatternsManager::GetAt(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_rows[static_cast<std::size_t>(index)];
}

// True if no later row has another net ordinal, so it holds for every row of the last net, not
// just its final row.
bool CCTTestPatternsManager::IsInLastNet(int index) const {
    const RowPtr row = GetAt(index);
    if (!row)
        return false;
    for (int i = index + 1; i < GetCount(); ++i)
        if (m_rows[static_cast<std::size_t>(i)]->m_netOrdinal != row->m_netOrdinal)
            return false;
    return true;
}

bool CCTTestPatternsManager::IsInFirstNet(int index) const {
    const RowPtr row = GetAt(index);
    // The front row is touched only after GetAt found a row, so the list cannot be empty at that
    // point.
    return row && row->m_netOrdinal == m_rows.front()->m_netOrdinal;
}

// Rows without a net are passed over, and -1 means that no row has the number.
int CCTTestPatternsManager::FirstRowOfNet(std::int32_t number) const {
    for (int i = 0; i < GetCount(); ++i) {
        const auto& net = m_rows[static_cast<std::size_t>(i)]->m_net;
        if (net && net->GetNumber() == number)
            return i;
    }
    return -1;
}
