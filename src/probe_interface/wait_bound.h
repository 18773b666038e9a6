#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/ipc/ipc_wait.h"
#include "probe_interface/tick_schedule.h"

namespace quordll {

// The caller's callbacks while a wait of the caller's thread finds what it waits for held by
// another party: run between the wait's steps, on the wait's own 100 ms schedule.
class HeldWaitTicks {
public:
    virtual void TickWhileWaiting(TickSchedule& schedule) = 0;

protected:
    ~HeldWaitTicks() = default;
};

// The one bound of every wait for what another thread or process holds (the pool's lock
// word, the reservation of the probe, the shared mutexes, the command lock, a bridge's other
// end). A live holder is never robbed: the waiter gives up once its deadline has passed or its
// handle's command was cancelled, so a holder that is stopped (a signal, a debugger) holds
// nobody past their bound. Each attempt waits at most kStep, so a cancel ends a wait within
// that.
class WaitBound {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kStep = std::chrono::milliseconds(20);
    // The bound of a wait outside any command (open, close, select, bookkeeping threads).
    static constexpr auto kDefault = std::chrono::milliseconds(10000);

    enum class Outcome { kTaken, kHeld, kCancelled };

    explicit WaitBound(Clock::time_point deadline, const std::atomic<bool>* cancel = nullptr)
        : m_deadline(deadline), m_cancel(cancel)
    {
    }
    // The same bound, whose waits tick the caller's callbacks while they are held off. Only
    // the calling thread of an export may carry it: its callbacks are the program's.
    WaitBound Ticking(HeldWaitTicks* ticks) const
    {
        WaitBound bound = *this;
        bound.m_ticks = ticks;
        return bound;
    }
    static WaitBound After(std::chrono::milliseconds ms, const std::atomic<bool>* cancel = nullptr)
    {
        return WaitBound(Clock::now() + ms, cancel);
    }
    // The bound in force on this thread: the innermost Scope's, else kDefault from now.
    static WaitBound Current();
    // The same bound, ending no later than ms from now.
    WaitBound Within(std::chrono::milliseconds ms) const
    {
        WaitBound bound = *this;
        bound.m_deadline = std::min(m_deadline, Clock::now() + ms);
        return bound;
    }

    Clock::time_point Deadline() const { return m_deadline; }
    bool Passed() const { return Clock::now() >= m_deadline; }
    bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(); }

    // Calls attempt(limit) until it returns true: at least once, each time with a limit of at
    // most kStep (zero once the deadline has passed, never zero before), until the deadline
    // or a cancel. A bound that ticks calls its callbacks between the attempts.
    template <class Attempt> Outcome Wait(Attempt&& attempt) const
    {
        TickSchedule ticks(m_ticks != nullptr ? Clock::now() : Clock::time_point());
        for (;;) {
            // Rounded up: the last part of a millisecond is waited, not spun through.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (attempt(std::clamp(left, std::chrono::milliseconds(0), kStep))) {
                return Outcome::kTaken;
            }
            if (Cancelled()) {
                return Outcome::kCancelled;
            }
            if (Passed()) {
                return Outcome::kHeld;
            }
            if (m_ticks != nullptr) {
                m_ticks->TickWhileWaiting(ticks);
            }
        }
    }

    // Makes a bound the current one of this thread while it lives.
    class Scope;

private:
    Clock::time_point m_deadline;
    const std::atomic<bool>* m_cancel;
    HeldWaitTicks* m_ticks = nullptr;
};

class WaitBound::Scope {
public:
    explicit Scope(const WaitBound& bound);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const WaitBound* m_outer;
    WaitBound m_bound;
};

// The process that held what the calling thread's last wait gave up on (0: not known); a
// failed wait notes it, and an export that fails with 0x8C03 tells it.
void NoteHolder(pid_t pid);
pid_t LastHolder();

// The one way a wait takes a robust mutex within its bound, in WaitBound's steps. One that a
// holder left abandoned (it ended holding it) is taken, kAbandoned: what it guards is the
// caller's to judge. A mutex in error ends the wait. When it was held past the bound, the
// holder is noted (NoteHolder) where the mutex can tell it.
enum class LockOutcome { kOk, kAbandoned, kHeld, kCancelled, kError };
template <class Mutex> LockOutcome LockWithin(Mutex& mutex, const WaitBound& bound)
{
    WaitResult taken = WaitResult::kTimeout;
    const auto outcome = bound.Wait([&](std::chrono::milliseconds limit) {
        taken = mutex.Lock(limit);
        return taken != WaitResult::kTimeout;
    });
    switch (outcome) {
    case WaitBound::Outcome::kTaken:
        return taken == WaitResult::kOk          ? LockOutcome::kOk
               : taken == WaitResult::kAbandoned ? LockOutcome::kAbandoned
                                                 : LockOutcome::kError;
    case WaitBound::Outcome::kCancelled:
        return LockOutcome::kCancelled;
    case WaitBound::Outcome::kHeld:
        break;
    }
    if constexpr (requires { mutex.OwnerProcess(); }) {
        NoteHolder(mutex.OwnerProcess());
    }
    return LockOutcome::kHeld;
}

}  // namespace quordll
