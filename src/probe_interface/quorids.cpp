// QuorIds: acquiring, releasing and choosing the probe's connection ids of a handle.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/ipc/step_point.h"
#include "base/probe_commands.h"
#include "probe_interface/handle.h"

namespace quordll {
namespace {

// An acquire's answer piece: status, the id.
constexpr int kAcquireAnswerBytes = 4;

}  // namespace

void QuorHandle::GiveBack(std::vector<std::uint16_t>& ids, std::vector<std::uint16_t>& given)
{
    std::vector<std::uint16_t> kept;
    for (const std::uint16_t id : ids) {
        if (SendCode(probe_commands::kReleaseQuorId, id) == 0) {
            given.push_back(id);
            KELMORA_STEP("quorid.given-back");
        } else {
            kept.push_back(id);
        }
    }
    ids = std::move(kept);
}

void QuorHandle::GiveBackTaken(std::vector<std::uint16_t>& taken,
                               std::vector<std::uint16_t>& given)
{
    // Marked first: once its give-back may have gone out, no record names an id, so nobody
    // gives it back again after the probe may have given it to someone else.
    const std::uint64_t device = m_handshk->DeviceKey();
    std::vector<std::uint16_t> marked =
        device != 0 ? m_owners.MarkTakenGivingBack(device, taken) : taken;
    std::erase_if(taken, [&](std::uint16_t id) {
        return std::find(marked.begin(), marked.end(), id) != marked.end();
    });
    GiveBack(marked, given);
    taken.insert(taken.end(), marked.begin(), marked.end());
}

void QuorHandle::GiveBackStray(std::uint16_t quorId)
{
    // Nobody waits for the answer that gave it out: kept, it would stay taken for good. But
    // the answer may come so late that the id went back by its acquire's mark and was given
    // out again: it goes back only while nobody can hold it; else the mark of its acquire
    // leaves it to the next reconcile.
    m_owners.WhileUnnamed(quorId, m_instanceId,
                          [&] { SendCode(probe_commands::kReleaseQuorId, quorId); });
}

int QuorHandle::AcquireFreshQuorId(std::vector<std::uint16_t>& held, std::uint16_t* fresh,
                                   std::vector<std::uint16_t>& given)
{
    // Marked before it goes out: should this process end before the id it gets is recorded,
    // the mark tells a later user that the probe may hold an id nobody names.
    const std::uint64_t device = m_handshk->DeviceKey();
    if (device != 0) {
        if (const int announced = m_owners.Announce(device, m_instanceId, AnswerMayComeMs());
            announced != 0) {
            return announced;
        }
    }
    // Every command under QuorId 0 shares its answers' frame: a piece of another length than
    // an acquire's is the late answer of another command (a table query), never an id.
    std::uint8_t packet[kAcquireAnswerBytes + 2] = {};
    bool answered = false;
    auto acquire = [&] {
        Put16(packet, probe_commands::kAcquireQuorId);
        std::uint16_t got = 0;
        int r = PlainTransact(reinterpret_cast<std::uint16_t*>(packet), 2, sizeof packet, &got);
        if (r == 0 && got != kAcquireAnswerBytes) {
            r = kFailure;
        }
        answered = r == 0 || (r & 0xFF00) == 0x8A00;  // 0x8Axx: the probe's refusal
        return r;
    };
    const std::uint16_t saved = m_quorId;
    m_quorId = 0;
    int result = acquire();
    if (result == 0 && Get16(packet) != 0 && !held.empty()) {
        GiveBackTaken(held, given);  // the probe has no id free beside them
        result = acquire();
    }
    m_quorId = saved;
    // The probe had no id free: one it holds may be named by nobody (its taker ended at a
    // step no mark covers), so the next try looks.
    m_idsRanOut = result == 0x8A41 || (result == 0 && Get16(packet) == 0x8A41);
    if (result == 0 && Get16(packet) != 0) {
        result = kFailure;
    }
    if (result != 0) {
        if (device != 0) {
            m_owners.EndAnnounce(device, m_instanceId, !answered);
        }
        return result;
    }
    *fresh = Get16(packet + 2);
    KELMORA_STEP("quorid.acquired");
    // The probe gave out an id the records call taken: it was restarted since they were
    // made, and what they name belongs to its earlier session, not to anyone now.
    if (std::find(held.begin(), held.end(), *fresh) != held.end()) {
        given.insert(given.end(), held.begin(), held.end());
        held.clear();
    }
    return 0;
}

void QuorHandle::GiveBackUnrecorded(std::uint16_t fresh, std::vector<std::uint16_t>& given)
{
    std::vector<std::uint16_t> unrecorded {fresh};
    GiveBack(unrecorded, given);
    const std::uint64_t device = m_handshk->DeviceKey();
    if (device != 0) {
        m_owners.EndAnnounce(device, m_instanceId, !unrecorded.empty());
    }
}

namespace {

// The probe's table of QuorIds (0x8C, sub-code 0): its highest id in use, or one id's state.
constexpr int kTableQueryBytes = 14;
constexpr int kTableAnswerBytes = 70;
constexpr std::uint16_t kFirstSystemId = 0xF000;

}  // namespace

int QuorHandle::QueryQuorIdTable(std::uint16_t entry, std::uint16_t* value)
{
    std::uint8_t packet[kTableAnswerBytes + 2] = {};
    Put16(packet, probe_commands::kQuorIdTable);
    Put16(packet + 4, entry != 0 ? 2 : 0);
    Put16(packet + 12, entry);
    std::uint16_t got = 0;
    const int result = PlainTransact(reinterpret_cast<std::uint16_t*>(packet), kTableQueryBytes,
                                     kTableAnswerBytes, &got);
    // A shorter piece under QuorId 0 is the late answer of an acquire.
    if (result != 0 || Get16(packet) != 0 || got != kTableAnswerBytes) {
        return result != 0 ? result : kFailure;
    }
    *value = Get16(packet + (entry != 0 ? 64 : 40));
    return 0;
}

void QuorHandle::GiveBackUnnamedIds(std::uint64_t device)
{
    std::vector<std::uint16_t> named;
    const bool ranOut = m_idsRanOut;
    m_idsRanOut = false;
    if (!m_owners.BeginReconcile(device, ranOut, &named)) {
        return;
    }
    const std::uint16_t saved = m_quorId;
    m_quorId = 0;
    std::uint16_t highest = 0;
    bool complete = QueryQuorIdTable(0, &highest) == 0;
    for (std::uint16_t id = 1; complete && id <= highest && id < kFirstSystemId; ++id) {
        if (std::find(named.begin(), named.end(), id) != named.end()) {
            continue;
        }
        std::uint16_t state = 0;
        complete = QueryQuorIdTable(id, &state) == 0;
        // 0 and 0xF: free
        if (complete && state != 0 && state != 0xF) {
            complete = SendCode(probe_commands::kReleaseQuorId, id) == 0;
            KELMORA_STEP("quorid.unnamed-given-back");
        }
    }
    m_quorId = saved;
    m_owners.EndReconcile(device, complete);
}

int QuorHandle::AcreQuorIdOnce(int* id, int ms)
{
    const std::uint16_t saved = m_quorId;
    m_quorId = 0;
    const int claim = m_handshk->AcquireTimed(ms);
    if (claim != 0) {
        m_quorId = saved;
        return claim;
    }
    // Ids of processes that ended holding them go back to the probe, or they stay taken for
    // good; but only once this handle has an id of its own: the probe may still send answers
    // to an ended process's commands, and they must never look like answers to this handle's.
    // They stay recorded until their give-back may go out: one that does not go out, or an
    // end of this process before it, leaves them to the next user; after it, to the next
    // reconcile.
    const std::uint64_t device = m_handshk->DeviceKey();
    std::vector<std::uint16_t> abandoned;
    if (device != 0) {
        abandoned = m_owners.TakeAbandoned(device);
    }
    std::vector<std::uint16_t> given;
    std::uint16_t fresh = 0;
    const std::uint16_t words[1] = {probe_commands::kAcquireQuorId};
    int result = kFailure;
    if (BeginCommand(words)) {
        if (device != 0) {
            GiveBackUnnamedIds(device);
        }
        result = AcquireFreshQuorId(abandoned, &fresh, given);
        EndCommand();
    }
    // Recorded at once, before the next process may acquire: it must not find the id
    // abandoned. An id that cannot be recorded is not kept: killed later, this process would
    // leave it taken on the probe for good.
    if (result == 0 && device != 0) {
        if (const int recorded = m_owners.Record(device, fresh, m_instanceId); recorded != 0) {
            std::vector<std::uint16_t> none;
            GiveBackUnrecorded(fresh, none);
            result = recorded;
        }
    }
    GiveBackTaken(abandoned, given);
    if (device != 0 && !(given.empty() && abandoned.empty())) {
        m_owners.Settle(device, given, abandoned);
    }
    m_handshk->ReleaseTimed();
    if (result != 0) {
        m_quorId = saved;
        return result;
    }
    m_quorId = fresh;
    if (id != nullptr) {
        *id = m_quorId;
    }
    ForgetUnanswered(m_quorId);  // noted under an earlier transport or before a release
    m_idList.Add(m_quorId);
    ResetCredit();
    return 0;
}

int QuorHandle::AnswerMayComeMs() const
{
    return std::max(m_rcvans->GetAnsTimeOutMs(), kLateAnswerMs);
}

int QuorHandle::NoteCommandSent(std::uint16_t quorId)
{
    // Should this process end now, nobody may take its instance id for as long as it would
    // have waited for the answer; a command whose answer cannot be noted as due is not sent.
    return m_owners.NoteAnswerDue(quorId, AnswerMayComeMs()) ? 0 : kHeld;
}

void QuorHandle::NoteUnanswered(std::uint16_t quorId)
{
    std::lock_guard<std::mutex> guard(m_unansweredMutex);
    if (std::find(m_unanswered.begin(), m_unanswered.end(), quorId) == m_unanswered.end()) {
        m_unanswered.push_back(quorId);
    }
}

void QuorHandle::ForgetUnanswered(std::uint16_t quorId)
{
    std::lock_guard<std::mutex> guard(m_unansweredMutex);
    std::erase(m_unanswered, quorId);
}

int QuorHandle::RenewUnansweredQuorId()
{
    const std::uint16_t old = m_quorId;
    {
        std::lock_guard<std::mutex> guard(m_unansweredMutex);
        const auto it = std::find(m_unanswered.begin(), m_unanswered.end(), old);
        if (it == m_unanswered.end()) {
            return 0;
        }
        // Only an id this handle acquired can be exchanged for another.
        if (!m_idList.Contains(old)) {
            m_unanswered.erase(it);
            return 0;
        }
    }
    // The old id is held while the fresh one is acquired, so the probe cannot hand it out
    // again. Until an exchange succeeds the commands are refused with its failure (0x8A41
    // while the probe has no id free beside it), never framed with an id whose earlier answer
    // would pass for their own: however long ago it was due, the late answer may wait in the
    // pool, or in another process, behind one that is stopped. On failure the id stays this
    // handle's, to be exchanged at the next command.
    const std::uint64_t device = m_handshk->DeviceKey();
    std::vector<std::uint16_t> none;
    std::vector<std::uint16_t> given;
    std::uint16_t fresh = 0;
    const int result = AcquireFreshQuorId(none, &fresh, given);
    if (result != 0) {
        return result;
    }
    // The records follow before the old id goes back: the table never calls an id this
    // process's that it gave back, nor leaves one it holds unnamed.
    const int recorded = device != 0 ? m_owners.Replace(device, old, fresh, m_instanceId) : 0;
    if (recorded != 0) {
        GiveBackUnrecorded(fresh, given);
        return recorded;
    }
    if (fresh != old) {  // the same only from a probe restarted since
        std::vector<std::uint16_t> held {old};
        GiveBack(held, given);
        if (device != 0) {
            m_owners.EndGiveBack(device, old, held.empty());
        }
    }
    m_idList.Replace(old, fresh);
    m_quorId = fresh;
    ResetCredit();
    ForgetUnanswered(old);
    return 0;
}

int QuorHandle::AcreQuorId(int* id)
{
    if (!m_framed) {
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The acquire ends the connect: its budget ends with the connect's bound at the latest.
    const Clock::time_point connectEnd =
        m_connect ? ConnectBound().Deadline() : Clock::time_point::max();
    m_connect.reset();
    auto budget = std::chrono::milliseconds(3000);
    bool noIdFree = false;  // the probe said so
    for (;;) {
        const auto deadline = std::min(start + budget, connectEnd);
        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - Clock::now()));
        int result = kFailure;
        {
            m_cancelCalled = false;
            const WaitBound::Scope bound(WaitBound::After(left, &m_cancelCalled));
            if (LockCommand()) {
                result = AcreQuorIdOnce(id, static_cast<int>(left.count()));
                m_cmdLock.Unlock();
            }
        }
        if (result == 0) {
            return 0;
        }
        if (result == 0x8A2D) {
            if (id != nullptr) {
                *id = 0xFFFF;
            }
            return result;
        }
        if (result == 0x8A41) {
            budget = std::chrono::milliseconds(10000);
            noIdFree = true;
        }
        const auto end = std::min(start + budget, connectEnd);
        if (Clock::now() >= end) {
            // A last try that only waited for the others' turns on the probe leaves the
            // probe's word standing: it had no id free.
            return result == kHeld && noIdFree ? 0x8A41 : result;
        }
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(500), end - Clock::now()));
    }
}

int QuorHandle::AcreSystemQuorIdOnce(int* id)
{
    const WaitBound::Scope bound(CommandBound());
    const std::uint16_t saved = m_quorId;
    m_quorId = 0xF000;
    std::uint8_t packet[8] = {};
    Put16(packet, probe_commands::kAcquireSystemQuorId);
    auto* words = reinterpret_cast<std::uint16_t*>(packet);
    int result = kFailure;
    if (BeginCommand(words)) {
        result = PlainTransact(words, 2, 4);
        EndCommand();
    }
    if (result != 0 || Get16(packet) != 0) {
        m_quorId = saved;
        return result != 0 ? result : kFailure;
    }
    m_quorId = Get16(packet + 2);
    if (id != nullptr) {
        *id = m_quorId;
    }
    ResetCredit();
    return 0;
}

int QuorHandle::AcreSystemQuorId(int* id)
{
    if (!m_framed) {
        return 0;
    }
    int result = kFailure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        result = AcreSystemQuorIdOnce(id);
        if (result == 0) {
            return 0;
        }
    }
    if (m_openKind != -1) {
        Sel(-1);
    }
    return result;
}

int QuorHandle::DelQuorId()
{
    if (!m_framed) {
        return 0;
    }
    if (m_quorId == kNoQuorId) {
        return kFailure;
    }
    const WaitBound::Scope bound(CommandBound());
    if (!LockCommand()) {
        return kFailure;
    }
    // An id acquired through a device that another handle closed since goes back through it
    // opened again: the probe keeps the id for this process until told.
    if (m_handshk->Reopen(m_instanceId) != 0) {
        m_cmdLock.Unlock();
        return kFailure;
    }
    m_idList.Remove(m_quorId);
    // Marked as going back before it is sent: from then on no record names it, so nobody
    // gives it back a second time, when it may be someone else's. Should this process end
    // before the mark is settled, the next reconcile asks the probe. A send that failed
    // leaves the id current and named again.
    const std::uint64_t device = m_handshk->DeviceKey();
    int result = device != 0 ? m_owners.BeginGiveBack(device, m_quorId) : 0;
    if (result == 0) {
        result = SendCode(probe_commands::kReleaseQuorId, m_quorId);
        KELMORA_STEP("quorid.deleted");
        if (device != 0) {
            m_owners.EndGiveBack(device, m_quorId, result == 0);
        }
    } else if (result == kFailure) {
        result = 0;  // named by no record of this process: the probe gave it out again since
    }
    if (result == 0) {
        m_quorId = kNoQuorId;
    }
    m_cmdLock.Unlock();
    return result;
}

int QuorHandle::SelQuorId(int id)
{
    const WaitBound::Scope bound(CommandBound());
    if (!LockCommand()) {
        return kFailure;
    }
    m_quorId = static_cast<std::uint16_t>(id);
    m_cmdLock.Unlock();
    return 0;
}

}  // namespace quordll
