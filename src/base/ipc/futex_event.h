#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "base/ipc/ipc_wait.h"
#include "base/ipc/shared_memory.h"

// Room for one event inside a shared area (4-byte aligned). Zero bytes are a valid
// auto-reset event that is not set, so arrays of events need no initialisation.
struct FutexEventStorage {
    std::uint32_t state;        // bit 0: set; bits 1..31: count of Set calls (wraps)
    std::uint32_t manualReset;  // 0: automatic reset, 1: manual reset
};

// A view of a Windows-style event in shared memory: one 32-bit word and a futex, no lock, so
// a process that dies while setting or waiting cannot wedge it.
// Automatic reset: Set releases one waiter (or the next one to wait) and the event is clear
// again; Sets that come while it is still set count once, so several Sets before a Wait
// release one waiter once.
// Manual reset: Set releases every waiter and every later Wait until Reset; a waiter that was
// already waiting when Set ran is released even if Reset follows at once.
class FutexEvent {
public:
    static void Init(FutexEventStorage& storage, bool manualReset, bool initiallySet);

    explicit FutexEvent(FutexEventStorage* storage = nullptr) : m_storage(storage) {}

    void Set();
    void Reset();
    bool IsSet() const;
    // kOk when released, kTimeout, kError without storage.
    WaitResult Wait(std::chrono::milliseconds timeout = kWaitForever);

    bool IsValid() const { return m_storage != nullptr; }

private:
    FutexEventStorage* m_storage;
};

// A named event in an area of its own.
class NamedEvent {
public:
    NamedEvent() = default;

    // Creates or opens the event; the kind and initial state apply when this open creates it.
    bool Open(std::string_view systemName, bool manualReset, bool initiallySet,
              std::error_code& ec);
    void Close();
    bool IsOpen() const { return m_area.IsOpen(); }
    bool Created() const { return m_area.Created(); }

    void Set() { m_event.Set(); }
    void Reset() { m_event.Reset(); }
    bool IsSet() const { return m_event.IsSet(); }
    WaitResult Wait(std::chrono::milliseconds timeout = kWaitForever) {
        return m_event.Wait(timeout);
    }

    static bool Unlink(std::string_view systemName) {
        return NamedSharedMemory::Unlink(systemName);
    }

private:
    NamedSharedMemory m_area;
    FutexEvent m_event;
};
