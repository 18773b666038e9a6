#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/ipc/futex_event.h"
#include "base/ipc/process_liveness.h"
#include "base/ipc/robust_mutex.h"
#include "probe_interface/bridge_layout.h"
#include "probe_interface/shared_area.h"

namespace quordll {

// The shared record and the kernel objects of one bridge name, as both ends of the bridge
// see them: "Quordll_Quorbrdg_SharedInfo_<name>" with its mutexes and events in the
// record's trailer.
//
// Every wait on the other end is bounded by that end's life: a client gives up as soon as no
// server holds the server-running mutex any more (a server that ended, or whose process
// died), so a dead server never leaves a client waiting.
class BridgeObjects {
public:
    static constexpr int kRecordSize = sizeof(BridgeLayout);
    static constexpr int kRequestKind = offsetof(BridgeLayout, requestKind);
    static constexpr int kInstanceId = offsetof(BridgeLayout, instanceId);
    static constexpr int kQuorId = offsetof(BridgeLayout, quorId);
    static constexpr int kPacketLength = offsetof(BridgeLayout, packetLength);
    static constexpr int kPacket = offsetof(BridgeLayout, packet);
    static constexpr int kReceiveLength = offsetof(BridgeLayout, receiveLength);
    static constexpr int kAnswerLength = offsetof(BridgeLayout, answerLength);
    static constexpr int kAnswer = offsetof(BridgeLayout, answer);
    static constexpr int kPacketSpace = sizeof(BridgeLayout::packet);

    // Request kinds.
    enum : std::uint16_t {
        kAlive = 1,
        kStop = 2,
        kGate = 3,
        kUngate = 4,
        kSend = 5,
        kReceive = 6,
        kCancel = 7,
    };

    // Per-QuorId answer events: QuorIds of 100 and more share those of 0.
    static int EventIndex(std::uint16_t quorId) { return quorId < 100 ? quorId : 0; }

    // name: at most 255 characters are used. False when the record cannot be made.
    bool Open(const char* name);
    void Close() { m_area.Unmap(); }
    bool IsOpen() const { return m_area.IsMapped(); }
    // Open, and its file not cut since (see SharedArea::IsWhole): only then may it be touched.
    bool IsUsable() const { return m_area.IsWhole(); }

    std::uint8_t* Record() const { return m_area.Base(); }
    AreaMutex BridgeMutex() const;
    AreaMutex ServerRunningMutex() const;
    AreaMutex RequestMutex() const;
    AreaMutex AnswerMutex() const;
    FutexEvent RequestEvent() const;
    FutexEvent AckEvent() const;
    FutexEvent AnswerReadyEvent(std::uint16_t quorId) const;
    FutexEvent AnswerTakenEvent(std::uint16_t quorId) const;
    // The process that wrote the request now in the record.
    ProcessIdentity Requester() const;

    // True while a server thread holds the server-running mutex (false once the area is cut).
    bool ServerRuns() const;

    // Client side. giveUp is asked between the steps of every wait and ends it when true.
    using GiveUp = std::function<bool()>;
    // Writes one request with fill under the request mutex, wakes the server and waits for
    // its acknowledgement. 0, or 0xFFFF when no server runs (or stopped meanwhile).
    int Post(const std::function<void(std::uint8_t* record)>& fill, const GiveUp& giveUp = {});
    // Waits for the event, or the mutex, while the server runs.
    bool WaitServed(FutexEvent event, const GiveUp& giveUp = {}) const;
    bool LockServed(AreaMutex mutex, const GiveUp& giveUp = {}) const;
    // Waits up to step, looking for the event for a few microseconds before sleeping.
    static WaitResult WaitBriefly(FutexEvent event, std::chrono::milliseconds step);

private:
    struct Trailer;
    Trailer* Objects() const;

    SharedArea m_area;
};

}  // namespace quordll
