// The exported C interface: each export acts on the current handle.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include <pthread.h>

#include "probe_interface/handle.h"
#include "probe_interface/quordll.h"
#include "probe_interface/wait_bound.h"

using quordll::QuorHandle;
using quordll::kFailure;

namespace {

// The handles of this process. A child forked without exec inherits the parent's handles,
// whose threads, locks and transport connections are the parent's: it starts from closed,
// with handles of its own made on first use, and the inherited ones are left untouched
// (never used, never destroyed).
std::mutex g_loadLock;
// Set once a load is settled, also by one that failed for good: g_loaded true with a null
// g_currentHandle means that the exports fail without trying again. Changed under g_loadLock,
// except in ForkedChild, where the child still has a single thread.
bool g_loaded = false;
// Owned here and deleted in Unload. Null until a load succeeds, and the handle that is selected
// again when the current one is closed.
QuorHandle* g_defaultHandle = nullptr;
// Atomic because Current() reads it without g_loadLock. The selection holds for the whole process,
// not for a thread.
std::atomic<QuorHandle*> g_currentHandle {nullptr};
std::atomic<unsigned> g_generation {0};  // counts the forks this process came from

// Runs in the child right after a fork. Clearing g_loaded and g_currentHandle makes the child's
// next export load a handle of its own. The old pointers are dropped without delete, since a
// destructor would deal with threads that do not exist in the child.
void ForkedChild()
{
    new (&g_loadLock) std::mutex;  // a parent thread may have held it
    g_loaded = false;
    g_defaultHandle = nullptr;
    g_currentHandle = nullptr;
    // Makes Own() turn down handles from before the fork. A handle stamped 0 in the parent meets
    // generation 1 in the child and counts as foreign there, while the parent, still at 0, goes on
    // using it.
    ++g_generation;
    // Puts the kind back to 0xFFFF, so that the child's first framed packet sets the pipe mode
    // again instead of relying on what the parent's connection was told.
    quordll::QuorCmdSender::ForgetLastPacketKind();
}

// A result that says another process held the probe past the wait's bound names the holder
// in the handle's last error answer (RCVANS_GetLastErrorAns).
int Told(QuorHandle* h, int result)
{
    // The status itself passes through unchanged. With any other result the handle's last error
    // answer stays as it was.
    if (result == quordll::kHeld) {
        h->Rcvans().NoteHeld(quordll::LastHolder());
    }
    return result;
}

// The holder that kept the last load from making the default handle (0: none): until a load
// succeeds, the exports tell it as a held command would.
std::atomic<pid_t> g_loadHolder {0};

// The library's load: the default handle with its instance slot. When no slot can be taken
// the library stays without a handle and every export fails; when the owners' table was held
// by another process, so that no slot could be judged free, the next export tries again.
// False for that.
bool Load()
{
    // Kept in a local until Init succeeds, so no other thread can pick up a half-made handle
    // through g_currentHandle.
    auto* handle = new QuorHandle;
    handle->SetGeneration(g_generation);
    if (const int made = handle->Init(true); made != 0) {
        delete handle;
        g_loadHolder = made == quordll::kHeld ? quordll::LastHolder() : 0;
        // The return value becomes g_loaded. Held gives false, and the next export loads again;
        // any other failure gives true, and this process makes no further attempt.
        return made != quordll::kHeld;
    }
    g_loadHolder = 0;
    g_defaultHandle = handle;
    // Stored last: a thread that finds this pointer without taking the lock must also find
    // g_defaultHandle set, as closing and selecting compare with it or fall back on it.
    g_currentHandle = handle;
    return true;
}

// Gives the current handle, loading the library on first use. The usual path is one atomic read;
// g_loadLock is taken just while there is no handle. Null when the load failed, so callers must
// check.
QuorHandle* Current()
{
    QuorHandle* h = g_currentHandle.load();
    if (h == nullptr) {
        std::lock_guard<std::mutex> lock(g_loadLock);
        // Tested again under the lock, because another thread may have finished the load while
        // this one waited.
        if (!g_loaded) {
            // A static local, so the handler is registered once, before the first handle exists. A
            // forked child inherits both the registration and the initialized static, and does not
            // register a second time.
            static const bool forkHandler =
                pthread_atfork(nullptr, nullptr, ForkedChild) == 0;
            (void)forkHandler;
            g_loaded = Load();
        }
        // Read again in each case: the handle may come from this load or from another thread's,
        // and stays null after a failed one.
        h = g_currentHandle.load();
    }
    return h;
}

// A handle the caller passes in, when it belongs to this process.
QuorHandle* Own(QuorHandleRef ref)
{
    // The generation is read through the pointer, so null is tested first and the caller must pass
    // a handle that has not been closed.
    auto* handle = static_cast<QuorHandle*>(ref);
    return handle != nullptr && handle->Generation() == g_generation ? handle : nullptr;
}

// Runs when the library is unloaded or the process exits. The current handle is cleared before the
// default one is destroyed. After a settled load g_loaded stays true, so a later export fails
// instead of making a new handle. Handles from QUOR_CreateHandle are not deleted here; they belong
// to their callers.
__attribute__((destructor)) void Unload()
{
    g_currentHandle = nullptr;
    delete g_defaultHandle;
    g_defaultHandle = nullptr;
}

}  // namespace

// What an export gives without a handle: its failure, or, for a status, 0x8C03 when another
// process kept the handle from being made.
template <class T> T Refused(T failure)
{
    // T comes from the argument, not from the export's return type. For nullptr the branch is not
    // compiled, as a status could not be returned in its place.
    if constexpr (std::is_same_v<T, int>) {
        // A failure value other than kFailure goes back as it is, since 0x8C03 would read as a
        // real answer there. With g_loadHolder at 4321, QUOR_Reset gives 0x8C03; with 0 it gives
        // kFailure.
        if (failure == kFailure && g_loadHolder.load() != 0) {
            return quordll::kHeld;
        }
    }
    return failure;
}

// Declares h in the export's own scope and may return from the export, so it stands as the first
// statement and cannot be wrapped in a block of its own.
#define QUOR_HANDLE_OR(failure) \
    QuorHandle* h = Current();  \
    if (h == nullptr) {         \
        return Refused(failure); \
    }

// --- library and handles -------------------------------------------------------------------

KELMORA_API QuorHandleRef QUOR_CreateHandle(void)
{
    // Makes sure the default handle exists first; h serves below as the source of the cancel
    // count.
    QUOR_HANDLE_OR(nullptr);
    auto* handle = new QuorHandle;
    handle->SetGeneration(g_generation);
    // Null for any failure of Init, held or not; the reason is not kept. A handle that succeeds is
    // not selected: the caller does that with QUOR_SelectHandle and later closes it.
    if (handle->Init(false) != 0) {
        delete handle;
        return nullptr;
    }
    // The new handle goes on from the current handle's cancel count, so a caller that compares
    // counts sees no jump back when it switches to the new handle.
    handle->SetCancelCount(h->GetCancelCount());
    return handle;
}

KELMORA_API int QUOR_CloseHandle(QuorHandleRef handle)
{
    // Called for its effect: it runs the first load, so that g_defaultHandle is set before the
    // comparison below.
    Current();
    QuorHandle* closing = Own(handle);
    // The default handle lives until the library is unloaded: the exports need one.
    if (closing == nullptr || closing == g_defaultHandle) {
        // Null, a handle from before a fork and the default handle all report success, with
        // nothing closed.
        return 0;
    }
    // The selection moves to the default handle before the delete, so that later exports do not
    // reach the destroyed one. No export may still be running on the closing handle in another
    // thread.
    if (g_currentHandle.load() == closing) {
        g_currentHandle = g_defaultHandle;
    }
    delete closing;
    return 0;
}

KELMORA_API QuorHandleRef QUOR_SelectHandle(QuorHandleRef handle)
{
    Current();
    // Null or a foreign handle leaves the selection alone, so QUOR_SelectHandle(nullptr) simply
    // asks for the current handle.
    if (Own(handle) != nullptr) {
        g_currentHandle = Own(handle);
    }
    // The handle selected after the call, not the one before it. A caller that wants to switch
    // back must ask for the old one first.
    return g_currentHandle.load();
}

KELMORA_API QuorHandleRef QUOR_SelectDefaultHandle(void)
{
    // Loads if needed. After a failed load both pointers are null, and null is returned.
    Current();
    g_currentHandle = g_defaultHandle;
    return g_defaultHandle;
}

KELMORA_API int QUOR_GetQuordllId(int* id)
{
    QUOR_HANDLE_OR(kFailure);
    if (id != nullptr) {
        *id = h->InstanceId();
    }
    return 0;
}

KELMORA_API int QUOR_SelQuordllId(int id)
{
    QUOR_HANDLE_OR(kFailure);
    h->SetInstanceId(id);
    return 0;
}

KELMORA_API int QUOR_IsSelfReady(void)
{
    QUOR_HANDLE_OR(0);
    return h->IsSelfReady();
}

KELMORA_API int QUOR_GetKvdlType(void)
{
    QUOR_HANDLE_OR(-1);
    return h->GetOpenKind();
}

KELMORA_API int QUOR_GetQuorCtrlMutex(void)
{
    QUOR_HANDLE_OR(kFailure);
    return h->GetQuorCtrlMutex();
}

KELMORA_API int QUOR_ReleaseQuorCtrlMutex(void)
{
    QUOR_HANDLE_OR(kFailure);
    return h->ReleaseQuorCtrlMutex();
}

// --- transport -----------------------------------------------------------------------------

KELMORA_API int QUOR_Open(int kind)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Open(kind));
}

KELMORA_API int QUOR_Close(void)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Close());
}

KELMORA_API int QUOR_Sel(int kind)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Sel(kind));
}

KELMORA_API int QUOR_RelDeviceDriver(void)
{
    // The release reports no status, so 0 means just that there was a handle to act on.
    QUOR_HANDLE_OR(kFailure);
    h->Handshk().RelAccessPrivilege();
    return 0;
}

KELMORA_API int HANDSHK_SetTimeOutMs(int ms)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Handshk().SetTimeOutMs(ms);
}

KELMORA_API int HANDSHK_SetMutexUse(int use)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Handshk().SetMutexUse(use);
}

KELMORA_API int SOCK_SetIpAddress(int address)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Handshk().SetIpAddress(address);
}

KELMORA_API int QUORUSB_GetProductId(int n)
{
    QUOR_HANDLE_OR(0);
    return static_cast<int>(h->Handshk().GetProductId(n));
}

KELMORA_API uint8_t QUORUSB_SelConnectNo(int n)
{
    QUOR_HANDLE_OR(0);
    // The bound lasts until the export returns and so covers the selection below. It needs a name:
    // an unnamed Scope would end at this semicolon.
    const quordll::WaitBound::Scope bound(h->ConnectBound());
    return h->Handshk().SelConnectNo(n, h->InstanceId()) ? 1 : 0;
}

KELMORA_API int QUORUSB_GetConnectNo(void)
{
    QUOR_HANDLE_OR(0xFFFF);
    return h->Handshk().GetConnectNo();
}

// These four fail without asking for a handle, so calling one first does not start the load.
KELMORA_API int SCSI_Inquiry(void) { return kFailure; }
KELMORA_API int SCSI_RefControlCount(void) { return kFailure; }
KELMORA_API int SCSI_SearchId(void) { return kFailure; }
KELMORA_API int SCSI_SelId(void) { return kFailure; }

// --- command buffer and QuorIds ------------------------------------------------------------

KELMORA_API int QUOR_GetBlf(uint8_t** out)
{
    QUOR_HANDLE_OR(kFailure);
    return h->GetBlf(out);
}

// The argument is ignored; the buffer released is that of the current handle.
KELMORA_API int QUOR_RelBlf(int)
{
    QUOR_HANDLE_OR(kFailure);
    return h->RelBlf();
}

KELMORA_API int QUOR_AcreQuorId(int* id)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->AcreQuorId(id));
}

KELMORA_API int QUOR_AcreSystemQuorId(int* id)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->AcreSystemQuorId(id));
}

KELMORA_API int QUOR_DelQuorId(void)
{
    QUOR_HANDLE_OR(kFailure);
    return h->DelQuorId();
}

KELMORA_API int QUOR_SelQuorId(int id)
{
    QUOR_HANDLE_OR(kFailure);
    return h->SelQuorId(id);
}

KELMORA_API int QUOR_GetCurrentQuorId(void)
{
    QUOR_HANDLE_OR(0xFFFF);
    return h->GetCurrentQuorId();
}

KELMORA_API int QUOR_CreQuorId(int) { return kFailure; }

// --- transactions --------------------------------------------------------------------------

KELMORA_API int QUOR_Type1(uint16_t* buf, int sndLen, int rcvLen)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type1(buf, sndLen, rcvLen));
}

KELMORA_API int QUOR_Type1WithCallback(uint16_t* buf, int sndLen, int rcvLen, QuorTickCallback fn)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type1WithCallback(buf, sndLen, rcvLen, fn));
}

KELMORA_API int QUOR_Type1MultiQuorIdWithCallback(uint16_t* buf, int sndLen, int rcvLen,
                                                  QuorTickCallback fn)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type1ForAllIds(buf, sndLen, rcvLen, fn));
}

KELMORA_API int QUOR_Type1or3(uint16_t* buf, int sndLen, int rcvLen)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type1or3(buf, sndLen, rcvLen));
}

// Each step of a transaction looks up the current handle anew. The selection must therefore stay
// the same from QUOR_Type2_1 to QUOR_Type2_2, and likewise through the three type 3 steps, or a
// later step goes to another handle.
KELMORA_API int QUOR_Type2_1(uint16_t* buf, int sndLen)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type2_1(buf, sndLen));
}

KELMORA_API int QUOR_Type2_2(uint16_t* buf, int len)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type2_2(buf, len));
}

KELMORA_API int QUOR_Type3_1(uint16_t* buf, int sndLen)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type3_1(buf, sndLen));
}

KELMORA_API int QUOR_Type3_2(uint16_t* buf, int sndLen)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type3_2(buf, sndLen));
}

KELMORA_API int QUOR_Type3_3(uint16_t* buf, int sndLen)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type3_3(buf, sndLen));
}

KELMORA_API int QUOR_Type1To3Enter(int cmdNo)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type1To3Enter(cmdNo));
}

KELMORA_API int QUOR_Type1To3Exit(uint8_t* out16)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->Type1To3Exit(out16));
}

KELMORA_API int QUOR_IsType1To3(void)
{
    QUOR_HANDLE_OR(0);
    return h->IsType1To3();
}

KELMORA_API int QUOR_SetType3OpeCmdPktAlloc(int n)
{
    QUOR_HANDLE_OR(kFailure);
    return h->SetType3OpeCmdPktAlloc(n);
}

KELMORA_API int QUOR_SndToEcp(int packetKind, int quorId, int len, uint8_t* data)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->SndToEcp(packetKind, quorId, len, data));
}

KELMORA_API int QUOR_RcvFromEcp(int quorId, int maxLen, uint8_t* buf)
{
    QUOR_HANDLE_OR(kFailure);
    return Told(h, h->RcvFromEcp(quorId, maxLen, buf));
}

KELMORA_API int QUOR_Reset(void)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Reset();
}

KELMORA_API int QUOR_Cancel(void)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Cancel();
}

KELMORA_API int QUOR_GetCancelCount(void)
{
    QUOR_HANDLE_OR(0);
    return h->GetCancelCount();
}

KELMORA_API int QUOR_WaitCmdMutex(int ms)
{
    QUOR_HANDLE_OR(kFailure);
    return h->WaitCmdMutex(ms);
}

// Without a handle this gives 0, while QUOR_WaitCmdMutex gives a failure status, so the two
// results cannot be tested alike.
KELMORA_API int QUOR_ReleaseCmdMutex(void)
{
    QUOR_HANDLE_OR(0);
    return h->ReleaseCmdMutex();
}

KELMORA_API int QUOR_EntryCallBackAtCmdEnter(QuorVoidCallback fn, int cmdCode)
{
    QUOR_HANDLE_OR(0);
    return h->EntryCallBackAtCmdEnter(fn, cmdCode);
}

KELMORA_API int QUOR_LeaveCallBackAtCmdEnter(QuorVoidCallback fn)
{
    QUOR_HANDLE_OR(0);
    return h->LeaveCallBackAtCmdEnter(fn);
}

// --- receiving -----------------------------------------------------------------------------

KELMORA_API int QUOR_RefStat(int* state, int* sent, int* received)
{
    // Each pointer may be null when that value is not wanted. The values are read one after
    // another, so with a command running in another thread they need not belong to the same
    // moment.
    QUOR_HANDLE_OR(kFailure);
    if (state != nullptr) {
        *state = h->Rcvans().GetState();
    }
    // Counts packets the transport accepted: of five sends with one refused, four are counted.
    if (sent != nullptr) {
        *sent = h->Sender().GetSendCount();
    }
    if (received != nullptr) {
        *received = h->Rcvans().GetReceiveCount();
    }
    return 0;
}

KELMORA_API int QUOR_SetAnsTimeOutMs(int ms)
{
    QUOR_HANDLE_OR(kFailure);
    h->Rcvans().SetAnsTimeOutMs(ms);
    return 0;
}

KELMORA_API int QUOR_GetAnsTimeOutMs(void)
{
    QUOR_HANDLE_OR(0);
    return h->Rcvans().GetAnsTimeOutMs();
}

KELMORA_API int QUOR_SetSleepMsMax(int ms)
{
    QUOR_HANDLE_OR(kFailure);
    h->Rcvans().SetSleepMsMax(ms);
    return 0;
}

KELMORA_API int QUOR_SetSleepMsMin(int ms)
{
    QUOR_HANDLE_OR(kFailure);
    h->Rcvans().SetSleepMsMin(ms);
    return 0;
}

KELMORA_API int QUOR_EntryCallBackEmptyAns(QuorVoidCallback fn)
{
    QUOR_HANDLE_OR(kFailure);
    h->Rcvans().SetEmptyAnsCallback(fn);
    return 0;
}

KELMORA_API int RCVANS_GetLastErrorAns(int len, uint8_t* buf)
{
    // Does without QUOR_HANDLE_OR, because a missing handle still has something to tell here: who
    // kept it from being made.
    QuorHandle* h = Current();
    if (h != nullptr) {
        return h->Rcvans().GetLastErrorAns(len, buf);
    }
    const pid_t holder = g_loadHolder.load();
    if (holder == 0) {
        return 0;
    }
    // As QuorRcvans::NoteHeld keeps it: the status, then the holder's pid.
    std::uint8_t refusal[16] = {};
    // The status takes bytes 0 and 1, the pid bytes 2 to 5, and the other ten stay zero.
    quordll::Put16(refusal, static_cast<std::uint16_t>(quordll::kHeld));
    quordll::Put32(refusal + 2, static_cast<std::uint32_t>(holder));
    // The length is tested before the casts, as a negative one would become a huge size. A length
    // of 20 clears 20 bytes and copies 16; a length of 4 gets the status and two bytes of the pid.
    if (buf != nullptr && len > 0) {
        std::memset(buf, 0, static_cast<std::size_t>(len));
        std::memcpy(buf, refusal, std::min<std::size_t>(static_cast<std::size_t>(len), 16));
    }
    // Says that there is an error answer, even when no buffer was given to receive it.
    return 1;
}

// --- bridge requests -----------------------------------------------------------------------

KELMORA_API int QUOR_ReqBrdgServer(const char* name)
{
    QUOR_HANDLE_OR(kFailure);
    // The request word and the name must be of the same side. ControlLayout has one of each for
    // servers and one of each for clients, so the two kinds of request do not overwrite each
    // other.
    return h->ReqBrdg(QuorHandle::kServerRequest, QuorHandle::kServerName, name);
}

KELMORA_API int QUOR_GetReqBrdgServerName(char* out256)
{
    QUOR_HANDLE_OR(kFailure);
    return h->GetReqBrdgName(QuorHandle::kServerRequest, QuorHandle::kServerName, out256);
}

KELMORA_API int QUOR_ClrReqBrdgServer(const char* name)
{
    QUOR_HANDLE_OR(kFailure);
    return h->ClrReqBrdg(QuorHandle::kServerRequest, QuorHandle::kServerName, name);
}

KELMORA_API int QUOR_ReqBrdgClient(const char* name)
{
    QUOR_HANDLE_OR(kFailure);
    return h->ReqBrdg(QuorHandle::kClientRequest, QuorHandle::kClientName, name);
}

KELMORA_API int QUOR_GetReqBrdgClientName(char* out256)
{
    QUOR_HANDLE_OR(kFailure);
    return h->GetReqBrdgName(QuorHandle::kClientRequest, QuorHandle::kClientName, out256);
}

KELMORA_API int QUOR_ClrReqBrdgClient(const char* name)
{
    QUOR_HANDLE_OR(kFailure);
    return h->ClrReqBrdg(QuorHandle::kClientRequest, QuorHandle::kClientName, name);
}

// --- bridges and the traffic monitor -------------------------------------------------------

KELMORA_API int QUORBRDG_OpenServer(const char* name)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Brdg().OpenServer(name);
}

KELMORA_API int QUORBRDG_CloseServer(const char* name)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Brdg().CloseServer(name);
}

KELMORA_API int QUORBRDG_SetBrdgNameForClient(const char* name)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Brdg().SetNameForClient(name);
}

KELMORA_API int QUORBRDG_ChkAliveForClient(void)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Brdg().ChkAliveForClient();
}

KELMORA_API int QUOR_SetPeepMode(int mode)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Peep().SetMode(mode);
}

KELMORA_API int QUOR_GetPeepMode(void)
{
    QUOR_HANDLE_OR(0);
    return h->Peep().GetMode();
}

KELMORA_API int QUOR_SetPeepEnable(int enable)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Peep().SetEnable(enable);
}

KELMORA_API int QUOR_TGetPeepData(int* openKind, int* recordKind, uint16_t* packetKind,
                                  uint16_t* quorId, uint16_t* len, uint8_t* dst, int ms)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Peep().TakeRecordCopy(openKind, recordKind, packetKind, quorId, len, dst, ms);
}

// Gives the address of the record's data through data, where QUOR_TGetPeepData fills the caller's
// own dst.
KELMORA_API int QUOR_TGetPeepDataP(int* openKind, int* recordKind, uint16_t* packetKind,
                                   uint16_t* quorId, uint16_t* len, uint8_t** data, int ms)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Peep().TakeRecord(openKind, recordKind, packetKind, quorId, len, data, ms);
}

KELMORA_API int QUOR_CompleteGetPeepData(void)
{
    QUOR_HANDLE_OR(kFailure);
    return h->Peep().CompleteRecord();
}

// Posted whatever the mode; nonzero.
KELMORA_API int PEEP_Printf(const char* text)
{
    QUOR_HANDLE_OR(kFailure);
    if (text != nullptr) {
        // The text is passed as an argument, not as the format, so a percent sign in it is posted
        // as it stands. Of a text of 300 characters the first 255 are posted.
        h->Peep().PostText("%.255s", text);
    }
    return 1;
}

// --- word commands -------------------------------------------------------------------------

KELMORA_API int Command(const char* word)
{
    // A missing handle, a null word and an unknown word all give 0. Words must match whole and in
    // case; a known one returns the transport's own result.
    QUOR_HANDLE_OR(0);
    if (word == nullptr) {
        return 0;
    }
    quordll::QuorHandshk& transport = h->Handshk();
    if (std::strcmp(word, "WaitHandshkMutex") == 0) {
        return transport.WaitMutex();
    }
    if (std::strcmp(word, "ReleaseHandshkMutex") == 0) {
        return transport.ReleaseMutex();
    }
    if (std::strcmp(word, "DisableQuorusbdll") == 0) {
        return transport.DisableUsb();
    }
    if (std::strcmp(word, "EnableQuorusbdll") == 0) {
        return transport.EnableUsb();
    }
    return 0;
}

// The return value tells whether the word was known, and the value goes to out. On 0, out is left
// as it was, so a disabled USB library shows as 1 with a zero in out.
KELMORA_API int CommandWithGetDWORD(const char* word, uint32_t* out)
{
    QUOR_HANDLE_OR(0);
    if (word == nullptr || out == nullptr) {
        return 0;
    }
    if (std::strcmp(word, "IsEnableQuorusbdll") == 0) {
        *out = h->Handshk().IsUsbEnabled() ? 1 : 0;
        return 1;
    }
    if (std::strcmp(word, "GetType1To3CmdNo") == 0) {
        *out = static_cast<uint32_t>(h->GetType1To3CmdNo());
        return 1;
    }
    return 0;
}
