/*
 * Wraps a process-shared robust pthread mutex, either in storage the caller provides or in a named
 * area of its own. The result of each pthread lock call goes through Taken, which also repairs a
 * mutex whose holder died. NamedMutex::Open runs Init in the area's initializer, before other
 * processes see the area ready, then makes m_mutex a view of the mapping.
 */
#include "base/ipc/robust_mutex.h"

#include <linux/futex.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "base/ipc/process_name.h"
#include "base/ipc/users_lock.h"

namespace {

WaitResult Taken(RobustMutexStorage& storage, int rc) {
    switch (rc) {
        case 0:
            return WaitResult::kOk;
        case EOWNERDEAD:
            // The caller holds it now; without this the next unlock would leave the mutex
            // unusable for every process.
            return pthread_mutex_consistent(&storage.mutex) == 0 ? WaitResult::kAbandoned
                                                                 : WaitResult::kError;
        case ETIMEDOUT:
        // EBUSY comes from trylock, so a busy mutex reads as a limit of zero that passed.
        case EBUSY:
            return WaitResult::kTimeout;
        // EDEADLK lands here, when the holder locks a non-recursive mutex again, and so does
        // ENOTRECOVERABLE.
        default:
            return WaitResult::kError;
    }
}

}  // namespace

bool RobustMutex::Init(RobustMutexStorage& storage, bool recursive) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        return false;
    }
    // The error-checking type makes a second lock by the holder return EDEADLK instead of hanging.
    const bool ok =
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
        pthread_mutexattr_settype(&attr, recursive ? PTHREAD_MUTEX_RECURSIVE
                                                   : PTHREAD_MUTEX_ERRORCHECK) == 0 &&
        pthread_mutex_init(&storage.mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

WaitResult RobustMutex::Lock(std::chrono::milliseconds timeout) {
    if (m_storage == nullptr) {
        return WaitResult::kError;
    }
    if (timeout.count() < 0) {
        return Taken(*m_storage, pthread_mutex_lock(&m_storage->mutex));
    }
    const Deadline deadline(timeout);
    const struct timespec at = ToMonotonicTimespec(deadline.At());
    return Taken(*m_storage, pthread_mutex_clocklock(&m_storage->mutex, CLOCK_MONOTONIC, &at));
}

WaitResult RobustMutex::TryLock() {
    if (m_storage == nullptr) {
        return WaitResult::kError;
    }
    return Taken(*m_storage, pthread_mutex_trylock(&m_storage->mutex));
}

bool RobustMutex::Unlock() {
    return m_storage != nullptr && pthread_mutex_unlock(&m_storage->mutex) == 0;
}

pid_t RobustMutex::OwnerProcess() const {
    if (m_storage == nullptr) {
        return 0;
    }
    // A robust mutex's word holds its owner's thread id, as the kernel's protocol for robust
    // futexes requires.
    const auto word = __atomic_load_n(&m_storage->mutex.__data.__lock, __ATOMIC_RELAXED);
    // The mask drops the waiters and owner-died bits and leaves the thread id, which is 0 when the
    // mutex is free.
    const auto tid = static_cast<pid_t>(static_cast<unsigned>(word) & FUTEX_TID_MASK);
    // Only a snapshot: the holder may unlock or end before the caller looks at the result.
    return tid != 0 ? ProcessOfThread(tid) : 0;
}

bool NamedMutex::Open(std::string_view systemName, bool recursive, std::error_code& ec) {
    Close();
    const bool ok = m_area.Open(
        systemName, sizeof(RobustMutexStorage),
        [recursive](void* data, std::size_t) {
            return RobustMutex::Init(*new (data) RobustMutexStorage, recursive);
        },
        ec);
    if (ok) {
        m_mutex = RobustMutex(m_area.As<RobustMutexStorage>());
    }
    return ok;
}

void NamedMutex::Close() {
    // The view goes first, so it never points into an unmapped area.
    m_mutex = RobustMutex();
    m_area.Close();
}
