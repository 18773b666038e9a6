// Enumeration of the probes on quordll's USB/HID connections.
#include "engine/probe/byte_order.h"
#include "engine/probe/communicator.h"
#include "engine/probe/probe_codes.h"
#include "base/probe_commands.h"

namespace {

constexpr std::uint16_t kIdentityQuery = probe_commands::kIdentity;
constexpr std::uint32_t kSkippedProductId = 7;

KVDL2FORMAT MakeRecord(std::uint32_t n, std::uint32_t productId, std::uint32_t busy,
                       const char (&serial)[KVDL2FORMAT::kSerialBytes]) {
    KVDL2FORMAT record;
    record.words[0] = kConnectionUsbHid;
    record.words[1] = n;
    record.words[2] = productId;
    record.words[6] = 1;
    record.words[15] = busy;
    record.SetSerial(serial);
    return record;
}

}  // namespace

int CQUORCommunicator::QueryAtCursor(const CQUOR2TesselQUORID& request) {
    std::uint8_t* p = m_buffer.CursorPtr();
    PutU16(p, 0, probe_commands::kQuorIdTable);
    for (std::size_t i = 0; i < request.request.size(); ++i)
        PutU16(p, 2 + 2 * i, request.request[i]);
    return m_library.Type1(p, 14, 70);
}

int CQUORCommunicator::IsBridgeInUse(int ownQuorId) {
    if (m_buffer.Cursor() + 70 > CommandBuffer::kSize) m_buffer.SetCursor(2);
    const std::uint8_t* answer = m_buffer.CursorPtr();
    if (QueryAtCursor(CQUOR2TesselQUORID(0, 1, 0, 0, 0, 0)) != 0) return 1;
    const std::uint16_t count = GetU16(answer, 22);
    for (std::uint16_t i = 1; i <= count; ++i) {
        if (i == ownQuorId) continue;
        if (QueryAtCursor(CQUOR2TesselQUORID(0, 2, 0, 0, 0, i)) != 0) return 0;
        if (GetU16(answer, 22) < i) return 0;
        const std::uint16_t state = GetU16(answer, 64);
        if (state != 0 && state != 0xF) return 1;
    }
    return 0;
}

int CQUORCommunicator::EnumerateProbes(ProbeList& list) {
    // Not refused while a command runs; but a wait of its own, behind another process's hold,
    // serves the event loop, and nothing served may start a command meanwhile.
    const BusyScope busy(*this);
    m_probeLeftOutHeld = false;
    // A transport that another process held off (a shared lock it keeps) leaves every probe
    // out: noted with its holder, as for one probe.
    if (const int opened = m_library.Sel(static_cast<int>(kConnectionUsbHid)); opened != 0) {
        if (IsLibraryResult(opened, kQuorHeld)) {
            Observe(static_cast<int>(kQuorHeld));
            m_probeLeftOutHeld = true;
        }
        return -1;
    }
    std::uint8_t* buffer = nullptr;
    m_library.GetBlf(&buffer);
    if (buffer != nullptr) m_buffer.Set(buffer);
    if (!m_buffer.IsSet()) return -1;
    m_buffer.SetCursor(0);
    m_probeLeftOutHeld = false;
    int first = -1;
    for (int n = 0;; ++n) {
        const int id = SelectConnection(n);
        if (n == 0) first = id;
        if (id == -1) break;
        if (static_cast<std::uint32_t>(id) == kSkippedProductId) continue;
        char serial[KVDL2FORMAT::kSerialBytes] = {};
        int own = 0;
        const int acquired = m_library.AcreQuorId(&own);
        std::uint8_t* answer = m_buffer.CursorPtr();
        PutU16(answer, 0, kIdentityQuery);
        // A probe that does not answer its identity is not listed: its buffer would still
        // hold the previous probe's answer. One that another process held is noted (with its
        // holder) for the message of an empty list.
        if (const int answered = m_library.Type1(answer, 2, 50); answered != 0) {
            if (!m_probeLeftOutHeld && (IsLibraryResult(acquired, kQuorHeld) ||
                                        IsLibraryResult(answered, kQuorHeld))) {
                Observe(static_cast<int>(kQuorHeld));
                m_probeLeftOutHeld = true;
            }
            m_library.DelQuorId();
            continue;
        }
        const std::uint32_t pid = GetU16(answer, 4);
        const bool bridge = ((pid >> 12) & 0xF) == 0xF && GetU32(answer, 46) == kBridgeProductId;
        if (IsHalyardProbe(pid)) {
            GetSerialNumber(serial);
            m_library.DelQuorId();
            m_library.RelBlf();
            AddProbeRecord(list, MakeRecord(n, pid, 0, serial));
        } else if (bridge) {
            GetSerialNumber(serial);
            const int busy = IsBridgeInUse(own);
            m_library.DelQuorId();
            m_library.RelBlf();
            AddProbeRecord(list, MakeRecord(n, kBridgeProductId, busy, serial));
        } else {
            m_library.DelQuorId();
        }
    }
    return first != -1 ? 0 : -1;
}
