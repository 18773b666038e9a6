#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

// A pid namespace of a test, with a /proc of its own (in a mount namespace of its own), where
// pids can be steered without racing the rest of the machine. Needs CAP_SYS_ADMIN.
struct PidNamespaceRun {
    bool made = false;   // false: no namespace could be made here; why says what failed
    std::string why;
    int exitCode = -1;   // the body's result; 124 when it ran past the limit and was killed
};

// Runs body as the first process (pid 1) of a new pid namespace; the namespace and every
// process in it end when body returns, or when limit has passed.
PidNamespaceRun RunInPidNamespace(const std::function<int()>& body,
                                  std::chrono::milliseconds limit);

// Inside such a namespace: starts a child that runs body (its result the exit code) and has
// the pid wanted, which must be free; -1 when that pid cannot be had.
pid_t ForkWithPid(pid_t wanted, const std::function<int()>& body);

// Waits up to limit for child to end: its exit code, or -1 after killing it when it did not
// end in time or ended by a signal.
int WaitForChild(pid_t child, std::chrono::milliseconds limit);
