#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

// A FIFO for a read that must not wait for a writer. When a reader still waits in open()
// after a grace period, the watch opens the writing end, which lets the reader go on (it
// reads an empty file), and notes that it blocked; so a test of a faulty read fails instead
// of hanging.
class FifoWatch {
public:
    explicit FifoWatch(std::filesystem::path path) : m_path(std::move(path)) {
        if (::mkfifo(m_path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + m_path.string());
        m_thread = std::thread([this] { Watch(); });
    }
    ~FifoWatch() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // True when a reader had to be let go.
    bool ReaderBlocked() const {
        std::lock_guard lock(m_mutex);
        return m_blocked;
    }

private:
    void Watch() {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::seconds(3), [this] { return m_stop; }))
            return;
        while (!m_stop) {
            // Opening the writing end without blocking succeeds only while a reader has
            // the FIFO open, here: waits in its open().
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_blocked = true;
                ::close(fd);
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stop; });
        }
    }

    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_blocked = false;
    std::thread m_thread;
};
