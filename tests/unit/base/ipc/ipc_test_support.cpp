/*
 * Implements the helpers the process tests share: unique object names, forked children and a pipe
 * for ordering steps. Names and pipes have to be created before the fork, so that parent and child
 * hold the same ones. A child's result comes back through its exit status, and the parent reaps it
 * once, by Wait or by Kill.
 */
#include "ipc_test_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/ipc/named_semaphore.h"
#include "base/ipc/shared_memory.h"

void PrintTo(WaitResult result, std::ostream* os) {
    // Indexed by the enumerator's value, so the order here must follow WaitResult.
    static const char* const kNames[] = {"kOk", "kAbandoned", "kTimeout", "kError"};
    *os << kNames[static_cast<int>(result)];
}

TestObjectName::TestObjectName(const std::string& what) {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info != nullptr ? info->name() : "none";
    // The pid and counter come first, so the cut to 120 characters below takes only from the end
    // and the name stays unique.
    m_name = "KelmoraTest " + std::to_string(getpid()) + " " + std::to_string(counter++) + " " +
             test + " " + what;
    if (m_name.size() > 120) {
        m_name.resize(120);
    }
}

TestObjectName::~TestObjectName() {
    // A child leaves by _exit, so its copy of this object never unlinks a name the parent still
    // uses.
    NamedSharedMemory::Unlink(m_name);
    NamedSemaphore::Unlink(m_name);
}

ChildProcess::ChildProcess(std::function<int()> body) {
    m_pid = fork();
    if (m_pid == 0) {
        // Kept when the body throws; the exception must not carry the child on into the parent's
        // test code.
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        _exit(status);
    }
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        Kill();
    }
}

int ChildProcess::Wait() {
    if (m_pid <= 0 || m_reaped) {
        return -1;
    }
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // From here the system may give the pid to another process, so neither Wait nor Kill may use
    // it again.
    m_reaped = true;
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void ChildProcess::Kill() {
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        Wait();
    }
}

StepPipe::StepPipe() {
    if (pipe(m_fds) != 0) {
        m_fds[0] = m_fds[1] = -1;
    }
}

StepPipe::~StepPipe() {
    for (int fd : m_fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void StepPipe::Signal(char value) {
    while (write(m_fds[1], &value, 1) < 0 && errno == EINTR) {
    }
}

bool StepPipe::Await(int timeoutMs, char* value) {
    struct pollfd p = {m_fds[0], POLLIN, 0};
    int rc;
    while ((rc = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (rc <= 0) {
        return false;
    }
    char c = 0;
    // poll also returns when the write end is closed; read then gives 0, which is no step.
    if (read(m_fds[0], &c, 1) != 1) {
        return false;
    }
    if (value != nullptr) {
        *value = c;
    }
    return true;
}
