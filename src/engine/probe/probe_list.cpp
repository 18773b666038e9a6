/*
 * Keeps the process-wide list of probe records and the searches over it. CLocalProbeInfo::Refresh
 * empties and refills the list through the enumerator, and its other methods read that same list,
 * so Refresh has to come first. GetRecord returns a reference into the list, which must not be
 * kept across a refresh or an added record.
 */
#include "engine/probe/probe_list.h"

#include <cstring>
#include <stdexcept>

std::string KVDL2FORMAT::Serial() const {
    // One byte more than the field, zeroed, ends the text even when the serial fills all its
    // bytes.
    char text[kSerialBytes + 1] = {};
    std::memcpy(text, &words[20], kSerialBytes);
    return std::string(text);
}

void KVDL2FORMAT::SetSerial(const char (&serial)[kSerialBytes]) {
    std::memcpy(&words[20], serial, kSerialBytes);
}

ProbeList& LocalProbeList() {
    static ProbeList list;
    return list;
}

int AddProbeRecord(ProbeList& list, const KVDL2FORMAT& record) {
    for (auto& listed : list) {
        if (listed.Kind() == record.Kind() &&
            listed.ConnectionNumber() == record.ConnectionNumber()) {
            // A busy record is kept as it is so that its marks survive a new enumeration; the call
            // still reports success.
            if (listed.BusyMark() == 0) listed = record;
            return 0;
        }
    }
    list.push_back(record);
    return 0;
}

int SetRecordTiming(ProbeList& list, const KVDL2FORMAT& record) {
    for (auto& listed : list) {
        if (listed.ConnectionNumber() == record.ConnectionNumber()) {
            // Word 5 is stored times 1000, so 5 becomes 5000. Passing a listed record back in
            // would scale it twice.
            listed.words[5] = record.words[5] * 1000;
            listed.words[6] = record.words[6];
            return 0;
        }
    }
    return 8;
}

int ReleaseRecord(ProbeList& list, std::uint32_t connectionNumber) {
    for (auto& listed : list) {
        if (listed.ConnectionNumber() == connectionNumber) {
            if (listed.BusyMark() == 0) return 10;
            listed.words[7] = 0;
            listed.words[15] = 0;
            return 0;
        }
    }
    return 8;
}

bool IsHalyardProbe(std::uint32_t productId) {
    // Only bits 12 to 15 count: 0xD123 gives 0xD.
    const std::uint32_t digit = (productId >> 12) & 0xF;
    return digit == 0xD || digit == 0xE;
}

bool IsSupportedProduct(std::uint32_t productId) {
    if (productId == kBridgeProductId) return true;
    switch ((productId >> 12) & 0xF) {
        case 5: case 6: case 7: case 8: case 9: case 0xB: case 0xC: case 0xD: case 0xE:
            return true;
        default:
            return false;
    }
}

bool CLocalProbeInfo::Refresh() {
    // The old records are gone even when the enumeration then fails.
    LocalProbeList().clear();
    return m_enumerator.EnumerateProbes(LocalProbeList()) == 0;
}

int CLocalProbeInfo::GetCount() const { return static_cast<int>(LocalProbeList().size()); }

const KVDL2FORMAT& CLocalProbeInfo::GetRecord(std::uint32_t connectionNumber) const {
    const ProbeList& list = LocalProbeList();
    if (list.empty()) throw std::out_of_range("the probe list is empty");
    for (const auto& listed : list)
        if (listed.ConnectionNumber() == connectionNumber) return listed;
    // An unknown number yields the first record, so a caller that needs an exact match must
    // compare the connection number.
    return list.front();
}

int CLocalProbeInfo::FindBySerial(const std::string& serial) const {
    const ProbeList& list = LocalProbeList();
    // The result is a position in the list, not a connection number, and the first of several
    // equal serials wins.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].Serial() == serial) return static_cast<int>(i);
    return -1;
}
