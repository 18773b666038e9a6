#include "transports/reservation_queue.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>

#include "base/ipc/process_liveness.h"
#include "base/ipc/process_name.h"

namespace probebus {

namespace {

constexpr int kEntries = 128;
// An entry's word: the ticket in the high 32 bits, the taker's process id and the state in the
// low ones, so that an entry is claimed with its taker named in one step.
constexpr std::uint64_t kWaiting = 2;
constexpr std::uint64_t kHolding = 3;
constexpr std::uint64_t kStateMask = 3;

std::uint64_t Word(std::uint32_t ticket, pid_t pid, std::uint64_t state)
{
    return std::uint64_t {ticket} << 32 | (static_cast<std::uint64_t>(pid) & 0x3FFFFFFF) << 2 |
           state;
}
std::uint32_t TicketOf(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
pid_t PidOf(std::uint64_t word) { return static_cast<pid_t>((word >> 2) & 0x3FFFFFFF); }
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

}  // namespace

// The file's layout; a file of zero bytes is an empty queue.
struct ReservationQueue::Queue {
    std::uint32_t holder;   // the holder's entry index + 1, 0 when free
    std::uint32_t changes;  // counts gives and leaves; waiters sleep on it
    std::uint32_t nextTicket;
    std::uint32_t reserved;
    struct Entry {
        std::uint64_t word;      // see Word; 0 when free
        std::uint32_t start;     // the taker's start time (ProcessStartTime), 0 until written
        std::uint32_t reserved;
        std::int64_t polledMs;   // steady clock: when its taker last looked
    } entries[kEntries];
};

bool ReservationQueue::Open(const std::filesystem::path& path)
{
    Close();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_size < static_cast<off_t>(sizeof(Queue)) &&
         ftruncate(fd, sizeof(Queue)) != 0)) {
        close(fd);
        return false;
    }
    void* map = mmap(nullptr, sizeof(Queue), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return false;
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

namespace {

// True while the taker of an entry runs: by its start time once that is written.
bool TakerAlive(const ReservationQueue::Queue::Entry& entry, std::uint64_t word)
{
    auto& e = const_cast<ReservationQueue::Queue::Entry&>(entry);
    const std::uint32_t start = At(e.start).load();
    return start != 0 ? IsSameProcessAlive(PidOf(word), start) : ProcessStartTime(PidOf(word)) != 0;
}

// Frees the entry while it holds word. Its start time goes first, so that a free entry has
// none and the next taker's pid is never judged by this one's start.
void Free(ReservationQueue::Queue::Entry& entry, std::uint64_t word)
{
    At(entry.start).store(0);
    At(entry.word).compare_exchange_strong(word, 0);
}

}  // namespace

bool ReservationQueue::TryServe()
{
    Queue& q = *m_queue;
    const std::int64_t now = NowMs();
    At(q.entries[m_entry].polledMs).store(now);
    const std::uint32_t holder = At(q.holder).load();
    if (holder != 0) {
        Queue::Entry& held = q.entries[(holder - 1) % kEntries];
        std::uint64_t word = At(held.word).load();
        if (word != 0 && TakerAlive(held, word)) {
            return false;
        }
        // Its holder has ended: the reservation is free.
        std::uint32_t expected = holder;
        if (At(q.holder).compare_exchange_strong(expected, 0) && word != 0) {
            Free(held, word);
        }
        return false;  // looked at again at once, from the start
    }
    const std::uint32_t ticket = TicketOf(m_word);
    for (int i = 0; i < kEntries; ++i) {
        if (i == m_entry) {
            continue;
        }
        Queue::Entry& other = q.entries[i];
        std::uint64_t word = At(other.word).load();
        if (word == 0 || (word & kStateMask) == kHolding) {
            continue;
        }
        if (!TakerAlive(other, word)) {
            Free(other, word);
            continue;
        }
        if (!Earlier(TicketOf(word), ticket)) {
            continue;
        }
        // An earlier claim: served first unless its taker has left it or cannot take it.
        if (now - At(other.polledMs).load() > kLapseMs || IsProcessStopped(PidOf(word))) {
            continue;
        }
        return false;
    }
    std::uint32_t expected = 0;
    if (!At(q.holder).compare_exchange_strong(expected, static_cast<std::uint32_t>(m_entry + 1))) {
        return false;
    }
    const std::uint64_t waiting = m_word;
    m_word = Word(ticket, getpid(), kHolding);
    std::uint64_t w = waiting;
    At(q.entries[m_entry].word).compare_exchange_strong(w, m_word);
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
    auto passed = [&] { return timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline; };
    // A claim another taker passed over as ended, or that was given up, is gone: a new one.
    if (m_entry >= 0 && At(q.entries[m_entry].word).load() != m_word) {
        m_entry = -1;
    }
    for (;;) {
        const std::uint32_t seen = At(q.changes).load();
        if (m_entry < 0) {
            // A ticket, then an entry that names it and its taker in one step: a taker that
            // ends in between has only used up a ticket.
            const std::uint64_t word = Word(At(q.nextTicket).fetch_add(1), getpid(), kWaiting);
            for (int i = 0; i < kEntries && m_entry < 0; ++i) {
                Queue::Entry& entry = q.entries[i];
                std::uint64_t free = 0;
                if (At(entry.word).compare_exchange_strong(free, word)) {
                    m_entry = i;
                    m_word = word;
                    At(entry.polledMs).store(NowMs());
                    At(entry.start).store(SelfStartTime());
                }
            }
        }
        if (m_entry >= 0 && TryServe()) {
            return true;
        }
        if (passed()) {
            return false;
        }
        auto step = std::chrono::duration_cast<std::chrono::nanoseconds>(kLook);
        if (timeoutMs >= 0) {
            step = std::min(step, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      deadline - std::chrono::steady_clock::now()));
        }
        struct timespec rel = {};
        rel.tv_nsec = std::max<long>(static_cast<long>(step.count()), 0);
        syscall(SYS_futex, &q.changes, FUTEX_WAIT, seen, &rel, nullptr, 0);
    }
}

void ReservationQueue::Give()
{
    if (m_queue == nullptr || !m_holding) {
        return;
    }
    Queue& q = *m_queue;
    std::uint32_t expected = static_cast<std::uint32_t>(m_entry + 1);
    At(q.holder).compare_exchange_strong(expected, 0);
    Free(q.entries[m_entry], m_word);
    m_holding = false;
    m_entry = -1;
    At(q.changes).fetch_add(1);
    syscall(SYS_futex, &q.changes, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void ReservationQueue::Leave()
{
    if (m_queue == nullptr || m_holding || m_entry < 0) {
        return;
    }
    Queue& q = *m_queue;
    Free(q.entries[m_entry], m_word);
    m_entry = -1;
    At(q.changes).fetch_add(1);
    syscall(SYS_futex, &q.changes, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

pid_t ReservationQueue::Holder() const
{
    if (m_queue == nullptr) {
        return 0;
    }
    const std::uint32_t holder = At(m_queue->holder).load();
    return holder != 0 ? PidOf(At(m_queue->entries[(holder - 1) % kEntries].word).load()) : 0;
}

}  // namespace probebus
