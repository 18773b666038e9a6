#pragma once

#include <semaphore.h>

#include <chrono>
#include <string_view>
#include <system_error>

#include "base/ipc/ipc_wait.h"
#include "base/ipc/shared_memory.h"

// A named counting semaphore, such as the program's "Sentrel QUOR Cancel Thread Semaphore":
// a process-shared POSIX semaphore in a named shared memory area of its own, which keeps it
// where only the user can make names (see IpcFolder).
//
// A count taken by a process that dies is not given back while other processes have the
// semaphore open; the next process that opens it as its only user starts it afresh with the
// initial count. Callers that wait on other processes should therefore use a time limit.
class NamedSemaphore {
public:
    NamedSemaphore() = default;
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    // Creates or opens the semaphore. initialCount applies when this open creates it;
    // maximumCount bounds Post (as a Windows semaphore's maximum does).
    bool Open(std::string_view systemName, unsigned initialCount, unsigned maximumCount,
              std::error_code& ec);
    void Close();
    bool IsOpen() const { return m_sem != nullptr; }
    bool Created() const { return m_area.Created(); }

    // Gives one count back; false when the count is already at its maximum or on failure.
    bool Post();
    // Takes one count, waiting up to the limit: kOk, kTimeout or kError.
    WaitResult Wait(std::chrono::milliseconds timeout = kWaitForever);
    // Takes one count without waiting: kOk or kTimeout.
    WaitResult TryWait();
    // True when no count is free, that is someone (another thread or process) holds it.
    // A free count is taken and given back at once.
    bool IsHeldElsewhere();

    // Removes the name (tests and clean-up). False when no such semaphore existed.
    static bool Unlink(std::string_view systemName);

private:
    NamedSharedMemory m_area;
    sem_t* m_sem = nullptr;
    unsigned m_maximum = 0;
};
