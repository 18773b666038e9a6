#include "transports/reservation_queue.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "base/ipc/process_liveness.h"
#include "base/ipc/process_name.h"
#include "base/ipc/step_point.h"

// The steps of the protocol, each one atomic change of the queue (KELMORA_STEP names the
// points between them):
//   claim   take a ticket (nextTicket += 1); take an entry that is free or whose owner ended
//           (owner := self | kFilling); write its ticket and poll time; owner := self.
//   serve   holder := HolderWord(ticket, entry), while the holder word names nobody.
//   give    holder := 0, while it names this claim; owner := 0, while it is self.
//   leave   owner := 0, while it is self.
//   repair  by any taker: holder := 0 while it names a claim whose owner ended or whose entry
//           no longer carries it; owner := 0 (or the taker's own claim) while it is an owner
//           that ended.
// So whatever step a process ends at, it leaves entries with an ended owner, which the next
// look frees; and whatever step it is stopped at, it holds at most its reservation, and its
// waiting claim is passed over.

namespace probebus {

using reservation::Entry;
using reservation::HolderEntry;
using reservation::HolderTicket;
using reservation::HolderWord;
using reservation::kEntries;
using reservation::kFilling;
using reservation::Queue;

namespace {

// Tickets wrap: a is earlier than b.
bool Earlier(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }
// How often a waiter looks again without a wake-up: a holder that died wakes nobody.
constexpr auto kLook = std::chrono::milliseconds(10);

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class T> std::atomic_ref<T> At(T& value)
{
    return std::atomic_ref<T>(value);
}
template <class T> std::atomic_ref<T> At(const T& value)
{
    return std::atomic_ref<T>(const_cast<T&>(value));
}

// True while the owner of an owner word runs (also while it is stopped, or cannot be judged).
bool OwnerAlive(std::uint64_t owner)
{
    return IsIdentityAlive(owner & ~kFilling);
}

pid_t OwnerPid(std::uint64_t owner)
{
    return IdentityPid(owner & ~kFilling);
}

// The owner word of the claim the holder word names, 0 when its entry does not carry it.
std::uint64_t HolderOwner(const Queue& q, std::uint64_t holder)
{
    const int index = HolderEntry(holder);
    if (index < 0 || index >= kEntries) {
        return 0;
    }
    const Entry& entry = q.entries[index];
    const std::uint64_t owner = At(entry.owner).load();
    // A claim is filled in before kFilling goes: an owner without it carries its own ticket.
    if (owner == 0 || (owner & kFilling) != 0 ||
        At(entry.ticket).load() != HolderTicket(holder)) {
        return 0;
    }
    return owner;
}

void Wake(Queue& q)
{
    At(q.changes).fetch_add(1);
    syscall(SYS_futex, &q.changes, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

bool ReservationQueue::Open(const std::filesystem::path& path)
{
    Close();
    m_problem.clear();
    auto fail = [&](int error, int fd) {
        m_problem = "the probe's lock file " + path.string() + ": " + std::strerror(error);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    };
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return fail(errno, -1);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return fail(errno, fd);
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(EINVAL, fd);
    }
    // Its blocks are taken now, so that no store into the mapping can find the disk full
    // (where the file system cannot, only its size is set). Neither touches what another
    // opener may have written meanwhile.
    if (st.st_size < static_cast<off_t>(sizeof(Queue)) &&
        fallocate(fd, 0, 0, sizeof(Queue)) != 0 &&
        (errno != EOPNOTSUPP || ftruncate(fd, sizeof(Queue)) != 0)) {
        return fail(errno, fd);
    }
    void* map = mmap(nullptr, sizeof(Queue), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        return fail(errno, fd);
    }
    m_fd = fd;
    m_queue = static_cast<Queue*>(map);
    return true;
}

void ReservationQueue::Close()
{
    if (m_queue == nullptr) {
        return;
    }
    Give();
    Leave();
    Forget();
}

void ReservationQueue::Forget()
{
    if (m_queue == nullptr) {
        return;
    }
    munmap(m_queue, sizeof(Queue));
    close(m_fd);
    m_queue = nullptr;
    m_fd = -1;
    m_entry = -1;
    m_holding = false;
}

bool ReservationQueue::Claim()
{
    Queue& q = *m_queue;
    const ProcessIdentity self = SelfIdentity();
    const std::uint32_t ticket = At(q.nextTicket).fetch_add(1);
    KELMORA_STEP("reservation.ticket");
    for (int i = 0; i < kEntries; ++i) {
        Entry& entry = q.entries[i];
        std::uint64_t owner = At(entry.owner).load();
        if (owner != 0 && OwnerAlive(owner)) {
            continue;
        }
        if (!At(entry.owner).compare_exchange_strong(owner, self | kFilling)) {
            continue;
        }
        KELMORA_STEP("reservation.taken");
        At(entry.ticket).store(ticket);
        At(entry.polledMs).store(NowMs());
        KELMORA_STEP("reservation.filled");
        std::uint64_t filling = self | kFilling;
        if (!At(entry.owner).compare_exchange_strong(filling, self)) {
            return false;  // judged ended meanwhile: taken by another
        }
        m_entry = i;
        m_ticket = ticket;
        return true;
    }
    return false;
}

bool ReservationQueue::HolderLives(std::uint64_t holder)
{
    Queue& q = *m_queue;
    const std::uint64_t owner = HolderOwner(q, holder);
    if (owner != 0 && OwnerAlive(owner)) {
        return true;
    }
    // Its claim has ended: the reservation is free, and the entry of an ended owner too.
    if (!At(q.holder).compare_exchange_strong(holder, 0)) {
        return true;  // changed meanwhile: looked at again
    }
    KELMORA_STEP("reservation.holder-cleared");
    if (owner != 0) {
        std::uint64_t ended = owner;
        At(q.entries[HolderEntry(holder)].owner).compare_exchange_strong(ended, 0);
    }
    return false;
}

bool ReservationQueue::TryServe()
{
    Queue& q = *m_queue;
    const std::int64_t now = NowMs();
    At(q.entries[m_entry].polledMs).store(now);
    KELMORA_STEP("reservation.polled");
    std::uint64_t holder = At(q.holder).load();
    if (HolderEntry(holder) >= 0) {
        if (HolderLives(holder)) {
            return false;
        }
        holder = At(q.holder).load();
        if (HolderEntry(holder) >= 0) {
            return false;
        }
    }
    for (int i = 0; i < kEntries; ++i) {
        if (i == m_entry) {
            continue;
        }
        Entry& other = q.entries[i];
        std::uint64_t owner = At(other.owner).load();
        if (owner == 0) {
            continue;
        }
        if (!OwnerAlive(owner)) {
            At(other.owner).compare_exchange_strong(owner, 0);
            KELMORA_STEP("reservation.ended-freed");
            continue;
        }
        if ((owner & kFilling) != 0) {
            continue;  // not in the queue yet: its ticket is later than any written
        }
        const std::uint32_t ticket = At(other.ticket).load();
        const std::int64_t polled = At(other.polledMs).load();
        if (At(other.owner).load() != owner || !Earlier(ticket, m_ticket)) {
            continue;
        }
        // An earlier claim: served first unless its taker has left it or cannot take it.
        if (now - polled > kLapseMs || IsProcessStopped(OwnerPid(owner))) {
            continue;
        }
        return false;
    }
    if (!At(q.holder).compare_exchange_strong(holder, HolderWord(m_ticket, m_entry))) {
        return false;
    }
    KELMORA_STEP("reservation.served");
    m_holding = true;
    return true;
}

bool ReservationQueue::Take(int timeoutMs)
{
    if (m_queue == nullptr) {
        return false;
    }
    if (m_holding) {
        return true;
    }
    Queue& q = *m_queue;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::max(timeoutMs, 0));
    // A claim taken over by another as ended is gone: a new one.
    if (m_entry >= 0 && (At(q.entries[m_entry].owner).load() != SelfIdentity() ||
                         At(q.entries[m_entry].ticket).load() != m_ticket)) {
        m_entry = -1;
    }
    for (;;) {
        const std::uint32_t seen = At(q.changes).load();
        if ((m_entry >= 0 || Claim()) && TryServe()) {
            return true;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return false;
        }
        const auto step = std::min<std::chrono::nanoseconds>(kLook, left);
        struct timespec rel = {};
        rel.tv_nsec = static_cast<long>(step.count());
        syscall(SYS_futex, &q.changes, FUTEX_WAIT, seen, &rel, nullptr, 0);
    }
}

void ReservationQueue::Give()
{
    if (m_queue == nullptr || !m_holding) {
        return;
    }
    Queue& q = *m_queue;
    std::uint64_t held = HolderWord(m_ticket, m_entry);
    At(q.holder).compare_exchange_strong(held, 0);
    m_holding = false;
    KELMORA_STEP("reservation.given");
    Leave();
}

void ReservationQueue::Leave()
{
    if (m_queue == nullptr || m_holding || m_entry < 0) {
        return;
    }
    Queue& q = *m_queue;
    std::uint64_t self = SelfIdentity();
    At(q.entries[m_entry].owner).compare_exchange_strong(self, 0);
    m_entry = -1;
    Wake(q);
}

pid_t ReservationQueue::Holder() const
{
    if (m_queue == nullptr) {
        return 0;
    }
    const std::uint64_t owner = HolderOwner(*m_queue, At(m_queue->holder).load());
    return owner != 0 ? OwnerPid(owner) : 0;
}

}  // namespace probebus
