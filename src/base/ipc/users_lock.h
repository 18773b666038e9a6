#pragma once

#include <chrono>
#include <system_error>

// Internal to base/ipc: the users lock of a named object and the time arithmetic of waits.
//
// Every process that has an object open holds a shared open-file-description lock on byte 0
// of the object's lock file (the shared memory object itself, or a companion object for a
// semaphore). A process that gets the exclusive lock is the object's only user and may start
// it afresh; it then turns the lock into a shared one (atomically). Such locks belong to the
// open file, so a second open in one process counts as a second user, and the lock goes away
// with the file, whatever way the process ends.

enum class UsersLock { kOnlyUser, kSharedUser, kNone };

// One attempt: the exclusive lock first, else the shared one.
UsersLock TryUsersLock(int fd);
// Exclusive -> shared without a gap.
bool ShareUsersLock(int fd);
void DropUsersLock(int fd);
// True while some open file holds the users lock (some process has the object open).
bool IsInUse(int fd);

// Deadline of a wait with a time limit in milliseconds (negative: none).
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout);
    bool Passed() const;
    // Time left, at least zero; only meaningful when the deadline is finite.
    std::chrono::nanoseconds Left() const;
    bool IsFinite() const { return m_finite; }
    std::chrono::steady_clock::time_point At() const { return m_at; }

private:
    std::chrono::steady_clock::time_point m_at;
    bool m_finite;
};

// The deadline as an absolute CLOCK_MONOTONIC time for the *clock* wait calls; steady_clock
// is CLOCK_MONOTONIC on Linux.
struct timespec ToMonotonicTimespec(std::chrono::steady_clock::time_point at);

// Sleeps a short while between polls (about a millisecond, spread per process).
void PollPause();
