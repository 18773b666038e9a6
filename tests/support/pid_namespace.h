#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

// Namespaces of a test, where pids can be steered, or names made in /tmp and /dev/shm, without
// racing the rest of the machine. Need root, or a kernel that lets users make user namespaces
// (one is made then, in which the user keeps its ids).
struct NamespaceRun {
    bool made = false;   // false: no namespace could be made here; why says what failed
    std::string why;
    int exitCode = -1;   // the body's result; 124 when it ran past the limit and was killed
};

// Runs body as the first process (pid 1) of a new pid namespace, with a /proc of its own (in a
// mount namespace of its own) unless ownProc is false; the namespace and every process in it
// end when body returns, or when limit has passed.
NamespaceRun RunInPidNamespace(const std::function<int()>& body, std::chrono::milliseconds limit,
                               bool ownProc = true);

// Runs body in a child process of a mount namespace of its own, with empty /tmp and /dev/shm
// (gone with it); killed when limit has passed.
NamespaceRun RunWithPrivateTemp(const std::function<int()>& body, std::chrono::milliseconds limit);

// Inside such a namespace: starts a child that runs body (its result the exit code) and has
// the pid wanted, which must be free; -1 when that pid cannot be had.
pid_t ForkWithPid(pid_t wanted, const std::function<int()>& body);

// Waits up to limit for child to end: its exit code, or -1 after killing it when it did not
// end in time or ended by a signal.
int WaitForChild(pid_t child, std::chrono::milliseconds limit);

// Inside such a namespace: runs holder in a child that then ends, gives its pid to another
// process, and while that one lives runs check in a child of its own, up to limit. With
// settled, check starts once settled() holds (polled in this process, up to limit): what the
// holder began elsewhere has come as far as check expects. check's result; kPidNotReused
// when the pid could not be had; -1 when check did not end in time.
inline constexpr int kPidNotReused = 123;
int CheckAfterPidReuse(const std::function<int()>& holder, const std::function<int()>& check,
                       std::chrono::milliseconds limit,
                       const std::function<bool()>& settled = nullptr);
