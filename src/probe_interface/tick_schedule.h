#pragma once

#include <chrono>

namespace quordll {

// The ticks of a wait: on a fixed 100 ms schedule from its start, each given the time measured
// since then. The caller passes the time in, so any clock can drive the schedule.
struct TickSchedule {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kTick {100};

    explicit TickSchedule(Clock::time_point begin) : start(begin), nextTick(begin + kTick) {}

    // True once the next tick is due at now; then the schedule moves on to the first slot after
    // now: a tick taken late does not push the later ones back, and a callback that took long
    // does not make up for the ticks it spent.
    bool Due(Clock::time_point now, int* elapsedMs)
    {
        if (now < nextTick) {
            return false;
        }
        nextTick += kTick * ((now - nextTick) / kTick + 1);
        *elapsedMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
        return true;
    }

    Clock::time_point start;
    Clock::time_point nextTick;
};

}  // namespace quordll
