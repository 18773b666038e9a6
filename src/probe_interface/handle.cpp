#include "probe_interface/handle.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/ipc/area_names.h"
#include "base/ipc/process_liveness.h"
#include "base/ipc/step_point.h"

namespace quordll {

struct QuorHandle::ControlTrailer {
    RobustMutexStorage ctrlMutex;  // "Quordll_Quor_QuorCtrlMutex"
    // The process holding slot i, so that slots of ended owners are found. The claim of a
    // slot is this word, set from 0 in one step before the slot word is; the slot word is
    // cleared before it: a slot word that is set always has its owner here.
    ProcessIdentity slotOwner[kMaxInstances + 1];
};

QuorHandle::QuorHandle()
    : m_rcvans(std::make_unique<QuorRcvans>(*this)),
      m_sender(std::make_unique<QuorCmdSender>(*this)),
      m_gate(std::make_unique<QuorIdGate>(*this)),
      m_brdg(std::make_unique<QuorBrdg>(*this, *m_gate)),
      m_handshk(std::make_unique<QuorHandshk>(m_peep, *m_brdg))
{
    m_handshk->SetWaitTick([this](TickSchedule& ticks) { m_rcvans->TickWhileWaiting(ticks); });
}

QuorHandle::~QuorHandle()
{
    Release();
}

int QuorHandle::Init(bool isDefault)
{
    m_isDefault = isDefault;
    auto init = [](std::uint8_t* base) {
        auto* trailer =
            reinterpret_cast<ControlTrailer*>(base + SharedArea::TrailerOffset(kControlAreaSize));
        RobustMutex::Init(trailer->ctrlMutex, true);
    };
    if (!m_control.Map(area_names::kControl, kControlAreaSize, sizeof(ControlTrailer),
                       init)) {
        return kFailure;
    }
    m_owners.Attach();  // before the slot: it knows the instance ids that must wait
    if (const int taken = TakeSlot(); taken != 0) {
        m_owners.Detach();
        m_control.Unmap();
        return taken;
    }
    if (m_rcvans->Attach() != 0) {
        FreeSlot();
        m_owners.Detach();
        m_control.Unmap();
        return kFailure;
    }
    return 0;
}

int QuorHandle::TakeSlot()
{
    // An instance id an ended owner may still be sent an answer under is taken by nobody;
    // when the table that tells them cannot be read, none is.
    std::vector<int> heldBack;
    if (!m_owners.HeldBack(&heldBack)) {
        return kHeld;
    }
    if (!m_control.IsWhole()) {
        return kFailure;
    }
    auto isHeldBack = [&](int i) {
        return std::find(heldBack.begin(), heldBack.end(), i) != heldBack.end();
    };
    ProcessIdentity* owners = m_control.Trailer<ControlTrailer>()->slotOwner;
    const ProcessIdentity self = SelfIdentity();
    auto take = [&](int i) {
        KELMORA_STEP("slot.owner-set");
        AtomicStore(m_control.Base() + 4 * i, 1);
        m_instanceId = i;
        m_slot = i;
        return 0;
    };
    for (int i = 1; i <= kMaxInstances; ++i) {
        ProcessIdentity none = 0;
        if (AtomicLoad(m_control.Base() + 4 * i) == 0 && ::AtomicLoad(owners[i]) == 0 &&
            !isHeldBack(i) && ::AtomicCompareExchange(owners[i], none, self)) {
            return take(i);
        }
    }
    // No slot free: take over one whose owner ended without giving it back, in the same one
    // step, so that two takers never get the same slot.
    for (int i = 1; i <= kMaxInstances; ++i) {
        ProcessIdentity owner = ::AtomicLoad(owners[i]);
        if (owner != 0 && !isHeldBack(i) && !IsIdentityAlive(owner) &&
            ::AtomicCompareExchange(owners[i], owner, self)) {
            return take(i);
        }
    }
    return kFailure;
}

void QuorHandle::FreeSlot()
{
    if (m_slot == 0 || !m_control.IsWhole()) {
        m_slot = 0;  // a cut area holds no slot any more
        m_instanceId = 0;
        return;
    }
    AtomicStore(m_control.Base() + 4 * m_slot, 0);
    KELMORA_STEP("slot.word-cleared");
    ::AtomicStore(m_control.Trailer<ControlTrailer>()->slotOwner[m_slot], ProcessIdentity{0});
    m_slot = 0;
    m_instanceId = 0;
}

bool QuorHandle::IsSlotTaken(int i) const
{
    if (i < 1 || i > kMaxInstances || !m_control.IsWhole()) {
        return false;
    }
    if (AtomicLoad(m_control.Base() + 4 * i) == 0) {
        return false;
    }
    // One whose owner ended stays marked until somebody needs the slot, but nothing of its
    // owner's is left to receive.
    return IsSlotOwnerAlive(i);
}

bool QuorHandle::IsSlotOwnerAlive(int i) const {
    return IsIdentityAlive(::AtomicLoad(m_control.Trailer<ControlTrailer>()->slotOwner[i]));
}

void QuorHandle::Release()
{
    m_rcvans->Stop();
    if (m_openKind != -1 || m_handshk->GetKind() != -1) {
        CloseTransport();
    }
    m_brdg->StopServers();  // their receives end with the transport
    m_rcvans->Detach();
    KELMORA_STEP("release.transport-closed");
    FreeSlot();
    m_owners.Detach();
    m_control.Unmap();
}

bool QuorHandle::AnyAreaCut() const
{
    return m_control.IsCut() || m_tamrik.IsCut() || m_peep.IsCut() || m_handshk->IsCut() ||
           m_rcvans->IsCut();
}

int QuorHandle::IsSelfReady() const
{
    if (m_instanceId < 1 || m_instanceId > kMaxInstances || m_openKind == -1) {
        return 0;
    }
    return (!m_framed || m_quorId != kNoQuorId || m_openKind == kKindBridge) ? 1 : 0;
}

int QuorHandle::GetQuorCtrlMutex()
{
    if (!m_control.IsWhole()) {
        return kFailure;
    }
    AreaMutex mutex(m_control, &m_control.Trailer<ControlTrailer>()->ctrlMutex);
    const WaitBound bound = WaitBound::Current();
    // One abandoned by a process that ended holding it is given up and waited for again, ten
    // times at most.
    for (int abandoned = 0; abandoned < 10; ++abandoned) {
        switch (LockWithin(mutex, bound)) {
        case LockOutcome::kOk:
            return 0;
        case LockOutcome::kAbandoned:
            mutex.Unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            break;
        case LockOutcome::kHeld:
            return kHeld;
        case LockOutcome::kCancelled:
        case LockOutcome::kError:
            return kFailure;
        }
    }
    return kFailure;
}

int QuorHandle::ReleaseQuorCtrlMutex()
{
    if (!m_control.IsMapped()) {
        return kFailure;
    }
    return AreaMutex(m_control, &m_control.Trailer<ControlTrailer>()->ctrlMutex).Unlock()
               ? 0
               : kFailure;
}

bool QuorHandle::PostedRequest(int requestOffset, char* name) const
{
    if (!m_control.IsWhole() || AtomicLoad(m_control.Base() + requestOffset) != 1) {
        return false;
    }
    std::memcpy(name, m_control.Base() + requestOffset + 4, 255);
    name[255] = '\0';
    return true;
}

int QuorHandle::Open(int kind)
{
    // A connect (this open and the select that follows) waits within one bound: the select
    // keeps what is left of the open's, or gives up at once behind a holder the open gave
    // up on.
    const WaitBound bound = WaitBound::Current();
    const int result = OpenWithin(bound, kind);
    m_connect = Connect {bound.Deadline(), result == kHeld};
    return result;
}

int QuorHandle::OpenWithin(const WaitBound& within, int kind)
{
    // Behind another process's locks the caller's callbacks run, as in a command's waits.
    const WaitBound::Scope bound(within.Ticking(m_rcvans.get()));
    if (const int taken = GetQuorCtrlMutex(); taken != 0) {
        return taken;
    }
    char name[256];
    if (PostedRequest(kClientRequest, name)) {
        kind = kKindBridge;
    }
    const int result = OpenTransport(kind);
    if (m_peep.IsActive()) {
        m_peep.PostText("QUOR_Open(0x%x)\n", kind);
    }
    if (result == 0) {
        if (PostedRequest(kServerRequest, name)) {
            m_brdg->OpenServer(name);
        }
        m_openKind = kind;
    }
    ReleaseQuorCtrlMutex();
    return result;
}

int QuorHandle::OpenTransport(int kind)
{
    if (m_instanceId < 1 || m_instanceId > kMaxInstances) {
        return kFailure;
    }
    const int peep = m_peep.Attach();
    if (peep != 0) {
        return peep;
    }
    m_quorId = kNoQuorId;
    m_lent = 0;
    if (m_tamrik.Attach() != 0) {
        return kFailure;  // every framed receive needs the pool
    }
    // Blocks left in this instance's mailbox by an earlier owner of the id are stale: their
    // answers must never be taken for this handle's.
    if (const int drained = m_tamrik.DrainMailbox(m_instanceId); drained != 0) {
        return drained;
    }
    KELMORA_STEP("connect.drained");
    const int result = m_handshk->Open(kind, m_instanceId);
    if (result != 0) {
        return result;
    }
    KELMORA_STEP("connect.opened");
    m_rcvans->Start(kind);
    m_framed = IsFramedKind(kind);
    m_flowWindow = kind == kKindNetwork ? 1 : 64;
    char name[256];
    if (PostedRequest(kClientRequest, name)) {
        const int client = m_brdg->SetNameForClient(name);
        if (client != 0) {
            return client;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_callbackMutex);
        m_cmdEnterFn = nullptr;
        m_cmdEnterCode = 0;
    }
    m_idList.Clear();
    return 0;
}

void QuorHandle::CloseTransport()
{
    m_handshk->Close();
    m_tamrik.Detach();
    m_openKind = -1;
    m_framed = false;
    m_peep.Detach();
    m_idList.Clear();
}

int QuorHandle::Close()
{
    if (const int taken = GetQuorCtrlMutex(); taken != 0) {
        return taken;
    }
    if (m_peep.IsActive()) {
        m_peep.PostText("QUOR_Close(0x%x)\n", m_openKind.load());
    }
    CloseTransport();
    ReleaseQuorCtrlMutex();
    return 0;
}

WaitBound QuorHandle::ConnectBound() const
{
    if (m_connect && (m_connect->held || m_connect->end > WaitBound::Clock::now())) {
        return WaitBound(m_connect->end);
    }
    return WaitBound::Current();
}

int QuorHandle::Sel(int kind)
{
    const WaitBound within = ConnectBound();
    // Behind another process's locks the caller's callbacks run, as in a command's waits.
    const WaitBound::Scope bound(within.Ticking(m_rcvans.get()));
    const int result = SelWithin(kind);
    m_connect = Connect {within.Deadline(), result == kHeld};
    return result;
}

int QuorHandle::SelWithin(int kind)
{
    if (const int taken = GetQuorCtrlMutex(); taken != 0) {
        return taken;
    }
    char name[256];
    if (PostedRequest(kClientRequest, name)) {
        kind = kKindBridge;
    }
    if (m_peep.IsActive()) {
        m_peep.PostText("QUOR_Sel(0x%x)\n", kind);
    }
    CloseTransport();
    const int result = OpenTransport(kind);
    if (result == 0) {
        if (kind != -1) {
            ResetCredit();
        }
        m_openKind = kind;
    }
    ReleaseQuorCtrlMutex();
    return result;
}

int QuorHandle::GetBlf(std::uint8_t** out)
{
    if (m_peep.IsActive()) {
        m_peep.PostText("QUOR_Blf()\n");
    }
    std::uint32_t expected = 0;
    if (m_lent.compare_exchange_strong(expected, 1)) {
        if (out != nullptr) {
            *out = CommandBuffer();
        }
        return 0;
    }
    if (m_peep.IsActive()) {
        m_peep.PostText("NG\n");
    }
    return kFailure;
}

int QuorHandle::RelBlf()
{
    if (m_peep.IsActive()) {
        m_peep.PostText("QUOR_RelBlf()\n");
    }
    m_lent = 0;
    return 0;
}

int QuorHandle::ReqBrdg(int requestOffset, int nameOffset, const char* name)
{
    if (GetQuorCtrlMutex() != 0) {
        return kFailure;
    }
    int result = kFailure;
    if (AtomicLoad(m_control.Base() + requestOffset) != 1) {
        char* dst = reinterpret_cast<char*>(m_control.Base() + nameOffset);
        std::memset(dst, 0, 256);
        if (name != nullptr) {
            std::strncpy(dst, name, 255);
        }
        AtomicStore(m_control.Base() + requestOffset, 1);
        result = 0;
    }
    ReleaseQuorCtrlMutex();
    return result;
}

int QuorHandle::GetReqBrdgName(int requestOffset, int nameOffset, char* out)
{
    if (out != nullptr) {
        out[0] = '\0';
    }
    if (GetQuorCtrlMutex() != 0) {
        return kFailure;
    }
    int result = kFailure;
    if (AtomicLoad(m_control.Base() + requestOffset) == 1) {
        if (out != nullptr) {
            std::memcpy(out, m_control.Base() + nameOffset, 255);
            out[255] = '\0';
        }
        result = 0;
    }
    ReleaseQuorCtrlMutex();
    return result;
}

int QuorHandle::ClrReqBrdg(int requestOffset, int nameOffset, const char* name)
{
    if (GetQuorCtrlMutex() != 0) {
        return kFailure;
    }
    int result = kFailure;
    const char* posted = reinterpret_cast<const char*>(m_control.Base() + nameOffset);
    if (name != nullptr && AtomicLoad(m_control.Base() + requestOffset) == 1 &&
        strncmp(posted, name, 255) == 0 && std::strlen(name) <= 255) {
        AtomicStore(m_control.Base() + requestOffset, 0);
        std::memset(m_control.Base() + nameOffset, 0, 256);
        result = 0;
    }
    ReleaseQuorCtrlMutex();
    return result;
}

}  // namespace quordll
