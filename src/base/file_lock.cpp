/*
 * Implements the lock with flock on a descriptor the object owns; without an open descriptor both
 * Lock forms return false at once.
 */
#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

bool FileLock::Open(const std::filesystem::path& path) {
    Close();
    // Tried without O_CREAT first, because an open with that flag fails on an existing folder,
    // which may be locked too.
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0 && errno == ENOENT) {
        m_fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    return m_fd >= 0;
}

void FileLock::Close() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool FileLock::Lock() {
    if (m_fd < 0)
        return false;
    while (flock(m_fd, LOCK_EX) != 0) {
        // A signal can interrupt the wait; only then is it started again.
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool FileLock::Lock(std::chrono::milliseconds timeout) {
    if (m_fd < 0)
        return false;
    // flock has no timed form: try, then sleep briefly; the pauses grow to 1 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // Checked after an attempt, so a timeout of zero still tries once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        // Pauses run 20, 40, 80 and so on to 640 microseconds, then stay at 1000.
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

void FileLock::Unlock() {
    if (m_fd >= 0)
        flock(m_fd, LOCK_UN);
}
