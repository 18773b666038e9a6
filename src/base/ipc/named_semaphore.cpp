#include "base/ipc/named_semaphore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/ipc/ipc_name.h"
#include "base/ipc/users_lock.h"

namespace {

// The users lock lives in a shared memory object beside the semaphore; '+' never appears
// raw in an encoded name, so the suffix cannot meet another object's name.
std::string UsersLockName(const std::string& posixName) { return posixName + "+users"; }

// glibc keeps named semaphores as files "sem.<name>" in the shared memory folder.
bool OwnedByUs(const std::string& posixName) {
    struct stat st = {};
    const std::string path = "/dev/shm/sem." + posixName.substr(1);
    if (stat(path.c_str(), &st) != 0) {
        return true;  // another layout: nothing to check
    }
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

NamedSemaphore::~NamedSemaphore() { Close(); }

bool NamedSemaphore::Open(std::string_view systemName, unsigned initialCount,
                          unsigned maximumCount, std::error_code& ec) {
    Close();
    ec.clear();
    const std::string name = IpcName(systemName);
    if (name.empty() || maximumCount == 0 || initialCount > maximumCount) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    const int fd = OpenOwnedShm(UsersLockName(name).c_str(), ec);
    if (fd < 0) {
        return false;
    }
    const Deadline deadline(std::chrono::milliseconds(5000));
    UsersLock role;
    while ((role = TryUsersLock(fd)) == UsersLock::kNone) {
        if (deadline.Passed()) {
            close(fd);
            ec = std::make_error_code(std::errc::timed_out);
            return false;
        }
        PollPause();
    }
    // The only user starts afresh: a count taken by a process that died comes back.
    if (role == UsersLock::kOnlyUser) {
        sem_unlink(name.c_str());
    }
    sem_t* sem = sem_open(name.c_str(), O_CREAT, 0600, initialCount);
    if (sem == SEM_FAILED) {
        ec.assign(errno, std::generic_category());
        close(fd);
        return false;
    }
    if (!OwnedByUs(name) || (role == UsersLock::kOnlyUser && !ShareUsersLock(fd))) {
        sem_close(sem);
        close(fd);
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    m_sem = sem;
    m_usersFd = fd;
    m_maximum = maximumCount;
    m_created = role == UsersLock::kOnlyUser;
    return true;
}

void NamedSemaphore::Close() {
    if (m_sem != nullptr) {
        sem_close(m_sem);
    }
    if (m_usersFd >= 0) {
        close(m_usersFd);
    }
    m_sem = nullptr;
    m_usersFd = -1;
    m_created = false;
}

bool NamedSemaphore::Post() {
    if (m_sem == nullptr) {
        return false;
    }
    int value = 0;
    if (sem_getvalue(m_sem, &value) != 0 || value < 0 ||
        static_cast<unsigned>(value) >= m_maximum) {
        return false;
    }
    return sem_post(m_sem) == 0;
}

WaitResult NamedSemaphore::Wait(std::chrono::milliseconds timeout) {
    if (m_sem == nullptr) {
        return WaitResult::kError;
    }
    const Deadline deadline(timeout);
    const struct timespec at = ToMonotonicTimespec(deadline.At());
    for (;;) {
        const int rc = deadline.IsFinite() ? sem_clockwait(m_sem, CLOCK_MONOTONIC, &at)
                                           : sem_wait(m_sem);
        if (rc == 0) {
            return WaitResult::kOk;
        }
        if (errno == ETIMEDOUT) {
            return WaitResult::kTimeout;
        }
        if (errno != EINTR) {
            return WaitResult::kError;
        }
    }
}

WaitResult NamedSemaphore::TryWait() {
    if (m_sem == nullptr) {
        return WaitResult::kError;
    }
    for (;;) {
        if (sem_trywait(m_sem) == 0) {
            return WaitResult::kOk;
        }
        if (errno == EAGAIN) {
            return WaitResult::kTimeout;
        }
        if (errno != EINTR) {
            return WaitResult::kError;
        }
    }
}

bool NamedSemaphore::IsHeldElsewhere() {
    if (TryWait() != WaitResult::kOk) {
        return m_sem != nullptr;
    }
    sem_post(m_sem);
    return false;
}

bool NamedSemaphore::Unlink(std::string_view systemName) {
    const std::string name = IpcName(systemName);
    if (name.empty()) {
        return false;
    }
    shm_unlink(UsersLockName(name).c_str());
    return sem_unlink(name.c_str()) == 0;
}
