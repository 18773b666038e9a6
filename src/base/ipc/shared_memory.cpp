#include "base/ipc/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/ipc/cut_guard.h"
#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "base/ipc/process_liveness.h"
#include "base/ipc/users_lock.h"

namespace {

// Bookkeeping in front of the caller's layout.
struct AreaHeader {
    std::uint32_t magic;
    std::uint32_t ready;  // 1 once the initializer has finished (release/acquire)
    std::uint64_t size;   // usable bytes
    LivenessScope users;  // the namespaces of the area's users, set by its only user
};

constexpr std::uint32_t kMagic = 0x4B4C4D41;  // "KLMA"
constexpr std::size_t kHeaderSize = 64;
static_assert(sizeof(AreaHeader) <= kHeaderSize);

std::atomic_ref<std::uint32_t> ReadyWord(void* mapping) {
    return std::atomic_ref<std::uint32_t>(static_cast<AreaHeader*>(mapping)->ready);
}

void* Map(int fd, std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// A mapping of the whole object when an initialiser has finished it, else null; mapped
// gives its length.
void* MapReady(int fd, std::size_t& mapped) {
    struct stat st = {};
    if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < kHeaderSize) {
        return nullptr;
    }
    mapped = static_cast<std::size_t>(st.st_size);
    void* mapping = Map(fd, mapped);
    if (mapping != nullptr && (ReadyWord(mapping).load(std::memory_order_acquire) != 1 ||
                               static_cast<AreaHeader*>(mapping)->magic != kMagic)) {
        munmap(mapping, mapped);
        return nullptr;
    }
    return mapping;
}

int Truncate(int fd, off_t bytes) {
    int rc;
    do {
        rc = ftruncate(fd, bytes);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Backs every page of the object with storage now: on a full disk the area is not made,
// instead of a first write to one of its pages ending the program (SIGBUS).
int Reserve(int fd, off_t bytes) {
    int rc;
    do {
        rc = posix_fallocate(fd, 0, bytes);
    } while (rc == EINTR);
    errno = rc;
    return rc;
}

}  // namespace

NamedSharedMemory::~NamedSharedMemory() { Close(); }

NamedSharedMemory::NamedSharedMemory(NamedSharedMemory&& other) noexcept { *this = std::move(other); }

NamedSharedMemory& NamedSharedMemory::operator=(NamedSharedMemory&& other) noexcept {
    if (this != &other) {
        Close();
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mappingSize = std::exchange(other.m_mappingSize, 0);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_fd = std::exchange(other.m_fd, -1);
        m_guard = std::exchange(other.m_guard, -1);
        m_created = std::exchange(other.m_created, false);
        m_wholeAt.store(0, std::memory_order_relaxed);
    }
    return *this;
}

bool NamedSharedMemory::Open(std::string_view systemName, std::size_t size,
                             const Initializer& init, std::error_code& ec,
                             std::chrono::milliseconds timeout) {
    return OpenArea(systemName, size, init, false, ec, timeout);
}

bool NamedSharedMemory::OpenKept(std::string_view systemName, std::size_t size,
                                 const Initializer& init, std::error_code& ec,
                                 std::chrono::milliseconds timeout, const Initializer& keep) {
    return OpenArea(systemName, size, init, true, ec, timeout, keep);
}

void NamedSharedMemory::Adopt(void* mapping, std::size_t total, int fd, bool created) {
    m_mapping = mapping;
    m_mappingSize = total;
    m_data = static_cast<char*>(mapping) + kHeaderSize;
    m_size = total - kHeaderSize;
    m_fd = fd;
    m_created = created;
}

void NamedSharedMemory::GuardCuts() {
    if (m_mapping != nullptr && m_guard < 0) {
        m_guard = GuardMapping(m_mapping, m_mappingSize);
    }
}

bool NamedSharedMemory::OpenArea(std::string_view systemName, std::size_t size,
                                 const Initializer& init, bool keep, std::error_code& ec,
                                 std::chrono::milliseconds timeout, const Initializer& keeper) {
    Close();
    ec.clear();
    const std::string name = IpcName(systemName);
    if (name.empty()) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    if (size == 0 || size > (std::size_t{1} << 32)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // The users of an area judge each other alive by pid and start time, which mean the same
    // to all of them only within one pid and time namespace: an area in use by processes of
    // another namespace (a container, a sandbox sharing the folder) is refused.
    LivenessScope scope;
    if (!CurrentLivenessScope(scope)) {
        ec = std::make_error_code(std::errc::no_such_process);
        return false;
    }
    const std::size_t total = kHeaderSize + size;
    const int fd = OpenOwnedObject(name, ec);
    if (fd < 0) {
        return false;
    }
    // The only user turns its lock into a shared one and takes the mapping of the area over.
    auto share = [&](void* mapping, bool created) {
        if (!ShareUsersLock(fd)) {
            ec.assign(errno, std::generic_category());
            munmap(mapping, total);
            close(fd);
            return false;
        }
        Adopt(mapping, total, fd, created);
        return true;
    };
    const Deadline deadline(timeout);
    for (;;) {
        const UsersLock role = TryUsersLock(fd);
        if (role == UsersLock::kOnlyUser && keep) {
            std::size_t mapped = 0;
            if (void* mapping = Reserve(fd, static_cast<off_t>(total)) == 0 ? MapReady(fd, mapped)
                                                                              : nullptr) {
                if (mapped == total && static_cast<AreaHeader*>(mapping)->size == size &&
                    (!keeper || keeper(static_cast<char*>(mapping) + kHeaderSize, size))) {
                    static_cast<AreaHeader*>(mapping)->users = scope;
                    return share(mapping, false);
                }
                munmap(mapping, mapped);
            }
        }
        if (role == UsersLock::kOnlyUser) {
            // Nobody else has it open: whatever it holds is stale. Truncating to zero and
            // back gives zero bytes.
            void* mapping = nullptr;
            if (Truncate(fd, 0) != 0 || Truncate(fd, static_cast<off_t>(total)) != 0 ||
                Reserve(fd, static_cast<off_t>(total)) != 0 ||
                (mapping = Map(fd, total)) == nullptr) {
                ec.assign(errno, std::generic_category());
                close(fd);
                return false;
            }
            auto* header = static_cast<AreaHeader*>(mapping);
            header->magic = kMagic;
            header->size = size;
            header->users = scope;
            void* data = static_cast<char*>(mapping) + kHeaderSize;
            if (init && !init(data, size)) {
                munmap(mapping, total);
                close(fd);
                ec = std::make_error_code(std::errc::io_error);
                return false;
            }
            ReadyWord(mapping).store(1, std::memory_order_release);
            return share(mapping, true);
        }
        if (role == UsersLock::kSharedUser) {
            // Every other holder of the shared lock saw the area ready, unless its
            // initialiser died; then it is not ready and the next round starts it again.
            std::size_t mapped = 0;
            if (void* mapping = MapReady(fd, mapped)) {
                const auto* header = static_cast<AreaHeader*>(mapping);
                const bool sameScope = header->users == scope;
                if (header->size != size || mapped != total || !sameScope) {
                    munmap(mapping, mapped);
                    close(fd);
                    ec = std::make_error_code(sameScope ? std::errc::invalid_argument
                                                        : std::errc::cross_device_link);
                    return false;
                }
                Adopt(mapping, total, fd, false);
                return true;
            }
            // Its users saw it whole: shorter than a header now, it was cut under them.
            struct stat st = {};
            if (fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < kHeaderSize) {
                close(fd);
                ec = std::make_error_code(std::errc::invalid_argument);
                return false;
            }
            DropUsersLock(fd);
        }
        if (deadline.Passed()) {
            close(fd);
            ec = std::make_error_code(std::errc::timed_out);
            return false;
        }
        PollPause();
    }
}

std::size_t NamedSharedMemory::FileBytes() const {
    struct stat st = {};
    return m_fd >= 0 && fstat(m_fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

bool NamedSharedMemory::IsWhole() const {
    if (m_mapping == nullptr || IsMappingCut(m_guard)) {
        return false;
    }
    constexpr std::int64_t kRecheckAfter =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(1))
            .count();
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (now - m_wholeAt.load(std::memory_order_relaxed) < kRecheckAfter) {
        return true;
    }
    if (FileBytes() < m_mappingSize) {
        return false;
    }
    m_wholeAt.store(now, std::memory_order_relaxed);
    return true;
}

void NamedSharedMemory::Close() {
    UnguardMapping(m_guard);
    m_guard = -1;
    if (m_mapping != nullptr) {
        munmap(m_mapping, m_mappingSize);
    }
    if (m_fd >= 0) {
        close(m_fd);
    }
    m_mapping = nullptr;
    m_mappingSize = 0;
    m_data = nullptr;
    m_size = 0;
    m_fd = -1;
    m_created = false;
    m_wholeAt.store(0, std::memory_order_relaxed);
}

bool NamedSharedMemory::IsInUseElsewhere(std::string_view systemName) {
    const std::string name = IpcName(systemName);
    LivenessScope scope;
    if (name.empty() || !CurrentLivenessScope(scope)) {
        return false;
    }
    const int fd = open(IpcObjectPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    AreaHeader header = {};
    const bool elsewhere = pread(fd, &header, sizeof header, 0) == sizeof header &&
                           header.magic == kMagic && !(header.users == scope) && IsInUse(fd);
    close(fd);
    return elsewhere;
}

bool NamedSharedMemory::Unlink(std::string_view systemName) {
    const std::string name = IpcName(systemName);
    return !name.empty() && UnlinkObject(name);
}
