#pragma once

#include <sys/types.h>

#include <cstdint>

// The start time of a running process in clock ticks since boot (never 0), or 0 when no
// process of that id runs: it never existed, it was reaped, or it ended and waits to be
// reaped (a zombie holds nothing any more). A pid that is reused gets another start time.
std::uint32_t ProcessStartTime(pid_t pid);

// True while the process that had startTime (from ProcessStartTime) still runs.
bool IsSameProcessAlive(pid_t pid, std::uint32_t startTime);
