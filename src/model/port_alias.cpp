/*
 * Stores one port rename, or a counted list of them, in an archive; the same Serialize both writes
 * and reads, so its two branches must keep the same field order.
 */
#include "model/port_alias.h"

#include "base/archive.h"

namespace {

constexpr std::int32_t kPortAliasVersion = 2;
// Version, device index and two empty 8-bit strings.
constexpr std::size_t kMinPortAliasBytes = 4 + 4 + 1 + 1;

}  // namespace

void CPortAlias::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(kPortAliasVersion);
        ar.WriteInt(m_deviceIndex);
        ar.WriteString(m_pinName);
        ar.WriteString(m_portName);
        return;
    }
    const std::int32_t version = ar.ReadInt();
    // The version has to be read first because it picks the code page for both names: 932 up to
    // version 1.
    const int codePage = version <= 1 ? kCodePage932 : kCodePageAnsi;
    m_deviceIndex = ar.ReadInt();
    m_pinName = ar.ReadString(codePage);
    m_portName = ar.ReadString(codePage);
}

void CPortAliasTable::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(m_entries.size());
        for (CPortAlias& alias : m_entries) alias.Serialize(ar);
        return;
    }
    const std::size_t count = ar.ReadCount(kMinPortAliasBytes);
    m_entries.assign(count, CPortAlias());
    for (CPortAlias& alias : m_entries) alias.Serialize(ar);
}
