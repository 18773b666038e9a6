#include "probe_interface/bridge_server.h"

#include <algorithm>
#include <cstring>

#include "base/probe_commands.h"
#include "probe_interface/handle.h"
#include "probe_interface/scope_exit.h"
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
    const bool carried =
        quorId == kNoQuorId && kind >= BridgeObjects::kGate && kind <= BridgeObjects::kCancel;
    if (carried) {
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
        EnterGate(client, instanceId, quorId, carried);
        break;
    case BridgeObjects::kUngate:
        LeaveGate(client, instanceId, quorId, carried);
        break;
    case BridgeObjects::kSend: {
        const int length = std::min<int>(Get16(record + BridgeObjects::kPacketLength),
                                         BridgeObjects::kPacketSpace);
        if (length >= kHeaderSize && !(carried && m_refusal != 0)) {
            const int data = std::min<int>(Get16(packet + 12), length - kHeaderSize);
            const std::uint16_t code = data >= 2 ? Get16(packet + kHeaderSize) : 0;
            const int sent =
                m_handle.Sender().Send(Get16(packet + 8), quorId, data, packet + kHeaderSize);
            if (carried && sent == 0 && QuorCmdSender::AwaitsAnswer(code)) {
                m_carried.Sent();
            }
        }
        break;
    }
    case BridgeObjects::kReceive: {
        const int refusal = carried ? m_refusal : 0;
        const bool counted = carried && refusal == 0;
        if (counted) {
            m_carried.ReceiveBegins();
        }
        if (!HandOver({quorId, Get16(record + BridgeObjects::kQuorId), instanceId,
                       Get16(record + BridgeObjects::kReceiveLength), client, carried,
                       m_carried.Transaction(), refusal}) &&
            counted) {
            m_carried.ReceiveEnds();
        }
        break;
    }
    case BridgeObjects::kCancel:
        m_handle.CancelQuorId(quorId);
        break;
    default:
        break;  // alive, stop and anything else: nothing to carry out
    }
}

// The bridge mutex lets one client transaction at a time through, so gates still entered
// for another client when a gate request comes are those of a client that ended without
// leaving them: they are left, or the server's own commands on that QuorId would wait for
// ever. What such a client still has owed on the carried QuorId, and what an earlier
// transaction left there that could not be taken yet, is taken first, while a gate holds
// that QuorId: no other user of it can take it for its own.
void BridgeServer::EnterGate(ProcessIdentity client, int instanceId, std::uint16_t quorId,
                             bool carried)
{
    const auto other = [&](const Entry& e) {
        return e.client != client || e.instanceId != instanceId;
    };
    const auto ended = std::find_if(m_entered.begin(), m_entered.end(),
                                    [&](const Entry& e) { return other(e) && e.carried; });
    const bool endedCarried = ended != m_entered.end();
    const std::uint16_t carriedId = endedCarried ? ended->quorId : quorId;
    const bool begins =
        carried && std::none_of(m_entered.begin(), m_entered.end(),
                                [&](const Entry& e) { return !other(e) && e.carried; });
    if (endedCarried) {
        m_carried.EndTransaction();
    }
    const bool entered = m_gate.Enter(instanceId, quorId) == 0;
    if (entered) {
        m_entered.push_back({client, instanceId, quorId, carried});
    }
    const bool clean = !(endedCarried || (begins && entered)) || TakeOwedAnswers(carriedId);
    for (auto it = m_entered.rbegin(); it != m_entered.rend(); ++it) {
        if (other(*it)) {
            m_gate.Leave(it->instanceId, it->quorId);
        }
    }
    std::erase_if(m_entered, other);
    if (begins) {
        // Until the answers an earlier transaction left have come, and without the gate,
        // this one's commands are not sent.
        m_refusal = entered && clean ? 0 : kSendFailed;
    } else if (endedCarried) {
        m_refusal = 0;
    }
}

void BridgeServer::LeaveGate(ProcessIdentity client, int instanceId, std::uint16_t quorId,
                             bool carried)
{
    // Only a gate entered for that client is left: leaving one never entered would release
    // a lock this thread does not hold.
    for (auto it = m_entered.rbegin(); it != m_entered.rend(); ++it) {
        if (it->client == client && it->instanceId == instanceId && it->quorId == quorId &&
            it->carried == carried) {
            const auto isCarried = [](const Entry& e) { return e.carried; };
            if (carried && std::count_if(m_entered.begin(), m_entered.end(), isCarried) == 1) {
                EndCarried(quorId);  // while this gate still holds the carried QuorId
            }
            m_gate.Leave(instanceId, quorId);
            m_entered.erase(std::next(it).base());
            return;
        }
    }
}

void BridgeServer::EndCarried(std::uint16_t quorId)
{
    m_carried.EndTransaction();
    // A refused transaction sent nothing: the next one to begin looks again.
    if (m_refusal == 0) {
        TakeOwedAnswers(quorId);
    }
    m_refusal = 0;
}

// The answers still owed under the carried QuorId are those of a transaction that ended: its
// command is cancelled, the receives still under way for it end, and what is still owed is
// received here and dropped, each within the answer time-out. True when nothing is owed. One
// that did not come is looked for again at the next transaction, however long ago it was
// due: it may still come, from the pool behind a stopped holder or from the probe.
bool BridgeServer::TakeOwedAnswers(std::uint16_t quorId)
{
    if (m_carried.Owes()) {
        std::uint8_t cancel[2];
        Put16(cancel, probe_commands::kCancel);
        m_handle.Sender().Send(0, quorId, 2, cancel);
    }
    const auto until = std::chrono::steady_clock::now() + WaitBound::kDefault;
    if (!m_carried.WaitIdle(until, [this] { return Ending(); })) {
        return false;
    }
    while (m_carried.Owes() && !Ending()) {
        std::uint8_t piece[kPacketSize];
        std::uint16_t got = kLargestPiece;
        bool answered = false;
        m_handle.Rcvans().ReceiveAnswer(quorId, &got, piece, &answered);
        if (!answered) {
            return false;
        }
        m_carried.Taken(Get16(piece));
    }
    return !m_carried.Owes();
}

void BridgeServer::LeaveAllGates()
{
    for (auto it = m_entered.rbegin(); it != m_entered.rend(); ++it) {
        m_gate.Leave(it->instanceId, it->quorId);
    }
    m_entered.clear();
}

bool BridgeServer::HandOver(const Job& job)
{
    std::unique_lock<std::mutex> lock(m_jobMutex);
    m_jobCv.wait(lock, [this] { return !m_job || Ending(); });
    if (Ending()) {
        return false;
    }
    m_job = job;
    m_jobCv.notify_all();
    // Acknowledged once a worker has taken it.
    m_jobCv.wait(lock, [this] { return !m_job || Ending(); });
    if (m_job) {
        m_job.reset();  // the workers ended first
        return false;
    }
    return true;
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
// of one piece under the client's instance id. A pass that ends without an answer reaches
// the client as an empty answer (length 0), which its receive reports as a failure; one
// that ended at a cancel the probe did not answer, as cancelled.
void BridgeServer::Answer(const Job& job)
{
    const bool counted = job.carried && job.refusal == 0;
    ScopeExit ends([&] {
        if (counted) {
            m_carried.ReceiveEnds();
        }
    });
    std::uint8_t packet[kPacketSize] = {};
    std::uint16_t got = std::min(job.space, kLargestPiece);
    bool answered = false;
    int result = 0;
    if (job.refusal != 0) {
        got = std::clamp<std::uint16_t>(got, 2, 16);
        Put16(packet + kHeaderSize, static_cast<std::uint16_t>(job.refusal));
        answered = true;
    } else {
        result = m_handle.Rcvans().ReceiveAnswer(job.quorId, &got, packet + kHeaderSize,
                                                 &answered);
        if (counted && answered) {
            m_carried.Taken(Get16(packet + kHeaderSize));
        }
    }
    // The server stopped, or the client's transaction ended: nobody waits for the answer.
    if (Ending() || (job.carried && job.transaction != m_carried.Transaction())) {
        return;
    }
    const bool failed = !answered && result != kCancelled;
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
    WaitForClient(answerTaken, job);
    if (m_objects.IsUsable()) {
        answers.Unlock();
    }
}

// Waits while the client lives and its transaction goes on, and no longer than the default
// bound of a wait: a client that died never takes its answer, and one that is stopped holds
// the other clients no longer.
bool BridgeServer::WaitForClient(FutexEvent event, const Job& job) const
{
    const WaitBound bound = WaitBound::After(WaitBound::kDefault);
    while (!Ending() && !bound.Passed() && m_objects.IsUsable()) {
        const WaitResult result = BridgeObjects::WaitBriefly(event, kStep);
        if (result != WaitResult::kTimeout) {
            return result == WaitResult::kOk;
        }
        if ((job.client != 0 && !IsIdentityAlive(job.client)) ||
            (job.carried && job.transaction != m_carried.Transaction())) {
            return false;
        }
    }
    return false;
}

}  // namespace quordll
