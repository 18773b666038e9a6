#pragma once

#include <chrono>

// Outcome of every wait of this layer; the Windows results it stands for are given.
enum class WaitResult {
    kOk,         // taken or signalled (WAIT_OBJECT_0)
    kAbandoned,  // taken; the previous holder died holding it (WAIT_ABANDONED)
    kTimeout,    // the time limit passed (WAIT_TIMEOUT)
    kError,      // the object is not open, not usable, or the call failed (WAIT_FAILED)
};

// A time limit that never passes. Every wait also takes a finite limit; callers waiting on
// another process should use one, since a peer can die at any point.
inline constexpr std::chrono::milliseconds kWaitForever{-1};
