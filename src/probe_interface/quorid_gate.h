#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "probe_interface/layout.h"
#include "probe_interface/robust_mutex.h"

namespace quordll {

class QuorHandle;

// Serialises transactions per QuorId between the threads of a handle, and claims the
// transport around each.
class QuorIdGate {
public:
    explicit QuorIdGate(QuorHandle& handle) : m_handle(handle) {}
    int Enter(int instanceId, std::uint16_t quorId);
    int Leave(int instanceId, std::uint16_t quorId);

private:
    RecursiveMutex& MutexOf(std::uint16_t quorId);
    QuorHandle& m_handle;
    std::mutex m_create;
    std::unique_ptr<RecursiveMutex> m_mutexes[kMaxInstances];
};

// The QuorIds the handle acquired, in order, without duplicates.
class QuorIdList {
public:
    void Add(std::uint16_t id);
    void Remove(std::uint16_t id);
    bool Contains(std::uint16_t id) const;
    // fresh takes old's place in the order.
    void Replace(std::uint16_t old, std::uint16_t fresh);
    void Clear() { m_ids.clear(); }
    const std::list<std::uint16_t>& Ids() const { return m_ids; }

private:
    std::list<std::uint16_t> m_ids;
};

}  // namespace quordll
