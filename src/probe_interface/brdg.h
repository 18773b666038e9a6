#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "probe_interface/bridge_objects.h"

namespace quordll {

class BridgeServer;
class QuorHandle;
class QuorIdGate;

// The bridge endpoint of a handle. Client side (transport kind 14): every transport
// operation becomes a request that the server of the bridge name carries out on its own
// handle. Server side: serves any number of bridge names through the handle's QuorId gate,
// sender and receiver.
class QuorBrdg {
public:
    QuorBrdg(QuorHandle& handle, QuorIdGate& gate);
    ~QuorBrdg();
    QuorBrdg(const QuorBrdg&) = delete;
    QuorBrdg& operator=(const QuorBrdg&) = delete;

    // Server side. 0, or 0xFFFF when the objects cannot be made or a server of that name
    // runs already (CloseServer: when none runs).
    int OpenServer(const char* name);
    int CloseServer(const char* name);
    // Ends every server of the endpoint; the handle calls it once its transport is closed.
    void StopServers();

    // Client side. Connecting drops an earlier connection and checks that a server answers.
    int SetNameForClient(const char* name);
    int ChkAliveForClient();
    void DisconnectClient();

    // Client operations of a connected endpoint; 0 or 0xFFFF. The gate holds the bridge
    // mutex from EnterGate to LeaveGate, one client transaction on the bridge at a time.
    int EnterGate(int instanceId, std::uint16_t quorId);
    int LeaveGate(int instanceId, std::uint16_t quorId);
    int Send(int len, const std::uint8_t* packet);
    // *len in: the space asked for the answer piece; out: the length of the framed answer
    // packet written to buf, which holds 4352 bytes.
    int Receive(int instanceId, std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf);
    int Cancel(int instanceId, std::uint16_t quorId);

private:
    int PostIds(std::uint16_t kind, int instanceId, std::uint16_t quorId);
    bool Closing() const { return m_closing; }
    // Ends a wait on the server once the endpoint closes or the thread's wait bound passes.
    BridgeObjects::GiveUp GiveUp() const;

    QuorHandle& m_handle;
    QuorIdGate& m_gate;

    std::shared_mutex m_clientMutex;  // client operations share it; connecting takes it alone
    BridgeObjects m_client;
    std::atomic<bool> m_closing {false};

    std::mutex m_serversMutex;
    std::vector<std::unique_ptr<BridgeServer>> m_servers;
};

}  // namespace quordll
