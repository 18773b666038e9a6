#pragma once

#include <algorithm>

namespace quordll {

// The polling sleep of a receive that found nothing to take: a receive that follows quick
// answers spins for its first 100 ms; after that, and after slow answers from the start, it
// sleeps a tenth of the time waited so far, at most the shared maximum. A non-zero fixed
// setting replaces the computed sleep and turns the busy window off.

// The busy window of a receive, from what the previous receive of the receiver slept.
inline int BusyThresholdMs(int fixedMs, int previousSleptMs, int previousSleeps)
{
    return (fixedMs == 0 && previousSleptMs < 100 && previousSleeps < 3) ? 100 : 0;
}

// The sleep after a pass, -1 for none (still inside the busy window).
inline int PollingSleepMs(int elapsedMs, int thresholdMs, int maximumMs, int fixedMs)
{
    if (elapsedMs < thresholdMs) {
        return -1;
    }
    return fixedMs != 0 ? fixedMs : std::clamp(elapsedMs / 10, 0, std::max(maximumMs, 0));
}

}  // namespace quordll
