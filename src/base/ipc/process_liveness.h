#pragma once

#include <sys/types.h>

#include <cstdint>

// The start time of a running process in clock ticks since boot (odd, never 0), or 0 when no
// process of that id runs: it never existed, it was reaped, or all its threads ended and it
// waits to be reaped (a zombie holds nothing any more; a process whose main thread ended
// while others run lives). A pid that is reused gets another start time. kStartTimeUnknown
// when /proc could not be read for another reason than the process being gone.
std::uint32_t ProcessStartTime(pid_t pid);
constexpr std::uint32_t kStartTimeUnknown = 0xFFFFFFFE;

// True while the process that had startTime (from ProcessStartTime) still runs, and when that
// cannot be judged: what a process holds is never taken over on a guess.
bool IsSameProcessAlive(pid_t pid, std::uint32_t startTime);

// A process as the others that share an object judge it alive: its start time in the high
// half, its pid in the low half; never 0, so 0 can mean "nobody". One 64-bit word, so it can
// be set and taken over in one atomic step, and a reused pid never passes for the process
// that had it before. Pids and start times mean the same to every process only within one pid
// namespace and one time namespace, as /proc shows them: the shared areas refuse users of
// another (see NamedSharedMemory).
using ProcessIdentity = std::uint64_t;

// The calling process (after a fork, the child).
ProcessIdentity SelfIdentity();
pid_t IdentityPid(ProcessIdentity identity);
// This process's start time, as SelfIdentity holds it (no /proc read after the first).
std::uint32_t SelfStartTime();
// True while that process runs (it may be stopped); false for 0.
bool IsIdentityAlive(ProcessIdentity identity);

// The namespaces within which ProcessIdentity values mean the same to every process: the pid
// namespace and the time namespace (start times count from the boot time the latter shows).
struct LivenessScope {
    std::uint64_t pidNamespace = 0;
    std::uint64_t timeNamespace = 0;  // 0 on a system without time namespaces
    bool operator==(const LivenessScope&) const = default;
};
// False when /proc does not show this process's own pid namespace (not mounted, or mounted for
// another namespace): no process can then be told alive or dead.
bool CurrentLivenessScope(LivenessScope& scope);
