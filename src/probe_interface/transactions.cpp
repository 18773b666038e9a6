/*
 * Runs a handle's commands through m_sender and m_rcvans in three shapes: one packet with one
 * answer, a split command whose answers later calls fetch, and a run of packets whose answers may
 * lag behind. A command takes the command lock, then the gate for its quorId, then a credit, and
 * gives them back in reverse. Splits and runs keep all three between calls, so Type2_1 needs
 * Type2_2 until the last answer, and Type3_1 needs Type3_3 unless a call fails first. Between
 * Type1To3Enter and Type1To3Exit, ordinary commands with one chosen code become such a run. Raw
 * packets and cancels take none of the three.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/probe_commands.h"
#include "probe_interface/handle.h"
#include "probe_interface/scope_exit.h"

namespace quordll {
namespace {

// Answers inside a run are read with this limit, so a caller's buf needs room for 16 bytes even
// when the packet it sends is shorter.
constexpr int kType3AnswerLength = 16;

std::uint8_t* Bytes(std::uint16_t* buf)
{
    return reinterpret_cast<std::uint8_t*>(buf);
}

}  // namespace

// --- command lock and plain transactions ---------------------------------------------------

void QuorHandle::CallCmdEnterCallback(std::uint16_t code)
{
    // The pointer is copied under m_callbackMutex and called after its release, so a callback may
    // itself call EntryCallBackAtCmdEnter or LeaveCallBackAtCmdEnter; with the mutex held that
    // would deadlock.
    QuorRcvans::EmptyAnsCallback fn = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_callbackMutex);
        if (m_cmdEnterFn != nullptr && m_cmdEnterCode == code) {
            fn = m_cmdEnterFn;
        }
    }
    if (fn != nullptr) {
        fn();
    }
}

void QuorHandle::TraceThrownAway(const std::uint16_t* buf)
{
    if (m_peep.IsActive()) {
        m_peep.PostText("Command 0x%x was thrown away.\n",
                        buf != nullptr ? Get16(reinterpret_cast<const std::uint8_t*>(buf)) : 0);
    }
}

// The bound watches m_cancelCalled, which is how Cancel from another thread ends a wait of the
// running command. A timeout of 0 or less falls back to the default.
WaitBound QuorHandle::CommandBound()
{
    const int timeOut = m_rcvans->GetAnsTimeOutMs();
    return WaitBound::After(
        std::chrono::milliseconds(timeOut > 0 ? timeOut : ReceiveBound::kDefaultTimeOutMs),
        &m_cancelCalled);
}

// Uses the deadline of the thread's current bound, so the caller must have its WaitBound::Scope in
// place first. An abandoned lock counts as taken and has to be unlocked like any other.
bool QuorHandle::LockCommand()
{
    // A cancel is meant for the command that holds the lock, not for those waiting for it.
    const LockOutcome taken = LockWithin(m_cmdLock, WaitBound(WaitBound::Current().Deadline()));
    return taken == LockOutcome::kOk || taken == LockOutcome::kAbandoned;
}

// On true the caller holds the lock with m_busy set and owes one EndCommand; on false it holds
// nothing. The enter callback runs before the lock is taken, so it also fires for a command that
// is then refused.
bool QuorHandle::BeginCommand(const std::uint16_t* buf)
{
    if (buf != nullptr) {
        CallCmdEnterCallback(Get16(reinterpret_cast<const std::uint8_t*>(buf)));
    }
    if (AnyAreaCut()) {
        return false;
    }
    if (!LockCommand()) {
        TraceThrownAway(buf);
        return false;
    }
    m_cancelCalled = false;  // a cancel before the command does not apply to it
    // m_busy stays set between the calls of a split or a run, so a new command is refused here
    // even if its thread gets the lock. Type1To3Enter holds the lock without m_busy, which is what
    // lets the commands of that mode through.
    if ((m_framed && m_openKind != kKindBridge && m_quorId == kNoQuorId) || m_busy) {
        TraceThrownAway(buf);
        m_cmdLock.Unlock();
        return false;
    }
    m_busy = true;
    return true;
}

// m_busy is cleared while the lock is still held; the other way round, the next command could find
// it set and be thrown away, or have its own mark wiped.
void QuorHandle::EndCommand()
{
    m_busy = false;
    m_cmdLock.Unlock();
}

bool QuorHandle::TakeCredit()
{
    if (m_creditsInUse < m_credit) {
        ++m_creditsInUse;
        return true;
    }
    return false;
}

// Tries again every 100 ms until fewer than m_credit credits are in use. A caller that already
// holds all the credits itself would never get past this.
void QuorHandle::WaitCredit()
{
    while (!TakeCredit()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void QuorHandle::ReturnCredit()
{
    if (m_creditsInUse > 0) {
        --m_creditsInUse;
    }
}

// The answer overwrites the packet in buf, so buf needs room for the longer of the two. A nonzero
// result comes from the renewal, the gate, the sender or the receiver, whichever fails first; got
// stays 0 when nothing was received.
int QuorHandle::PlainTransact(std::uint16_t* buf, int sndLen, int rcvLen, std::uint16_t* got)
{
    if (got != nullptr) {
        *got = 0;
    }
    if (const int renewed = RenewUnansweredQuorId(); renewed != 0) {
        return renewed;
    }
    // Read after the renewal, which may change m_quorId, and kept in a local so that Enter and
    // Leave name the same id.
    const std::uint16_t quorId = m_quorId;
    const int gate = m_gate->Enter(m_instanceId, quorId);
    if (gate != 0) {
        return gate;
    }
    ScopeExit leave([&] { m_gate->Leave(m_instanceId, quorId); });
    WaitCredit();
    ScopeExit giveBack([this] { ReturnCredit(); });
    const int sent = m_sender->Send(0, quorId, sndLen, Bytes(buf));
    if (sent != 0) {
        return sent;
    }
    // Clamped before the cast: a rcvLen of -1 would otherwise become 65535.
    auto len = static_cast<std::uint16_t>(std::clamp(rcvLen, 0, kPacketSize));
    const int result = m_rcvans->Receive(quorId, &len, Bytes(buf));
    if (got != nullptr) {
        *got = len;
    }
    return result;
}

// In the Type1-to-Type3 mode the chosen code starts a run or adds to it, and any other code closes
// an open run as its final packet. m_runCredits doubles as the mark of an open run: BeginType3Run
// leaves it at 1 or more, EndType3Run at 0.
int QuorHandle::Transact(std::uint16_t* buf, int sndLen, int rcvLen)
{
    if (m_type1To3) {
        const std::uint16_t code = Get16(Bytes(buf));
        if (code == m_type1To3Code) {
            return m_runCredits == 0 ? Type3Start(buf, sndLen) : Type3Next(buf, sndLen);
        }
        if (m_runCredits != 0) {
            return Type3Finish(buf, sndLen, rcvLen);
        }
    }
    return PlainTransact(buf, sndLen, rcvLen);
}

int QuorHandle::Type1(std::uint16_t* buf, int sndLen, int rcvLen)
{
    return Type1WithCallback(buf, sndLen, rcvLen, nullptr);
}

int QuorHandle::Type1WithCallback(std::uint16_t* buf, int sndLen, int rcvLen,
                                  QuorRcvans::TickCallback fn)
{
    const WaitBound::Scope bound(CommandBound());
    // Registered under the command lock: another thread's wait on this handle never sees it.
    if (buf == nullptr || !BeginCommand(buf)) {
        return kFailure;
    }
    ScopeExit end([this] {
        m_rcvans->SetTickCallback(nullptr);  // a command that never waited leaves none behind
        EndCommand();
    });
    m_rcvans->SetTickCallback(fn);
    return Transact(buf, sndLen, rcvLen);
}

// Sends the same packet to every listed id and to the handle's own id last, whose answer ends up
// in buf. The first failure stops the round: its answer is copied to buf and the ids after it, the
// own one included, are not asked.
int QuorHandle::Type1ForAllIds(std::uint16_t* buf, int sndLen, int rcvLen,
                               QuorRcvans::TickCallback fn)
{
    const WaitBound::Scope bound(CommandBound());
    if (buf == nullptr || sndLen > kPacketSize || rcvLen > kPacketSize || sndLen < 0 ||
        rcvLen < 0 || !BeginCommand(buf)) {
        return kFailure;
    }
    const std::uint16_t noted = m_quorId;
    ScopeExit end([this, noted] {
        m_quorId = noted;
        EndCommand();
    });
    m_rcvans->SetTickCallback(fn);
    // Walks a copy of the list, so a change to m_idList during a transaction cannot invalidate the
    // loop.
    for (const std::uint16_t id : std::list<std::uint16_t>(m_idList.Ids())) {
        if (id == noted) {
            continue;
        }
        m_quorId = id;
        // Each id gets a fresh copy, because PlainTransact overwrites the packet with the answer.
        std::uint8_t copy[kPacketSize] = {};
        std::memcpy(copy, buf, static_cast<std::size_t>(sndLen));
        const int result = PlainTransact(reinterpret_cast<std::uint16_t*>(copy), sndLen, rcvLen);
        if (result != 0) {
            std::memcpy(buf, copy, static_cast<std::size_t>(rcvLen));
            return result;
        }
    }
    // PlainTransact sends to m_quorId, so the own id must be back before this last call; the scope
    // exit would come too late.
    m_quorId = noted;
    return PlainTransact(buf, sndLen, rcvLen);
}

// In the Type1-to-Type3 mode every packet joins the run here, whatever its code, whereas Transact
// compares the code first.
int QuorHandle::Type1or3(std::uint16_t* buf, int sndLen, int rcvLen)
{
    const WaitBound::Scope bound(CommandBound());
    if (!m_type1To3) {
        return Type1(buf, sndLen, rcvLen);
    }
    if (buf == nullptr || !BeginCommand(buf)) {
        return kFailure;
    }
    ScopeExit end([this] { EndCommand(); });
    return m_runCredits == 0 ? Type3Start(buf, sndLen) : Type3Next(buf, sndLen);
}

// --- split transactions --------------------------------------------------------------------

int QuorHandle::Type2_1(std::uint16_t* buf, int sndLen)
{
    const WaitBound::Scope bound(CommandBound());
    if (buf == nullptr || !BeginCommand(buf)) {
        return kFailure;
    }
    return StartSplit(buf, sndLen);
}

// Expects BeginCommand to have succeeded. On failure the scope exits undo everything in reverse:
// credit, gate, lock.
int QuorHandle::StartSplit(std::uint16_t* buf, int sndLen)
{
    // On success the lock, the gate and the credit stay held until the split ends.
    ScopeExit end([this] { EndCommand(); });
    if (const int renewed = RenewUnansweredQuorId(); renewed != 0) {
        return renewed;
    }
    const std::uint16_t quorId = m_quorId;
    const int gate = m_gate->Enter(m_instanceId, quorId);
    if (gate != 0) {
        return gate;
    }
    ScopeExit leave([&] { m_gate->Leave(m_instanceId, quorId); });
    WaitCredit();
    ScopeExit giveBack([this] { ReturnCredit(); });
    // Set before the send, so that a cancel arriving meanwhile is noted in m_splitCancel.
    m_splitPending = true;
    m_splitCancel = false;
    int result = m_sender->Send(0, quorId, sndLen, Bytes(buf));
    // Unframed, a first answer of up to 16 bytes is read right here; framed, none is read and the
    // first word of buf is set to 2 instead.
    if (result == 0 && !m_framed) {
        std::uint16_t len = 16;
        result = m_rcvans->Receive(quorId, &len, Bytes(buf));
    }
    if (result != 0) {
        m_splitPending = false;
        return result;
    }
    if (m_framed) {
        Put16(Bytes(buf), 2);  // answer pending
    }
    m_rcvans->StartAsyncReceive(quorId);
    giveBack.Keep();
    leave.Keep();
    end.Keep();
    return 0;
}

// May be called again as long as it returns 0 with 1 in the first word of buf. With no split
// pending it leaves the lock alone and reports kNoSplitPending both in buf and as the result.
int QuorHandle::Type2_2(std::uint16_t* buf, int len)
{
    const WaitBound::Scope bound(CommandBound());
    if (buf == nullptr) {
        return kFailure;
    }
    if (!m_splitPending) {
        Put16(Bytes(buf), kNoSplitPending);
        return kNoSplitPending;
    }
    return ContinueSplit(buf, len);
}

int QuorHandle::ContinueSplit(std::uint16_t* buf, int len)
{
    len = std::clamp(len, 0, kMaxData);
    const std::uint16_t quorId = m_quorId;
    std::uint8_t local[kPacketSize] = {};
    int result = 0;
    // A first word of 1 means that more answers follow, so the next receive is started at once.
    // Normally that answer goes to the caller; after a cancel the loop swallows such answers until
    // the last one or an error.
    for (;;) {
        auto got = static_cast<std::uint16_t>(len);
        result = m_rcvans->Receive(quorId, &got, local);
        if (result != 0 || Get16(local) != 1) {
            break;
        }
        m_rcvans->StartAsyncReceive(quorId);
        if (!m_splitCancel) {
            break;
        }
    }
    // Copies len bytes however few arrived, so buf must hold all of len.
    std::memcpy(buf, local, static_cast<std::size_t>(len));
    if (result == 0 && Get16(Bytes(buf)) == 1) {
        return 0;  // more answers follow; the lock stays held
    }
    // The last answer or an error ends the split: what StartSplit kept is given back here, credit
    // first and lock last.
    m_splitPending = false;
    m_splitCancel = false;
    ReturnCredit();
    m_gate->Leave(m_instanceId, quorId);
    EndCommand();
    return result;
}

// --- pipelined runs ------------------------------------------------------------------------

int QuorHandle::SendType3Notice(std::uint8_t mark)
{
    if (!m_framed) {
        m_credit = 1;
        return 0;
    }
    std::uint8_t packet[72] = {};
    Put16(packet, probe_commands::kQuorIdTable);
    Put16(packet + 2, mark);
    Put16(packet + 4, 1);
    const int result = PlainTransact(reinterpret_cast<std::uint16_t*>(packet), 14, 70);
    if (result != 0) {
        return result;
    }
    if (Get16(packet) == 0) {
        const int credit = Get16(packet + 52);
        m_credit = credit != 0 ? credit : 1;
    } else {
        m_credit = 1;
    }
    return 0;
}

int QuorHandle::BeginType3Run()
{
    if (m_openKind == -1) {
        return kFailure;
    }
    // The notice goes first: PlainTransact takes a gate and a credit of its own, and its answer
    // decides how many credits the loop below can take.
    if (m_framed) {
        const int notice = SendType3Notice('b');
        if (notice != 0) {
            return notice;
        }
    }
    m_runCredits = 0;
    m_outstanding = 0;
    const int gate = m_gate->Enter(m_instanceId, m_quorId);
    if (gate != 0) {
        return gate;
    }
    m_gateEntered = true;
    // Takes every credit that is free, without waiting: with m_credit 4 and one in use,
    // m_runCredits becomes 3. Only when none is free does the run wait for a single one.
    while (TakeCredit()) {
        ++m_runCredits;
    }
    if (m_runCredits == 0) {
        WaitCredit();
        ++m_runCredits;
    }
    return 0;
}

// Reads the answers still due, each over the one before, so into ends with the last. Stops at the
// first error with that answer already counted off; later ones may still be due.
int QuorHandle::ReadOutstanding(std::uint8_t* into, int len)
{
    while (m_outstanding > 0) {
        auto got = static_cast<std::uint16_t>(len);
        const int result = m_rcvans->Receive(m_quorId, &got, into);
        --m_outstanding;
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

int QuorHandle::EndType3Run()
{
    std::uint8_t scratch[kType3AnswerLength];
    // ReadOutstanding stops at an error, so it is called until nothing is due; each call takes at
    // least one off the count, so the loop ends. An answer left unread could be taken for that of
    // a later command.
    while (m_outstanding > 0) {
        ReadOutstanding(scratch, kType3AnswerLength);
    }
    for (; m_runCredits > 0; --m_runCredits) {
        ReturnCredit();
    }
    // A run that never started (Type1-to-Type3 exit without a command) entered no gate.
    if (m_gateEntered) {
        m_gateEntered = false;
        m_gate->Leave(m_instanceId, m_quorId);
    }
    // Comes after the credits and the gate are given back, because PlainTransact needs both: a run
    // holding every credit would wait here for itself.
    if (m_framed) {
        SendType3Notice('a');
    }
    return 0;
}

// Keeps only the first error until TakeSavedError fetches it. The first word is made to carry the
// error: result 5 with an empty answer is saved as the word 5 with length 2.
void QuorHandle::SaveError(int result, const std::uint8_t* buf, int len)
{
    if (m_errorSaved || result == 0) {
        return;
    }
    std::uint8_t copy[16] = {};
    const int n = std::clamp(len, 0, 16);
    std::memcpy(copy, buf, static_cast<std::size_t>(n));
    if (Get16(copy) == 0) {
        Put16(copy, static_cast<std::uint16_t>(result));
    }
    std::memcpy(m_savedError, copy, 16);
    m_savedLength = static_cast<std::uint8_t>(std::max(n, 2));
    m_errorSaved = true;
}

int QuorHandle::TakeSavedError(std::uint8_t* buf)
{
    if (!m_errorSaved) {
        return 0;
    }
    std::memcpy(buf, m_savedError, m_savedLength);
    m_errorSaved = false;
    return Get16(buf);
}

// An error saved by an earlier run is returned first, and no new run is started then. With sndLen
// 0 the run is only opened; otherwise the first packet is answered before the call returns, so it
// never counts in m_outstanding.
int QuorHandle::Type3Start(std::uint16_t* buf, int sndLen)
{
    if (m_errorSaved) {
        const int saved = TakeSavedError(Bytes(buf));
        if (saved != 0) {
            return saved;
        }
    }
    int result = BeginType3Run();
    if (result != 0) {
        return result;
    }
    if (sndLen == 0) {
        return 0;
    }
    result = m_sender->Send(0, m_quorId, sndLen, Bytes(buf));
    if (result == 0) {
        std::uint16_t len = kType3AnswerLength;
        result = m_rcvans->Receive(m_quorId, &len, Bytes(buf));
    }
    if (result != 0) {
        EndType3Run();
        return result;
    }
    return 0;
}

// Any nonzero return has already ended the run, so the caller only has the lock left to release.
int QuorHandle::Type3Next(std::uint16_t* buf, int sndLen)
{
    if (m_errorSaved) {
        const int saved = TakeSavedError(Bytes(buf));
        if (saved != 0) {
            EndType3Run();
            return saved;
        }
    }
    // A packet goes out without waiting while credits and window leave room for another after it.
    // With m_runCredits 4 and m_flowWindow 3, the first two packets are pipelined; at the third, 2
    // + 1 < 3 fails, so it is sent with kind 0 and all three answers are read.
    const bool pipelined =
        m_outstanding + 2 <= m_runCredits && m_outstanding + 1 < m_flowWindow;
    int result = m_sender->Send(pipelined ? 1 : 0, m_quorId, sndLen, Bytes(buf));
    if (result != 0) {
        EndType3Run();
        return result;
    }
    ++m_outstanding;
    // The answer to a pipelined packet is not here yet, so the caller sees 0 in the first word;
    // its error, if any, turns up in a later call.
    Put16(Bytes(buf), 0);
    if (!pipelined) {
        result = ReadOutstanding(Bytes(buf), kType3AnswerLength);
        if (result != 0) {
            EndType3Run();
            return result;
        }
    }
    return 0;
}

// Sends the final packet, reads every answer still due and ends the run whatever happened.
int QuorHandle::Type3Finish(std::uint16_t* buf, int sndLen, int rcvLen)
{
    int sent = 0;
    if (sndLen == 0 && m_framed) {
        const std::uint8_t empty[2] = {0, 0};
        sent = m_sender->Send(0, m_quorId, 2, empty);
    } else {
        sent = m_sender->Send(0, m_quorId, sndLen, Bytes(buf));
    }
    m_finalSent = sent == 0;
    if (m_finalSent) {
        ++m_outstanding;
    }
    int result = sent;
    while (m_outstanding > 0) {
        auto len = static_cast<std::uint16_t>(std::clamp(rcvLen, 0, kPacketSize));
        int read = m_rcvans->Receive(m_quorId, &len, Bytes(buf));
        --m_outstanding;
        // Only the answer to the final packet is returned directly. With three answers due and the
        // second failing with 5, the 5 is saved, its first word in buf is cleared, and the third
        // answer decides the result.
        if (read != 0 && !(m_finalSent && m_outstanding == 0)) {
            SaveError(read, Bytes(buf), len);
            Put16(Bytes(buf), 0);
            read = 0;
        }
        result = read;
    }
    // A final packet that could not be sent is reported, not replaced by the earlier answers.
    if (sent != 0) {
        result = sent;
    }
    m_finalSent = false;
    EndType3Run();
    return result;
}

// An earlier error saved in the run outranks the final answer and replaces the start of buf.
int QuorHandle::Type3Final(std::uint16_t* buf, int sndLen)
{
    const int result = Type3Finish(buf, sndLen, kType3AnswerLength);
    if (m_errorSaved) {
        return TakeSavedError(Bytes(buf));
    }
    return result;
}

// On 0 the lock and m_busy stay held for Type3_2 and Type3_3; on failure they are released here.
int QuorHandle::Type3_1(std::uint16_t* buf, int sndLen)
{
    const WaitBound::Scope bound(CommandBound());
    if (buf == nullptr || !BeginCommand(buf)) {
        return kFailure;
    }
    const int result = Type3Start(buf, sndLen);
    if (result != 0) {
        EndCommand();
    }
    return result;
}

// A failure releases the lock as well, so Type3_3 must not follow it.
int QuorHandle::Type3_2(std::uint16_t* buf, int sndLen)
{
    const WaitBound::Scope bound(CommandBound());
    if (buf == nullptr) {
        return kFailure;
    }
    const int result = Type3Next(buf, sndLen);
    if (result != 0) {
        EndCommand();
    }
    return result;
}

int QuorHandle::Type3_3(std::uint16_t* buf, int sndLen)
{
    const WaitBound::Scope bound(CommandBound());
    if (buf == nullptr) {
        return kFailure;
    }
    const int result = Type3Final(buf, sndLen);
    EndCommand();
    return result;
}

// Keeps the command lock until Type1To3Exit. A second call while the mode is on returns 0 without
// locking again, so one exit undoes any number of enters.
int QuorHandle::Type1To3Enter(int cmdNo)
{
    const WaitBound::Scope bound(CommandBound());
    if (m_type1To3) {
        return 0;
    }
    if (!LockCommand()) {
        return kFailure;
    }
    m_type1To3Code = static_cast<std::uint16_t>(cmdNo);
    m_fdAccepted = false;
    if (m_framed) {
        std::uint8_t packet[16] = {};
        Put16(packet, 0xFD);
        Put16(packet + 2, 1);
        // A refusal does not fail the call; it only decides which final packet Type1To3Exit sends.
        m_fdAccepted = PlainTransact(reinterpret_cast<std::uint16_t*>(packet), 4, 16) == 0;
    }
    m_type1To3 = true;
    return 0;
}

int QuorHandle::Type1To3Exit(std::uint8_t* out)
{
    const WaitBound::Scope bound(CommandBound());
    if (!m_type1To3) {
        return 0;
    }
    m_type1To3 = false;
    std::uint8_t packet[16] = {};
    int result = 0;
    // Where 0xFD was accepted on entry, the final packet is 0xFD with a second word of 0 instead
    // of 1; otherwise it is an empty one.
    if (m_fdAccepted) {
        Put16(packet, 0xFD);
        result = Type3Final(reinterpret_cast<std::uint16_t*>(packet), 4);
    } else {
        result = Type3Final(reinterpret_cast<std::uint16_t*>(packet), 0);
    }
    if (out != nullptr) {
        std::memcpy(out, packet, 16);
    }
    // Unlocks directly instead of through EndCommand, since Type1To3Enter never set m_busy.
    m_cmdLock.Unlock();
    return result;
}

// Read by Type3Next as the window: n lets at most n - 1 packets be unanswered after a pipelined
// send, so 1 or less makes each packet wait for its answer.
int QuorHandle::SetType3OpeCmdPktAlloc(int n)
{
    m_flowWindow = n;
    return 0;
}

// --- raw packets, reset, cancel, locks, callbacks ------------------------------------------

int QuorHandle::SndToEcp(int packetKind, int quorId, int len, std::uint8_t* data)
{
    const WaitBound::Scope bound(CommandBound());
    if (data == nullptr && len > 0) {
        return kFailure;
    }
    return m_sender->Send(static_cast<std::uint16_t>(packetKind),
                          static_cast<std::uint16_t>(quorId), len, data);
}

int QuorHandle::RcvFromEcp(int quorId, int maxLen, std::uint8_t* buf)
{
    const WaitBound::Scope bound(CommandBound());
    if (buf == nullptr) {
        return kFailure;
    }
    auto len = static_cast<std::uint16_t>(std::clamp(maxLen, 0, kPacketSize));
    return m_rcvans->Receive(static_cast<std::uint16_t>(quorId), &len, buf);
}

int QuorHandle::SendCode(std::uint16_t code, std::uint16_t quorId)
{
    std::uint8_t packet[2];
    Put16(packet, code);
    return m_sender->Send(0, quorId, 2, packet);
}

int QuorHandle::Reset()
{
    const WaitBound::Scope bound(CommandBound());
    return m_framed ? SendCode(probe_commands::kReset, m_quorId) : 0;
}

// Takes no command lock, as the command to be cancelled is holding it. The flag ends that
// command's own wait; CancelCommand tells the other side.
int QuorHandle::Cancel()
{
    m_cancelCalled = true;
    return CancelCommand();
}

int QuorHandle::CancelCommand()
{
    ++m_cancelCount;
    if (m_openKind == kKindUsbHid) {
        m_cancelRequest = true;
    } else if (m_openKind == kKindNetwork) {
        SendCode(probe_commands::kCancel, m_quorId);
        m_rcvans->NoteCancelSent();
    } else {
        m_handshk->CancelBrdg(m_instanceId, m_quorId);
    }
    if (m_splitPending) {
        m_splitCancel = true;
    }
    return 0;
}

// Unlike Cancel, leaves m_cancelCalled alone, so the running command goes on waiting for its
// answer. For kKindUsbHid it sends the cancel packet, where CancelCommand only sets
// m_cancelRequest.
int QuorHandle::CancelQuorId(std::uint16_t quorId)
{
    ++m_cancelCount;
    if (m_openKind == kKindUsbHid || m_openKind == kKindNetwork) {
        SendCode(probe_commands::kCancel, quorId);
    } else {
        m_handshk->CancelBrdg(m_instanceId, quorId);
    }
    if (m_splitPending) {
        m_splitCancel = true;
    }
    return 0;
}

// A negative ms is passed on as -1. After 0x80 the lock is held just as after 0, and
// ReleaseCmdMutex is due in both cases.
int QuorHandle::WaitCmdMutex(int ms)
{
    switch (m_cmdLock.Lock(ms < 0 ? -1 : ms)) {
    case WaitResult::kOk:
        return 0;
    case WaitResult::kAbandoned:
        return 0x80;
    case WaitResult::kTimeout:
        return 0x102;
    default:
        return -1;
    }
}

// Returns 1 on success and 0 on failure, the reverse of the command methods.
int QuorHandle::ReleaseCmdMutex()
{
    return m_cmdLock.Unlock() ? 1 : 0;
}

// There is one slot per handle: 0 when fn is null or a callback is already registered, which stays
// in place, and 1 when fn was taken.
int QuorHandle::EntryCallBackAtCmdEnter(QuorRcvans::EmptyAnsCallback fn, int code)
{
    if (fn == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(m_callbackMutex);
    if (m_cmdEnterFn != nullptr) {
        return 0;
    }
    m_cmdEnterFn = fn;
    m_cmdEnterCode = static_cast<std::uint16_t>(code);
    return 1;
}

// Returns 1 even when fn is not the registered callback, which then stays registered.
int QuorHandle::LeaveCallBackAtCmdEnter(QuorRcvans::EmptyAnsCallback fn)
{
    std::lock_guard<std::mutex> guard(m_callbackMutex);
    if (fn != nullptr && fn == m_cmdEnterFn) {
        m_cmdEnterFn = nullptr;
        m_cmdEnterCode = 0;
    }
    return 1;
}

}  // namespace quordll
