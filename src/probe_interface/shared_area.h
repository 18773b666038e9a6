#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "base/ipc/atomic_words.h"
#include "base/ipc/robust_mutex.h"
#include "base/ipc/shared_memory.h"

namespace quordll {

// A named shared area of the library: the layout that other processes (and the monitor) read
// by offset, then, at an aligned offset, a trailer for what POSIX needs besides (process-shared
// mutexes, owner ids). Areas are per user and mode 0600; the process that finds itself an
// area's only user starts it afresh (unless it is kept) and runs the initialiser before anyone
// else sees it.
// KELMORA_QUORDLL_NAMESPACE, when set, keeps the areas of one test run apart from others.
class SharedArea {
public:
    using Initialiser = std::function<void(std::uint8_t* base)>;
    // kKept: the contents outlive the area's users (records that name dead processes must
    // reach the next one); only an area never initialised, or of another size, starts afresh.
    enum class Lifetime { kWhileMapped, kKept };

    // An area that is not this user's own (another user made it first, or others may open
    // it) is named with its owner in a warning, once a process, with what withoutIt says the
    // library does without it; so is one in use by processes of another pid namespace.
    // keep (kKept only): run by the only user on what it keeps, which it may mend; false
    // starts the area afresh.
    using Keeper = std::function<bool(std::uint8_t* base)>;
    bool Map(const std::string& name, std::size_t layoutSize, std::size_t trailerSize,
             const Initialiser& init, Lifetime lifetime = Lifetime::kWhileMapped,
             const char* withoutIt = "the probe cannot be used while it is there",
             const Keeper& keep = nullptr);
    void Unmap() { m_memory.Close(); }
    // Why the last Map failed: permission_denied for an area this user does not own or that
    // others may open.
    const std::error_code& Error() const { return m_error; }

    bool IsMapped() const { return m_memory.IsOpen(); }
    // False when the area is not mapped, or its file was cut below what is mapped (then the
    // file is named in a warning, once a process): nothing of it may be touched.
    bool IsWhole() const;
    // Mapped, but cut: what must use the area fails (the file is named as by IsWhole).
    bool IsCut() const { return IsMapped() && !IsWhole(); }
    // IsWhole, and the page of `at` (in the area) is still there: it is touched here first, so
    // that one a cut took is found before a caller that cannot bear zeros in its place (the C
    // library's robust mutexes) touches it.
    bool IsWholeAt(const void* at) const;
    // The file of the area of the last Map.
    std::string Path() const;
    bool Created() const { return m_memory.Created(); }
    std::uint8_t* Base() const { return m_memory.As<std::uint8_t>(); }
    template <class T> T* Trailer() const { return reinterpret_cast<T*>(Base() + m_trailer); }

    static std::size_t TrailerOffset(std::size_t layoutSize) { return (layoutSize + 63) & ~63u; }

private:
    NamedSharedMemory m_memory;
    std::size_t m_trailer = 0;
    std::error_code m_error;
    std::string m_system;  // the system name of the last Map
    std::string m_withoutIt;
};

// A robust mutex that lives in an area (for LockWithin too): each lock, step of a wait and
// unlock first looks that the area is whole there, so that a wait on a cut area ends (kError)
// instead of touching it, and one left locked in a cut area is not touched again.
class AreaMutex {
public:
    AreaMutex(const SharedArea& area, RobustMutexStorage* storage)
        : m_area(&area), m_storage(storage), m_mutex(storage)
    {
    }
    WaitResult Lock(std::chrono::milliseconds limit = kWaitForever)
    {
        return Whole() ? m_mutex.Lock(limit) : WaitResult::kError;
    }
    WaitResult TryLock() { return Whole() ? m_mutex.TryLock() : WaitResult::kError; }
    bool Unlock() { return Whole() && m_mutex.Unlock(); }
    pid_t OwnerProcess() const { return Whole() ? m_mutex.OwnerProcess() : 0; }

private:
    bool Whole() const { return m_storage != nullptr && m_area->IsWholeAt(m_storage); }

    const SharedArea* m_area;
    RobustMutexStorage* m_storage;
    RobustMutex m_mutex;
};

// A 32-bit word of a mapped area at a byte address, used atomically.
inline std::uint32_t& WordAt(std::uint8_t* at)
{
    return *reinterpret_cast<std::uint32_t*>(at);
}
inline std::uint32_t AtomicLoad(std::uint8_t* at) { return ::AtomicLoad(WordAt(at)); }
inline void AtomicStore(std::uint8_t* at, std::uint32_t value) { ::AtomicStore(WordAt(at), value); }
inline std::uint32_t AtomicExchange(std::uint8_t* at, std::uint32_t value)
{
    return ::AtomicExchange(WordAt(at), value);
}
inline bool AtomicCompareExchange(std::uint8_t* at, std::uint32_t expected, std::uint32_t desired)
{
    return ::AtomicCompareExchange(WordAt(at), expected, desired);
}

}  // namespace quordll
