#pragma once

#include "base/ipc/robust_mutex.h"

namespace quordll {

// An in-process lock of a handle: recursive for its owner thread, owner-checked on release,
// a dead owner reported as abandoned, timed waits.
class RecursiveMutex {
public:
    RecursiveMutex() { RobustMutex::Init(m_storage, true); }
    // A robust mutex that a thread holds is linked into that thread's list of robust mutexes,
    // which the C library writes through at every later lock and unlock: freed while held,
    // its memory would be written after it was given to something else. The destroying
    // thread gives up every hold of its own first.
    ~RecursiveMutex()
    {
        while (m_mutex.Unlock()) {
        }
        pthread_mutex_destroy(&m_storage.mutex);
    }
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    // ms < 0 waits without a time limit.
    WaitResult Lock(int ms = -1)
    {
        return m_mutex.Lock(ms < 0 ? kWaitForever : std::chrono::milliseconds(ms));
    }
    WaitResult Lock(std::chrono::milliseconds limit) { return m_mutex.Lock(limit); }
    bool Unlock() { return m_mutex.Unlock(); }

private:
    RobustMutexStorage m_storage {};
    RobustMutex m_mutex {&m_storage};
};

}  // namespace quordll
