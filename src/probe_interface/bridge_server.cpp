#include "probe_interface/bridge_server.h"

#include <algorithm>
#include <cstring>

#include "probe_interface/handle.h"
#include "probe_interface/wait_bound.h"

namespace quordll {
namespace {

constexpr auto kStep = std::chrono::milliseconds(100);
constexpr std::uint16_t kLargestPiece = kPacketSize - kHeaderSize;

}  // namespace

int BridgeServer::Start(const char* name)
{
    if (!m_objects.Open(name)) {
        return kFailure;
    }
    std::promise<int> started;
    std::future<int> result = started.get_future();
    m_threadsLeft = 1;
    m_server = std::thread([this, &started] { Serve(&started); });
    return result.get();
}

void BridgeServer::Stop()
{
    m_stop = true;
    StopWorkers();
    if (m_server.joinable()) {
        m_server.join();
    }
    for (auto& worker : m_workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    m_objects.Close();
}

void BridgeServer::StopWorkers()
{
    {
        std::lock_guard<std::mutex> guard(m_jobMutex);
        m_workersStop = true;
    }
    m_jobCv.notify_all();
}

void BridgeServer::Serve(std::promise<int>* started)
{
    AreaMutex running = m_objects.ServerRunningMutex();
    const WaitResult taken = running.Lock(kStep);
    if (taken != WaitResult::kOk && taken != WaitResult::kAbandoned) {
        m_threadsLeft = 0;
        started->set_value(kFailure);
        return;
    }
    // A request left by a client of an earlier server that ended is nobody's any more.
    m_objects.RequestEvent().Reset();
    m_threadsLeft += 2;
    for (auto& worker : m_workers) {
        worker = std::thread([this] { Work(); });
    }
    started->set_value(0);

    const std::uint8_t* record = m_objects.Record();
    std::uint16_t kind = 0;
    // A record cut while in use ends the server: nothing of it may be touched any more.
    while (!m_stop && kind != BridgeObjects::kStop && m_objects.IsUsable()) {
        if (BridgeObjects::WaitBriefly(m_objects.RequestEvent(), kStep) != WaitResult::kOk) {
            continue;
        }
        kind = Get16(record + BridgeObjects::kRequestKind);
        Carry(kind);
        m_objects.AckEvent().Set();
    }
    StopWorkers();
    LeaveAllGates();
    if (m_objects.IsUsable()) {
        running.Unlock();
    }
    --m_threadsLeft;
}

void BridgeServer::Carry(std::uint16_t kind)
{
    std::uint8_t* record = m_objects.Record();
    std::uint8_t* packet = record + BridgeObjects::kPacket;
    int instanceId = Get16(record + BridgeObjects::kInstanceId);
    std::uint16_t quorId = Get16(record + BridgeObjects::kQuorId);
    if (kind == BridgeObjects::kSend) {
        instanceId = packet[2];
        quorId = Get16(packet + 10);
    }
    if (quorId == kNoQuorId && kind >= BridgeObjects::kGate && kind <= BridgeObjects::kCancel) {
        // Kept for the server's life once the server has a QuorId of its own.
        if (!m_serverQuorId) {
            const auto current = static_cast<std::uint16_t>(m_handle.GetCurrentQuorId());
            if (current != kNoQuorId) {
                m_serverQuorId = current;
            }
        }
        quorId = m_serverQuorId.value_or(kNoQuorId);
    }
    const ProcessIdentity client = m_objects.Requester();
    switch (kind) {
    case BridgeObjects::kGate:
        EnterGate(client, instanceId, quorId);
        break;
    case BridgeObjects::kUngate:
        LeaveGate(client, instanceId, quorId);
        break;
    case BridgeObjects::kSend: {
        const int length = std::min<int>(Get16(record + BridgeObjects::kPacketLength),
                                         BridgeObjects::kPacketSpace);
        if (length >= kHeaderSize) {
            const int data = std::min<int>(Get16(packet + 12), length - kHeaderSize);
            m_handle.Sender().Send(Get16(packet + 8), quorId, data, packet + kHeaderSize);
        }
        break;
    }
    case BridgeObjects::kReceive:
        HandOver({quorId, Get16(record + BridgeObjects::kQuorId), instanceId,
                  Get16(record + BridgeObjects::kReceiveLength), client});
        break;
    case BridgeObjects::kCancel:
        m_handle.CancelQuorId(quorId);
        break;
    default:
        break;  // alive, stop and anything else: nothing to carry out
    }
}

// The bridge mutex lets one client transaction at a time through, so gates still entered
// for another client when a gate request comes are those of a client that ended without
// leaving them: they are left first, or the server's own commands on that QuorId would wait
// for ever.
void BridgeServer::EnterGate(ProcessIdentity client, int instanceId, std::uint16_t quorId)
{
    for (auto it = m_entered.rbegin(); it != m_entered.rend(); ++it) {
        if (it->client != client || it->instanceId != instanceId) {
            m_gate.Leave(it->instanceId, it->quorId);
        }
    }
    std::erase_if(m_entered, [&](const Entry& e) {
        return e.client != client || e.instanceId != instanceId;
    });
    if (m_gate.Enter(instanceId, quorId) == 0) {
        m_entered.push_back({client, instanceId, quorId});
    }
}

void BridgeServer::LeaveGate(ProcessIdentity client, int instanceId, std::uint16_t quorId)
{
    // Only a gate entered for that client is left: leaving one never entered would release
    // a lock this thread does not hold.
    for (auto it = m_entered.rbegin(); it != m_entered.rend(); ++it) {
        if (it->client == client && it->instanceId == instanceId && it->quorId == quorId) {
            m_gate.Leave(instanceId, quorId);
            m_entered.erase(std::next(it).base());
            return;
        }
    }
}

void BridgeServer::LeaveAllGates()
{
    for (auto it = m_entered.rbegin(); it != m_entered.rend(); ++it) {
        m_gate.Leave(it->instanceId, it->quorId);
    }
    m_entered.clear();
}

void BridgeServer::HandOver(const Job& job)
{
    std::unique_lock<std::mutex> lock(m_jobMutex);
    m_jobCv.wait(lock, [this] { return !m_job || Ending(); });
    if (Ending()) {
        return;
    }
    m_job = job;
    m_jobCv.notify_all();
    // Acknowledged once a worker has taken it.
    m_jobCv.wait(lock, [this] { return !m_job || Ending(); });
}

void BridgeServer::Work()
{
    for (;;) {
        Job job {};
        {
            std::unique_lock<std::mutex> lock(m_jobMutex);
            m_jobCv.wait(lock, [this] { return m_job || m_workersStop; });
            if (m_workersStop) {
                break;
            }
            job = *m_job;
            m_job.reset();
        }
        m_jobCv.notify_all();
        Answer(job);
    }
    --m_threadsLeft;
}

// One receive pass on the server's receiver, handed to the client as a framed answer packet
// of one piece under the client's instance id. A pass that fails without an answer reaches
// the client as an empty answer (length 0), which its receive reports as a failure.
void BridgeServer::Answer(const Job& job)
{
    std::uint8_t packet[kPacketSize] = {};
    std::uint16_t got = std::min(job.space, kLargestPiece);
    const int result = m_handle.Rcvans().ReceiveAnswer(job.quorId, &got, packet + kHeaderSize);
    if (Ending()) {  // the server stopped: nobody waits for the answer any more
        return;
    }
    const bool failed =
        result == kFailure && (got < 2 || Get16(packet + kHeaderSize) != kFailure);
    got = std::min(got, kLargestPiece);
    packet[2] = static_cast<std::uint8_t>(job.instanceId);
    Put16(packet + 8, static_cast<std::uint16_t>(got + 4));
    Put16(packet + 10, job.quorId);
    Put16(packet + 12, got);
    const std::uint16_t length = failed ? 0 : static_cast<std::uint16_t>(got + kHeaderSize);

    AreaMutex answers = m_objects.AnswerMutex();
    WaitResult locked = WaitResult::kTimeout;
    const WaitBound bound = WaitBound::After(WaitBound::kDefault);
    while (locked == WaitResult::kTimeout && !Ending() && !bound.Passed() &&
           m_objects.IsUsable()) {
        locked = answers.Lock(kStep);
    }
    if ((locked != WaitResult::kOk && locked != WaitResult::kAbandoned) || !m_objects.IsUsable()) {
        return;
    }
    std::uint8_t* record = m_objects.Record();
    Put16(record + BridgeObjects::kAnswerLength, length);
    std::memcpy(record + BridgeObjects::kAnswer, packet, length);
    FutexEvent answerTaken = m_objects.AnswerTakenEvent(job.clientQuorId);
    answerTaken.Reset();
    m_objects.AnswerReadyEvent(job.clientQuorId).Set();
    WaitForClient(answerTaken, job.client);
    if (m_objects.IsUsable()) {
        answers.Unlock();
    }
}

// Waits while the client lives, and no longer than the default bound of a wait: a client
// that died never takes its answer, and one that is stopped holds the other clients no longer.
bool BridgeServer::WaitForClient(FutexEvent event, ProcessIdentity client) const
{
    const WaitBound bound = WaitBound::After(WaitBound::kDefault);
    while (!Ending() && !bound.Passed() && m_objects.IsUsable()) {
        const WaitResult result = BridgeObjects::WaitBriefly(event, kStep);
        if (result != WaitResult::kTimeout) {
            return result == WaitResult::kOk;
        }
        if (client != 0 && !IsIdentityAlive(client)) {
            return false;
        }
    }
    return false;
}

}  // namespace quordll
