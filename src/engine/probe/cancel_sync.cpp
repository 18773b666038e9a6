/*
 * Lets the cancel watches of several programs coordinate through a named semaphore and a named
 * mutex. NamedCancelSync gives the one object of this process, and MakeNamedCancelSync builds a
 * separate one that the caller owns. Each operation first obtains its object through Semaphore()
 * or WindowMutex(), and a null from these is answered as if nobody else held it.
 */
#include <memory>
#include <mutex>
#include <string>

#include "base/ipc/ipc_name.h"
#include "base/ipc/named_semaphore.h"
#include "base/ipc/robust_mutex.h"
#include "engine/probe/cancel_watch.h"

namespace {

constexpr const char* kSemaphoreName = "Sentrel QUOR Cancel Thread Semaphore";
constexpr const char* kWindowMutexName = "Sentrel QUOR Cancel Dialog Mutex";

// The named objects, opened on first use; a failed open is retried at the next use, and
// meanwhile the watch runs as if no other program shared them.
class NamedObjectsSync final : public ICancelSync {
public:
    NamedObjectsSync(std::string semaphoreName, std::string mutexName)
        : m_semaphoreName(std::move(semaphoreName)), m_mutexName(std::move(mutexName)) {}

    // Works as a gate: the count is taken and given back at once, so the caller learns that the
    // semaphore was free but holds nothing afterwards. Only a timeout returns false. Any other
    // failure passes without a Post, since nothing was taken.
    bool PassSemaphore(std::chrono::milliseconds timeout) override {
        NamedSemaphore* sem = Semaphore();
        if (sem == nullptr) return true;
        const WaitResult r = sem->Wait(timeout);
        if (r == WaitResult::kTimeout) return false;
        if (r == WaitResult::kOk) sem->Post();
        return true;
    }
    bool SemaphoreHeldElsewhere() override {
        NamedSemaphore* sem = Semaphore();
        return sem != nullptr && sem->IsHeldElsewhere();
    }
    bool TryLockWindowMutex() override {
        NamedMutex* mutex = WindowMutex();
        if (mutex == nullptr) return true;
        const WaitResult r = mutex->TryLock();
        // An abandoned mutex counts as acquired, so a program that ended while holding it doesn't
        // keep the window from others.
        return r == WaitResult::kOk || r == WaitResult::kAbandoned;
    }
    void UnlockWindowMutex() override {
        if (NamedMutex* mutex = WindowMutex()) mutex->Unlock();
    }

private:
    NamedSemaphore* Semaphore() {
        // The lock covers only the opening. Waiting happens after it is released, so a long wait
        // on the semaphore doesn't hold up a caller that needs the window mutex.
        std::lock_guard lock(m_mutex);
        std::error_code ec;
        if (!m_semaphore.IsOpen()) m_semaphore.Open(m_semaphoreName, 1, 1, ec);
        return m_semaphore.IsOpen() ? &m_semaphore : nullptr;
    }
    NamedMutex* WindowMutex() {
        std::lock_guard lock(m_mutex);
        std::error_code ec;
        if (!m_windowMutex.IsOpen()) m_windowMutex.Open(m_mutexName, false, ec);
        return m_windowMutex.IsOpen() ? &m_windowMutex : nullptr;
    }

    const std::string m_semaphoreName, m_mutexName;
    std::mutex m_mutex;
    NamedSemaphore m_semaphore;
    NamedMutex m_windowMutex;
};

}  // namespace

// The shared names pass through SharedObjectName here, whereas MakeNamedCancelSync uses the names
// exactly as given.
ICancelSync& NamedCancelSync() {
    static NamedObjectsSync sync(SharedObjectName(kSemaphoreName),
                                 SharedObjectName(kWindowMutexName));
    return sync;
}

std::unique_ptr<ICancelSync> MakeNamedCancelSync(std::string semaphoreName,
                                                 std::string mutexName) {
    return std::make_unique<NamedObjectsSync>(std::move(semaphoreName), std::move(mutexName));
}
