#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/ipc/ipc_wait.h"

// Readable failure messages.
void PrintTo(WaitResult result, std::ostream* os);

// A system name unique to this test process and test, with its objects unlinked at the end
// (shared memory and semaphore alike), so runs in parallel or after a crash never meet.
class TestObjectName {
public:
    explicit TestObjectName(const std::string& what = "obj");
    ~TestObjectName();
    TestObjectName(const TestObjectName&) = delete;
    TestObjectName& operator=(const TestObjectName&) = delete;

    const std::string& Name() const { return m_name; }
    operator std::string_view() const { return m_name; }

private:
    std::string m_name;
};

// A forked child running `body`; its result is the child's exit status. The child never
// returns into the test framework: it ends with _exit.
class ChildProcess {
public:
    explicit ChildProcess(std::function<int()> body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The exit status, or 128 + signal number when a signal ended it; -1 on failure.
    int Wait();
    void Kill();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// A one-way pipe between processes for ordering steps of a test: Signal writes one byte,
// Await reads one (false when none came within the limit in milliseconds).
class StepPipe {
public:
    StepPipe();
    ~StepPipe();
    StepPipe(const StepPipe&) = delete;
    StepPipe& operator=(const StepPipe&) = delete;

    void Signal(char value = 1);
    bool Await(int timeoutMs = 5000, char* value = nullptr);

private:
    int m_fds[2] = {-1, -1};
};
