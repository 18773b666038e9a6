#pragma once

#include <atomic>
#include <mutex>

#include "transports/probe_link.h"

namespace probebus {

// The one object behind a stand-in's exports in this process (its port or its connection):
// made on first use, and anew in a child forked without exec (the parent's object, whose
// connection and locks are the parent's, is left alone). Release, when the library is
// unloaded, frees it unless it still holds a connection (the process is then ending with it
// open, and what runs after may still close it); a use after that makes a new one.
template <class T>
class ProcessObject {
public:
    // make(inherited) returns a new object; inherited is the parent's in a forked child,
    // else null.
    template <class Make>
    T& Get(Make&& make) {
        const unsigned generation = ForkGeneration();
        T* object = m_object.load(std::memory_order_acquire);
        if (object != nullptr && m_generation.load() == generation)
            return *object;
        std::lock_guard lock(m_making);
        object = m_object.load();
        if (object == nullptr || m_generation.load() != generation) {
            object = make(object);
            m_generation = generation;
            m_object.store(object, std::memory_order_release);
        }
        return *object;
    }

    template <class IsOpen>
    void Release(IsOpen&& isOpen) {
        std::lock_guard lock(m_making);
        T* object = m_object.load();
        if (object != nullptr && m_generation.load() == ForkGeneration() && !isOpen(*object)) {
            m_object.store(nullptr);
            delete object;
        }
    }

private:
    std::mutex m_making;
    std::atomic<T*> m_object{nullptr};
    std::atomic<unsigned> m_generation{0};
};

}  // namespace probebus
