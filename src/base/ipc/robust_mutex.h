#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <chrono>
#include <string_view>
#include <system_error>

#include "base/ipc/ipc_wait.h"
#include "base/ipc/shared_memory.h"

// Room for one process-shared mutex inside a shared area (place it at an 8-byte aligned
// offset, for example in a trailer behind an area's own layout). Zero bytes are not a usable
// mutex: RobustMutex::Init must run in the area's initializer.
struct RobustMutexStorage {
    pthread_mutex_t mutex;
};

// A view of a process-shared robust mutex in shared memory, in place of a Windows named mutex.
// Owner-bound like a Windows mutex: only the holding thread can unlock. When the holder
// (thread or process) ends while holding it, the next locker gets kAbandoned: it holds the
// mutex, the mutex is usable again, and what it guards may be half-updated. Each death is
// reported to exactly one locker.
class RobustMutex {
public:
    // Makes storage a mutex; recursive lets the holding thread lock it again (as Windows
    // mutexes always can; each Lock needs its Unlock). Call once, before other processes
    // can see the storage. False when the system refuses.
    static bool Init(RobustMutexStorage& storage, bool recursive);

    explicit RobustMutex(RobustMutexStorage* storage = nullptr) : m_storage(storage) {}

    // Waits up to the limit (kWaitForever: no limit). kError when there is no storage, when
    // a non-recursive mutex is locked again by its holder, or when the mutex was left
    // unrecoverable by code outside this class.
    WaitResult Lock(std::chrono::milliseconds timeout = kWaitForever);
    // Lock without waiting: kTimeout when another thread holds it.
    WaitResult TryLock();
    // False when the calling thread does not hold the mutex (ReleaseMutex failing).
    bool Unlock();
    // The process whose thread holds the mutex now, 0 when it is free or that is not known.
    pid_t OwnerProcess() const;

    bool IsValid() const { return m_storage != nullptr; }

private:
    RobustMutexStorage* m_storage;
};

// A named mutex in an area of its own (the system name is the Windows mutex name).
// Not owned at creation.
class NamedMutex {
public:
    NamedMutex() = default;

    // Creates or opens the mutex; `recursive` applies when this open creates it.
    bool Open(std::string_view systemName, bool recursive, std::error_code& ec);
    void Close();
    bool IsOpen() const { return m_area.IsOpen(); }
    bool Created() const { return m_area.Created(); }

    WaitResult Lock(std::chrono::milliseconds timeout = kWaitForever) {
        return m_mutex.Lock(timeout);
    }
    WaitResult TryLock() { return m_mutex.TryLock(); }
    bool Unlock() { return m_mutex.Unlock(); }

    static bool Unlink(std::string_view systemName) {
        return NamedSharedMemory::Unlink(systemName);
    }

private:
    NamedSharedMemory m_area;
    RobustMutex m_mutex;
};
