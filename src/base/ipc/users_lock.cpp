/*
 * Keeps track of who uses a named object through a record lock on one byte of an open file, and
 * does the clock arithmetic for waits. Taking, sharing and dropping all go through SetLock, which
 * never blocks, so a caller that must wait can retry with PollPause until its Deadline has passed.
 */
#include "base/ipc/users_lock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

bool SetLock(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    // Only an interrupted call is repeated; a conflicting lock of another open file fails at once.
    while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

UsersLock TryUsersLock(int fd) {
    if (SetLock(fd, F_WRLCK)) {
        return UsersLock::kOnlyUser;
    }
    if (SetLock(fd, F_RDLCK)) {
        return UsersLock::kSharedUser;
    }
    // Another open file holds the exclusive lock, or the calls themselves failed.
    return UsersLock::kNone;
}

bool ShareUsersLock(int fd) { return SetLock(fd, F_RDLCK); }

void DropUsersLock(int fd) { SetLock(fd, F_UNLCK); }

bool IsInUse(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    // The kernel sets F_UNLCK when nothing conflicts. A lock held through fd itself is not
    // reported, and a failed query reads as not in use.
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

Deadline::Deadline(std::chrono::milliseconds timeout) : m_finite(timeout.count() >= 0) {
    m_at = m_finite ? std::chrono::steady_clock::now() + timeout
                    : std::chrono::steady_clock::time_point::max();
}

bool Deadline::Passed() const { return m_finite && std::chrono::steady_clock::now() >= m_at; }

std::chrono::nanoseconds Deadline::Left() const {
    const auto left = m_at - std::chrono::steady_clock::now();
    return left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                            : std::chrono::nanoseconds(0);
}

struct timespec ToMonotonicTimespec(std::chrono::steady_clock::time_point at) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    struct timespec ts = {};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    // 1500000000 ns becomes 1 s and 500000000 ns.
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
}

// Process id 4321 sleeps 500 + 321 = 821 microseconds; the range is 500 to 1499.
void PollPause() {
    // Spread by process id so that two processes racing for one lock do not keep colliding.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + getpid() % 1000));
}
