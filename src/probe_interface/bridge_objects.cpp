/*
 * Lets two processes exchange requests through one mapped record, with the locks and events placed
 * behind it. Post is the client's path: it checks that a server runs, takes the request mutex,
 * fills the record, signals the server and waits for the acknowledgement. The waits go in steps of
 * 100 ms and probe the server-running mutex between them, which is how the end of a server is
 * noticed.
 */
#include "probe_interface/bridge_objects.h"

#include <cstring>
#include <string>
#include <thread>

#include "base/ipc/area_names.h"

namespace quordll {

// Lives in shared memory, so processes that map the same bridge must agree on the order and size
// of these members. The 100 events of each array match the indexes 0 to 99 that EventIndex yields.
struct BridgeObjects::Trailer {
    RobustMutexStorage bridgeMutex;         // "Quordll_Quorbrdg_Mutex_<name>"
    RobustMutexStorage serverRunningMutex;  // "Quordll_Quorbrdg_ServerRunningMutex_<name>"
    RobustMutexStorage requestMutex;        // "Quordll_Quorbrdg_CmdMutex_<name>"
    RobustMutexStorage answerMutex;         // "Quordll_Quorbrdg_AnsMutex_<name>"
    FutexEventStorage requestEvent;         // "Quordll_Quorbrdg_CmdReqEvent_<name>"
    FutexEventStorage ackEvent;             // "Quordll_Quorbrdg_CmdAckEvent_<name>"
    FutexEventStorage answerReady[100];     // "Quordll_Quorbrdg_AnsReqEvent_<d>_<name>"
    FutexEventStorage answerTaken[100];     // "Quordll_Quorbrdg_AnsAckEvent_<d>_<name>"
    ProcessIdentity requester;  // the process that wrote the request now in the record
};

namespace {

constexpr auto kStep = std::chrono::milliseconds(100);
constexpr auto kSpin = std::chrono::microseconds(5);

// An abandoned mutex, whose owner died, now belongs to the caller just like a normal lock and must
// be unlocked in the same way.
bool Held(WaitResult result)
{
    return result == WaitResult::kOk || result == WaitResult::kAbandoned;
}

}  // namespace

bool BridgeObjects::Open(const char* name)
{
    Close();
    if (name == nullptr) {
        return false;
    }
    // Longer names are cut, so two that agree in their first 255 characters open the same bridge.
    const std::string bridge(name, strnlen(name, 255));
    auto init = [](std::uint8_t* base) {
        auto* objects =
            reinterpret_cast<Trailer*>(base + SharedArea::TrailerOffset(kRecordSize));
        RobustMutex::Init(objects->bridgeMutex, true);
        RobustMutex::Init(objects->serverRunningMutex, true);
        RobustMutex::Init(objects->requestMutex, true);
        RobustMutex::Init(objects->answerMutex, true);
    };
    return m_area.Map(area_names::kBridgePrefix + bridge, kRecordSize, sizeof(Trailer),
                      init);
}

BridgeObjects::Trailer* BridgeObjects::Objects() const
{
    return m_area.Trailer<Trailer>();
}

AreaMutex BridgeObjects::BridgeMutex() const { return AreaMutex(m_area, &Objects()->bridgeMutex); }
AreaMutex BridgeObjects::ServerRunningMutex() const
{
    return AreaMutex(m_area, &Objects()->serverRunningMutex);
}
AreaMutex BridgeObjects::RequestMutex() const
{
    return AreaMutex(m_area, &Objects()->requestMutex);
}
AreaMutex BridgeObjects::AnswerMutex() const { return AreaMutex(m_area, &Objects()->answerMutex); }
FutexEvent BridgeObjects::RequestEvent() const { return FutexEvent(&Objects()->requestEvent); }
FutexEvent BridgeObjects::AckEvent() const { return FutexEvent(&Objects()->ackEvent); }
FutexEvent BridgeObjects::AnswerReadyEvent(std::uint16_t quorId) const
{
    return FutexEvent(&Objects()->answerReady[EventIndex(quorId)]);
}
FutexEvent BridgeObjects::AnswerTakenEvent(std::uint16_t quorId) const
{
    return FutexEvent(&Objects()->answerTaken[EventIndex(quorId)]);
}

ProcessIdentity BridgeObjects::Requester() const
{
    // Valid for the current request only, as the next Post overwrites it; a server that needs it
    // longer keeps a copy.
    return ::AtomicLoad(Objects()->requester);
}

bool BridgeObjects::ServerRuns() const
{
    if (!IsUsable()) {
        return false;
    }
    AreaMutex running = ServerRunningMutex();
    const WaitResult result = running.TryLock();
    // Getting the mutex proves that no server holds it. It is released at once, since keeping it
    // would make this process look like the server and keep a real one from starting.
    if (Held(result)) {
        running.Unlock();
        return false;
    }
    return result == WaitResult::kTimeout;
}

WaitResult BridgeObjects::WaitBriefly(FutexEvent event, std::chrono::milliseconds step)
{
    // Look a few microseconds before blocking: an answer already on its way is taken without
    // a wake-up, and a longer spin would take the processor the other end needs.
    const auto until = std::chrono::steady_clock::now() + kSpin;
    // Polls at least once, even if the spin time has already passed; a failure other than a
    // time-out shows in the final wait.
    do {
        if (event.Wait(std::chrono::milliseconds(0)) == WaitResult::kOk) {
            return WaitResult::kOk;
        }
        std::this_thread::yield();  // lets the other end run on a busy or single processor
    } while (std::chrono::steady_clock::now() < until);
    return event.Wait(step);
}

bool BridgeObjects::WaitServed(FutexEvent event, const GiveUp& giveUp) const
{
    for (;;) {
        const WaitResult result = WaitBriefly(event, kStep);
        if (result == WaitResult::kOk) {
            return true;
        }
        // If the server dies 250 ms into a wait, the steps at about 100 and 200 ms still find it
        // running and the one at about 300 ms ends the wait. Errors end it at once.
        if (result != WaitResult::kTimeout || !ServerRuns() || (giveUp && giveUp())) {
            return false;
        }
    }
}

bool BridgeObjects::LockServed(AreaMutex mutex, const GiveUp& giveUp) const
{
    for (;;) {
        const WaitResult result = mutex.Lock(kStep);
        // Counting an abandoned mutex as locked lets the next client go on after one died holding
        // it.
        if (Held(result)) {
            return true;
        }
        if (result != WaitResult::kTimeout || !ServerRuns() || (giveUp && giveUp())) {
            return false;
        }
    }
}

int BridgeObjects::Post(const std::function<void(std::uint8_t* record)>& fill,
                        const GiveUp& giveUp)
{
    if (!ServerRuns()) {
        return 0xFFFF;
    }
    AreaMutex request = RequestMutex();
    if (!LockServed(request, giveUp)) {
        return 0xFFFF;
    }
    // Only the holder of the request mutex waits for an acknowledgement: one still set
    // belongs to a request whose poster gave up.
    AckEvent().Reset();
    // Runs under the request mutex and before the event is set, so the server never wakes to a
    // half-written request. Fields that fill leaves out keep their earlier values.
    fill(Record());
    ::AtomicStore(Objects()->requester, SelfIdentity());
    RequestEvent().Set();
    // The request mutex stays held through this wait because the server reads the record until it
    // acknowledges. After giving up, 0xFFFF does not mean that nothing happened: the event is
    // already set and the server may still carry the request out.
    const bool acknowledged = WaitServed(AckEvent(), giveUp);
    request.Unlock();
    return acknowledged ? 0 : 0xFFFF;
}

}  // namespace quordll
