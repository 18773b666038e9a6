/*
 * Keeps an unnamed POSIX semaphore in a named shared area and adds a maximum count and time limits
 * to it. Open lets the area's initializer set the semaphore up or finds it ready, then points
 * m_sem into the mapping. Post and the waits work through that pointer and refuse while it is
 * null.
 */
#include "base/ipc/named_semaphore.h"

#include <time.h>

#include <cerrno>

#include "base/ipc/users_lock.h"

NamedSemaphore::~NamedSemaphore() { Close(); }

bool NamedSemaphore::Open(std::string_view systemName, unsigned initialCount,
                          unsigned maximumCount, std::error_code& ec) {
    Close();
    ec.clear();
    if (maximumCount == 0 || initialCount > maximumCount) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // The only user starts afresh: a count taken by a process that died comes back.
    auto init = [initialCount](void* data, std::size_t) {
        return sem_init(static_cast<sem_t*>(data), 1, initialCount) == 0;
    };
    if (!m_area.Open(systemName, sizeof(sem_t), init, ec)) {
        return false;
    }
    m_sem = m_area.As<sem_t>();
    // Kept in this object, not in the shared area: each opener bounds its own Post calls by the
    // maximum it passed.
    m_maximum = maximumCount;
    return true;
}

void NamedSemaphore::Close() {
    // No sem_destroy here, since other processes may still use the semaphore; only this mapping
    // goes.
    m_area.Close();
    m_sem = nullptr;
}

bool NamedSemaphore::Post() {
    if (m_sem == nullptr) {
        return false;
    }
    int value = 0;
    if (sem_getvalue(m_sem, &value) != 0 || value < 0 ||
        static_cast<unsigned>(value) >= m_maximum) {
        return false;
    }
    return sem_post(m_sem) == 0;
}

WaitResult NamedSemaphore::Wait(std::chrono::milliseconds timeout) {
    if (m_sem == nullptr) {
        return WaitResult::kError;
    }
    // The end time is fixed once, so a wait restarted after EINTR does not get its full limit
    // again.
    const Deadline deadline(timeout);
    const struct timespec at = ToMonotonicTimespec(deadline.At());
    for (;;) {
        const int rc = deadline.IsFinite() ? sem_clockwait(m_sem, CLOCK_MONOTONIC, &at)
                                           : sem_wait(m_sem);
        if (rc == 0) {
            return WaitResult::kOk;
        }
        if (errno == ETIMEDOUT) {
            return WaitResult::kTimeout;
        }
        if (errno != EINTR) {
            return WaitResult::kError;
        }
    }
}

WaitResult NamedSemaphore::TryWait() {
    if (m_sem == nullptr) {
        return WaitResult::kError;
    }
    for (;;) {
        if (sem_trywait(m_sem) == 0) {
            return WaitResult::kOk;
        }
        if (errno == EAGAIN) {
            return WaitResult::kTimeout;
        }
        if (errno != EINTR) {
            return WaitResult::kError;
        }
    }
}

bool NamedSemaphore::IsHeldElsewhere() {
    if (TryWait() != WaitResult::kOk) {
        // An open semaphore counts as held even when TryWait failed with an error; a closed one
        // does not.
        return m_sem != nullptr;
    }
    sem_post(m_sem);
    return false;
}

bool NamedSemaphore::Unlink(std::string_view systemName) {
    return NamedSharedMemory::Unlink(systemName);
}
