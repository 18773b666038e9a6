/*
 * Runs both ends of a bridge: it keeps the server threads of this endpoint and turns client calls
 * into requests in the shared record. A client connects first, then brackets its sends and
 * receives with EnterGate and LeaveGate. Client operations share m_clientMutex, so several threads
 * can wait at once, while connecting and disconnecting take it alone because they replace the
 * mapping. Waits that use GiveUp end early when m_closing is set.
 */
#include <algorithm>
#include <cstring>

#include "probe_interface/brdg.h"
#include "probe_interface/bridge_server.h"
#include "probe_interface/layout.h"
#include "probe_interface/wait_bound.h"

namespace quordll {

QuorBrdg::QuorBrdg(QuorHandle& handle, QuorIdGate& gate) : m_handle(handle), m_gate(gate) {}

QuorBrdg::~QuorBrdg()
{
    DisconnectClient();
    StopServers();
}

// --- server side ---------------------------------------------------------------------------

int QuorBrdg::OpenServer(const char* name)
{
    std::lock_guard<std::mutex> guard(m_serversMutex);
    // Servers whose threads have ended stay in the list until the next open or StopServers removes
    // them.
    std::erase_if(m_servers, [](const auto& server) { return server->Finished(); });
    auto server = std::make_unique<BridgeServer>(m_handle, m_gate);
    if (server->Start(name) != 0) {
        return kFailure;
    }
    m_servers.push_back(std::move(server));
    return 0;
}

// Reaches the server through the shared record, so it need not belong to this endpoint. 0 means
// the stop request was acknowledged; the server's threads may still be winding down.
int QuorBrdg::CloseServer(const char* name)
{
    BridgeObjects objects;
    if (!objects.Open(name)) {
        return kFailure;
    }
    return objects.Post([](std::uint8_t* record) {
        Put16(record + BridgeObjects::kRequestKind, BridgeObjects::kStop);
    });
}

void QuorBrdg::StopServers()
{
    std::lock_guard<std::mutex> guard(m_serversMutex);
    m_servers.clear();
}

// --- client side ---------------------------------------------------------------------------

BridgeObjects::GiveUp QuorBrdg::GiveUp() const
{
    // The bound is read here, on the calling thread, and copied into the closure, so later checks
    // compare against the same one.
    const WaitBound bound = WaitBound::Current();
    return [this, bound] { return Closing() || bound.Passed() || bound.Cancelled(); };
}

int QuorBrdg::SetNameForClient(const char* name)
{
    // Must come before the lock below, since it takes the same non-recursive mutex.
    DisconnectClient();
    std::unique_lock<std::shared_mutex> lock(m_clientMutex);
    if (!m_client.Open(name)) {
        return kFailure;
    }
    const int alive = m_client.Post([](std::uint8_t* record) {
        Put16(record + BridgeObjects::kRequestKind, BridgeObjects::kAlive);
    });
    if (alive != 0) {
        m_client.Close();
    }
    return alive;
}

int QuorBrdg::ChkAliveForClient()
{
    std::shared_lock<std::shared_mutex> lock(m_clientMutex);
    return m_client.Post(
        [](std::uint8_t* record) {
            Put16(record + BridgeObjects::kRequestKind, BridgeObjects::kAlive);
        },
        GiveUp());
}

void QuorBrdg::DisconnectClient()
{
    m_closing = true;  // requests of other threads give up at their next wait step
    // Granted only once the running client operations have returned, so none of them still uses
    // the record when it is unmapped.
    std::unique_lock<std::shared_mutex> lock(m_clientMutex);
    m_client.Close();
    // Left set, it would end the waits of the next connection at their first check.
    m_closing = false;
}

int QuorBrdg::PostIds(std::uint16_t kind, int instanceId, std::uint16_t quorId)
{
    return m_client.Post(
        [&](std::uint8_t* record) {
            Put16(record + BridgeObjects::kRequestKind, kind);
            Put16(record + BridgeObjects::kInstanceId, static_cast<std::uint16_t>(instanceId));
            Put16(record + BridgeObjects::kQuorId, quorId);
        },
        GiveUp());
}

int QuorBrdg::EnterGate(int instanceId, std::uint16_t quorId)
{
    std::shared_lock<std::shared_mutex> lock(m_clientMutex);
    if (!m_client.IsUsable()) {
        return kFailure;
    }
    AreaMutex bridge = m_client.BridgeMutex();
    // Taken before the gate request, because the server treats gates of another client still
    // entered at that moment as abandoned and leaves them. On success the mutex stays locked when
    // this method returns; LeaveGate releases it.
    if (!m_client.LockServed(bridge, GiveUp())) {
        return kFailure;
    }
    const int result = PostIds(BridgeObjects::kGate, instanceId, quorId);
    if (result != 0 && m_client.IsUsable()) {
        bridge.Unlock();
    }
    return result;
}

int QuorBrdg::LeaveGate(int instanceId, std::uint16_t quorId)
{
    std::shared_lock<std::shared_mutex> lock(m_clientMutex);
    if (!m_client.IsUsable()) {
        return kFailure;
    }
    const int result = PostIds(BridgeObjects::kUngate, instanceId, quorId);
    // Released even when the request failed, or other clients would stay locked out, and only
    // after the request, so that the next client does not find this gate still entered.
    if (m_client.IsUsable()) {
        m_client.BridgeMutex().Unlock();
    }
    return result;
}

int QuorBrdg::Send(int len, const std::uint8_t* packet)
{
    std::shared_lock<std::shared_mutex> lock(m_clientMutex);
    const int length = std::clamp(len, 0, BridgeObjects::kPacketSpace);
    // 0 says only that the server acknowledged the request; the result of its own send is not
    // passed back.
    return m_client.Post(
        [&](std::uint8_t* record) {
            Put16(record + BridgeObjects::kRequestKind, BridgeObjects::kSend);
            Put16(record + BridgeObjects::kPacketLength, static_cast<std::uint16_t>(length));
            if (length > 0) {
                std::memcpy(record + BridgeObjects::kPacket, packet,
                            static_cast<std::size_t>(length));
            }
        },
        GiveUp());
}

int QuorBrdg::Receive(int instanceId, std::uint16_t quorId, std::uint16_t* len,
                      std::uint8_t* buf)
{
    std::shared_lock<std::shared_mutex> lock(m_clientMutex);
    if (!m_client.IsUsable() || len == nullptr || buf == nullptr) {
        return kFailure;
    }
    // Only this client's request can make this answer ready: a set event is left over.
    FutexEvent ready = m_client.AnswerReadyEvent(quorId);
    // Must precede the request: a reset after it could wipe out the signal of a fast answer.
    ready.Reset();
    const std::uint16_t space = *len;
    const int posted = m_client.Post(
        [&](std::uint8_t* record) {
            Put16(record + BridgeObjects::kRequestKind, BridgeObjects::kReceive);
            Put16(record + BridgeObjects::kInstanceId, static_cast<std::uint16_t>(instanceId));
            Put16(record + BridgeObjects::kQuorId, quorId);
            Put16(record + BridgeObjects::kReceiveLength, space);
        },
        GiveUp());
    // The acknowledgement only means that a worker took the job; the answer comes later, and the
    // request mutex is free meanwhile.
    if (posted != 0 || !m_client.WaitServed(ready, GiveUp()) || !m_client.IsUsable()) {
        return kFailure;
    }
    const std::uint8_t* record = m_client.Record();
    // The record is written by another process: never copy more than a packet.
    const int length =
        std::min<int>(Get16(record + BridgeObjects::kAnswerLength), BridgeObjects::kPacketSpace);
    if (length >= kHeaderSize) {
        std::memcpy(buf, record + BridgeObjects::kAnswer, static_cast<std::size_t>(length));
        *len = static_cast<std::uint16_t>(length);
    }
    // Set after the copy, since the server may then overwrite the answer. It is set for an empty
    // answer too, or the worker would hold the answer mutex until its wait ran out.
    m_client.AnswerTakenEvent(quorId).Set();
    return length >= kHeaderSize ? 0 : kFailure;
}

int QuorBrdg::Cancel(int instanceId, std::uint16_t quorId)
{
    // The shared lock lets a cancel go out while another thread waits in Receive.
    std::shared_lock<std::shared_mutex> lock(m_clientMutex);
    return PostIds(BridgeObjects::kCancel, instanceId, quorId);
}

}  // namespace quordll
