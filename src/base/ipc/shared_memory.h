#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

// A named shared memory area (in place of a Windows page-file-backed named file mapping): a
// file of the user's own folder (or a POSIX shared memory object where there is none, see
// IpcFolder) mapped with mmap, mode 0600, per user (see IpcName).
//
// Lifetime follows Windows: an area lives while some process has it open. POSIX areas
// outlive their processes, so every process holding an area open also holds a shared lock on
// it; a process that opens the area while nobody else has it open is its only user and starts
// it afresh: all bytes zero, then the initializer runs. A stale area left by a crashed process
// is thereby re-initialised by the next process, and a half-initialised one is never seen:
// other processes wait (up to the time limit) until the initializer has finished.
//
// Data() is the area's layout at offset 0, 64-byte aligned; this layer's own bookkeeping lies
// in front of it. Words at naturally aligned offsets can be used with atomic_words.h.
// One object is used by one thread at a time; the area itself is shared by all.
class NamedSharedMemory {
public:
    // Fills a fresh, zeroed area before any other process can see it. Returning false fails
    // the open; the area then counts as not initialised and the next process starts it again.
    using Initializer = std::function<bool(void* data, std::size_t size)>;

    NamedSharedMemory() = default;
    ~NamedSharedMemory();
    NamedSharedMemory(NamedSharedMemory&& other) noexcept;
    NamedSharedMemory& operator=(NamedSharedMemory&& other) noexcept;
    NamedSharedMemory(const NamedSharedMemory&) = delete;
    NamedSharedMemory& operator=(const NamedSharedMemory&) = delete;

    // Opens the area of the given system name with `size` usable bytes, creating it when this
    // process is its only user. Fails (false, ec set) on a bad name, a size that differs from
    // the size the area's current users opened it with or a file cut under them (EINVAL), an
    // area owned by another user or open to others (EACCES), an area in use by processes of
    // another pid or time namespace (EXDEV), a /proc that does not show this process's own pid
    // namespace (ESRCH), or when the area's initialisation by another process does not finish
    // within the time limit (ETIMEDOUT). A second open in one process shares the area with the
    // first.
    bool Open(std::string_view systemName, std::size_t size, const Initializer& init,
              std::error_code& ec,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // The same for an area whose contents outlive its users (records of processes that may
    // have died): a process that finds itself the only user keeps what an earlier user fully
    // initialised with the same size, and starts the area afresh only otherwise.
    // keep, when given, looks at (and may mend) what the only user found before it is kept:
    // false starts the area afresh.
    bool OpenKept(std::string_view systemName, std::size_t size, const Initializer& init,
                  std::error_code& ec,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                  const Initializer& keep = nullptr);
    // Unmaps the area and gives up this object's share in it. Idempotent.
    void Close();

    bool IsOpen() const { return m_data != nullptr; }
    // True when this open started the area afresh (and ran the initializer): what a Windows
    // create-or-open answers as "created".
    bool Created() const { return m_created; }
    void* Data() const { return m_data; }
    template <class T>
    T* As() const {
        return static_cast<T*>(m_data);
    }
    std::size_t Size() const { return m_size; }
    // From now until Close, a touch of a page that a cut of the area's file took finds private
    // zero pages instead of ending the process with SIGBUS (see cut_guard.h); the area is then
    // no longer whole.
    void GuardCuts();
    // True while the area's file still holds every mapped byte (and no touch found a page
    // gone). On hot paths: one fstat at most every millisecond, a clock read otherwise.
    bool IsWhole() const;
    // The bytes the area's file holds now, and those it must hold (header included).
    std::size_t FileBytes() const;
    std::size_t MappedBytes() const { return m_mappingSize; }

    // Removes the name (for tests and clean-up); processes that have the area open keep
    // using it, the next open makes a new area. False when no such area existed.
    static bool Unlink(std::string_view systemName);
    // True while the area is in use by processes of another pid or time namespace, which an
    // open of this process refuses (EXDEV).
    static bool IsInUseElsewhere(std::string_view systemName);

private:
    bool OpenArea(std::string_view systemName, std::size_t size, const Initializer& init, bool keep,
                  std::error_code& ec, std::chrono::milliseconds timeout,
                  const Initializer& keeper = nullptr);
    // Takes over a mapping of total bytes whose header is ready.
    void Adopt(void* mapping, std::size_t total, int fd, bool created);

    void* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
    void* m_data = nullptr;
    std::size_t m_size = 0;
    int m_fd = -1;
    int m_guard = -1;  // GuardMapping's
    bool m_created = false;
    // When IsWhole last found the file whole (steady clock ticks).
    mutable std::atomic<std::int64_t> m_wholeAt {0};
};
