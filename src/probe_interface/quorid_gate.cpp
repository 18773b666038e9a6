/*
 * Lets one thread at a time run a command under a QuorId by taking that id's mutex and then
 * claiming the transport, and keeps the ordered list of acquired ids.
 */
#include "probe_interface/quorid_gate.h"

#include <algorithm>

#include "probe_interface/handle.h"
#include "probe_interface/wait_bound.h"

namespace quordll {

RecursiveMutex& QuorIdGate::MutexOf(std::uint16_t quorId)
{
    // Ids at or above kMaxInstances share slot 0 with id 0, so they also wait for each other.
    const int index = quorId < kMaxInstances ? quorId : 0;
    std::lock_guard<std::mutex> guard(m_create);
    if (!m_mutexes[index]) {
        m_mutexes[index] = std::make_unique<RecursiveMutex>();
    }
    // A slot is never reset once filled, so the reference stays valid after m_create is released.
    return *m_mutexes[index];
}

int QuorIdGate::Enter(int instanceId, std::uint16_t quorId)
{
    RecursiveMutex& mutex = MutexOf(quorId);
    const LockOutcome entered = LockWithin(mutex, WaitBound::Current());
    // An abandoned mutex is held by this thread too, so it must reach an Unlock like a normal one.
    if (entered != LockOutcome::kOk && entered != LockOutcome::kAbandoned) {
        return entered == LockOutcome::kCancelled ? kCancelled : kFailure;
    }
    const int claim = m_handle.Handshk().Acquire(instanceId, quorId);
    if (claim != 0) {
        // A non-zero return leaves nothing held, so Leave must follow only a 0.
        mutex.Unlock();
        return claim;
    }
    return 0;
}

int QuorIdGate::Leave(int instanceId, std::uint16_t quorId)
{
    // Released before the unlock, so the next thread on this id cannot claim while this claim
    // stands.
    m_handle.Handshk().Release(instanceId, quorId);
    MutexOf(quorId).Unlock();
    return 0;
}

void QuorIdList::Add(std::uint16_t id)
{
    if (std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end()) {
        m_ids.push_back(id);
    }
}

void QuorIdList::Remove(std::uint16_t id)
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    if (it != m_ids.end()) {
        m_ids.erase(it);
    }
}

bool QuorIdList::Contains(std::uint16_t id) const
{
    return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

// When old is not listed, fresh is not added.
void QuorIdList::Replace(std::uint16_t old, std::uint16_t fresh)
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), old);
    if (it != m_ids.end()) {
        *it = fresh;
    }
}

}  // namespace quordll
