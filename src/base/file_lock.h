#pragma once

#include <chrono>
#include <filesystem>

// An exclusive lock between processes on a file or folder (a missing file is created, mode
// 0600; a link is refused). The
// system drops it when the holder ends in any way. Locks of two objects exclude each other
// even within one process; one object is not counted (a second Lock of a holder is a no-op).
class FileLock {
public:
    FileLock() = default;
    explicit FileLock(const std::filesystem::path& path) { Open(path); }
    ~FileLock() { Close(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Open(const std::filesystem::path& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Waits without a time limit; false when the file is not open.
    bool Lock();
    // Waits up to the time limit; false when it did not get the lock.
    bool Lock(std::chrono::milliseconds timeout);
    void Unlock();

private:
    int m_fd = -1;
};

// Holds a FileLock's lock for a scope.
class FileLockGuard {
public:
    explicit FileLockGuard(FileLock& lock) : m_lock(lock), m_locked(lock.Lock()) {}
    ~FileLockGuard() {
        if (m_locked)
            m_lock.Unlock();
    }
    FileLockGuard(const FileLockGuard&) = delete;
    FileLockGuard& operator=(const FileLockGuard&) = delete;
    bool Locked() const { return m_locked; }

private:
    FileLock& m_lock;
    bool m_locked;
};
