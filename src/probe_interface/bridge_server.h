#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "probe_interface/bridge_carried.h"
#include "probe_interface/bridge_objects.h"

namespace quordll {

class QuorHandle;
class QuorIdGate;

// One running server of a bridge name: the server thread, which holds the server-running
// mutex and carries out the requests in order, and two workers that receive answers for
// clients so that a waiting receive does not hold up gate, send and cancel requests.
class BridgeServer {
public:
    BridgeServer(QuorHandle& handle, QuorIdGate& gate) : m_handle(handle), m_gate(gate) {}
    ~BridgeServer() { Stop(); }
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Starts serving name; 0, or 0xFFFF when the objects cannot be made or another server of
    // that name runs.
    int Start(const char* name);
    // Ends the threads and waits for them. A worker in the middle of a receive ends with the
    // receive, so the handle's transport should be closed first.
    void Stop();
    // True when every thread has ended.
    bool Finished() const { return m_threadsLeft == 0; }

private:
    struct Job {
        std::uint16_t quorId;        // the QuorId the answer is received for
        std::uint16_t clientQuorId;  // as the client gave it: names the answer events
        int instanceId;
        std::uint16_t space;
        ProcessIdentity client;
        bool carried;              // on the server's QuorId, for a client without one
        std::uint32_t transaction;  // of m_carried, when carried
        int refusal;               // not 0: the status the client is told instead of an answer
    };
    struct Entry {
        ProcessIdentity client;
        int instanceId;
        std::uint16_t quorId;
        bool carried;
    };

    void Serve(std::promise<int>* started);
    void StopWorkers();
    bool Ending() const { return m_stop || m_workersStop; }
    void Carry(std::uint16_t kind);
    void EnterGate(ProcessIdentity client, int instanceId, std::uint16_t quorId, bool carried);
    void LeaveGate(ProcessIdentity client, int instanceId, std::uint16_t quorId, bool carried);
    void LeaveAllGates();
    // A transaction on the carried QuorId ended; the gate that holds that QuorId is still
    // entered.
    void EndCarried(std::uint16_t quorId);
    bool TakeOwedAnswers(std::uint16_t quorId);
    // False when the server ends before a worker took the job.
    bool HandOver(const Job& job);
    void Work();
    void Answer(const Job& job);
    bool WaitForClient(FutexEvent event, const Job& job) const;

    QuorHandle& m_handle;
    QuorIdGate& m_gate;
    BridgeObjects m_objects;
    std::thread m_server;
    std::thread m_workers[2];
    std::atomic<int> m_threadsLeft {0};
    std::atomic<bool> m_stop {false};

    std::optional<std::uint16_t> m_serverQuorId;  // stands in for clients without a QuorId
    std::vector<Entry> m_entered;                 // gates entered for clients, in order
    CarriedAnswers m_carried;
    // Of the carried transaction under way: 0, or the status its receives get, its commands
    // not being sent (answers an earlier one left have not come).
    int m_refusal = 0;

    std::mutex m_jobMutex;
    std::condition_variable m_jobCv;
    std::optional<Job> m_job;
    std::atomic<bool> m_workersStop {false};  // after a stop request, or with m_stop
};

}  // namespace quordll
