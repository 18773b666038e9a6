#pragma once

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace probebus {

// A turn given to another thread that kept this one off its processor for longer than this
// means the processor is wanted: polling on would only queue for it again and again, while a
// thread asleep on its event is woken as soon as the event happens. Far longer than a
// hand-off to the thread that answers; shorter than the turn the scheduler gives a thread
// that never sleeps.
inline constexpr std::chrono::microseconds kOffProcessorUs{1000};
// One such turn ends its spin. So many of them in a row, with no short turn between, mean
// the machine is busy for good (threads that never sleep want every processor), not just
// that some thread was woken at that moment: then spins are left out for kBusyMachineMs and
// waits sleep on their event at once.
inline constexpr int kLongTurnsOfABusyMachine = 4;
inline constexpr std::chrono::milliseconds kBusyMachineMs{100};

namespace spin_detail {
// Until when (steady clock, ns since its epoch) spins are left out.
inline std::atomic<std::int64_t> busyUntilNs{0};
// Long turns in a row, in the spins of every thread of the process.
inline std::atomic<int> longTurns{0};
}  // namespace spin_detail

// Looks whether ready() holds until it does or until `until` passes; between looks the
// processor goes to any other thread ready on it (often the very thread that is to make
// ready() true). True when ready() held. A turn that kept this thread off the processor for
// longer than kOffProcessorUs ends the spin with one more look and moves `until` to now, so
// that a later spin to the same end does not start: the caller then sleeps on its event. On
// a busy machine (see kLongTurnsOfABusyMachine) it looks once and does the same.
template <typename Ready>
bool SpinUntil(std::chrono::steady_clock::time_point& until, Ready ready) {
    using std::chrono::steady_clock;
    auto now = steady_clock::now();
    auto& busyUntil = spin_detail::busyUntilNs;
    auto& longTurns = spin_detail::longTurns;
    if (now.time_since_epoch().count() < busyUntil.load(std::memory_order_relaxed)) {
        until = now;
        return ready();
    }
    while (now < until) {
        if (ready()) return true;
        const auto before = now;
        sched_yield();
        now = steady_clock::now();
        if (now - before <= kOffProcessorUs) {
            longTurns.store(0, std::memory_order_relaxed);
            continue;
        }
        if (longTurns.fetch_add(1, std::memory_order_relaxed) + 1 >= kLongTurnsOfABusyMachine) {
            busyUntil.store((now + kBusyMachineMs).time_since_epoch().count(),
                            std::memory_order_relaxed);
            longTurns.store(0, std::memory_order_relaxed);
        }
        until = now;
        break;
    }
    return ready();
}

}  // namespace probebus
