#include "base/ipc/futex_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <new>

#include "base/ipc/users_lock.h"

namespace {

constexpr std::uint32_t kSetBit = 1;
constexpr std::uint32_t kSetCount = 2;  // one Set, in the bits above kSetBit

std::atomic_ref<std::uint32_t> State(FutexEventStorage* s) {
    return std::atomic_ref<std::uint32_t>(s->state);
}

// Shared (not FUTEX_PRIVATE_FLAG) futex calls: the word lies in memory mapped by several
// processes.
void FutexWake(std::uint32_t* word, int count) {
    syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0);
}

// Sleeps while *word == expected, up to the deadline; returns whenever it may have changed.
void FutexWait(std::uint32_t* word, std::uint32_t expected, const Deadline& deadline) {
    if (!deadline.IsFinite()) {
        syscall(SYS_futex, word, FUTEX_WAIT, expected, nullptr, nullptr, 0);
        return;
    }
    const auto left = deadline.Left().count();
    struct timespec rel = {};
    rel.tv_sec = static_cast<time_t>(left / 1000000000);
    rel.tv_nsec = static_cast<long>(left % 1000000000);
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &rel, nullptr, 0);
}

}  // namespace

void FutexEvent::Init(FutexEventStorage& storage, bool manualReset, bool initiallySet) {
    storage.manualReset = manualReset ? 1 : 0;
    std::atomic_ref<std::uint32_t>(storage.state).store(initiallySet ? kSetBit : 0);
}

void FutexEvent::Set() {
    if (m_storage == nullptr) {
        return;
    }
    // Counting every Set lets manual-reset waiters tell that a Set happened while they
    // slept, even when a Reset followed before they woke.
    auto state = State(m_storage);
    std::uint32_t old = state.load();
    while (!state.compare_exchange_weak(old, (old + kSetCount) | kSetBit)) {
    }
    const bool manual = std::atomic_ref<std::uint32_t>(m_storage->manualReset).load() != 0;
    FutexWake(&m_storage->state, manual ? INT_MAX : 1);
}

void FutexEvent::Reset() {
    if (m_storage != nullptr) {
        State(m_storage).fetch_and(~kSetBit);
    }
}

bool FutexEvent::IsSet() const {
    return m_storage != nullptr && (State(m_storage).load() & kSetBit) != 0;
}

WaitResult FutexEvent::Wait(std::chrono::milliseconds timeout) {
    if (m_storage == nullptr) {
        return WaitResult::kError;
    }
    const Deadline deadline(timeout);
    auto state = State(m_storage);
    const bool manual = std::atomic_ref<std::uint32_t>(m_storage->manualReset).load() != 0;
    std::uint32_t seen = state.load();
    const std::uint32_t firstCount = seen & ~kSetBit;
    for (;;) {
        if (manual) {
            if ((seen & kSetBit) != 0 || (seen & ~kSetBit) != firstCount) {
                return WaitResult::kOk;
            }
        } else if ((seen & kSetBit) != 0) {
            if (state.compare_exchange_weak(seen, seen & ~kSetBit)) {
                return WaitResult::kOk;
            }
            continue;  // seen was reloaded
        }
        // A signal that arrives with the time-out is still taken above, so a wake-up meant
        // for this waiter is never lost to another one.
        if (deadline.Passed()) {
            return WaitResult::kTimeout;
        }
        FutexWait(&m_storage->state, seen, deadline);
        seen = state.load();
    }
}

bool NamedEvent::Open(std::string_view systemName, bool manualReset, bool initiallySet,
                      std::error_code& ec) {
    Close();
    const bool ok = m_area.Open(
        systemName, sizeof(FutexEventStorage),
        [manualReset, initiallySet](void* data, std::size_t) {
            FutexEvent::Init(*new (data) FutexEventStorage{}, manualReset, initiallySet);
            return true;
        },
        ec);
    if (ok) {
        m_event = FutexEvent(m_area.As<FutexEventStorage>());
    }
    return ok;
}

void NamedEvent::Close() {
    m_event = FutexEvent();
    m_area.Close();
}
