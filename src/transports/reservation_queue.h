#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace probebus {

// The exclusive reservation of one probe between the links of every process on this host,
// handed over in the order it was asked for: a file beside the probe's socket holds a queue of
// tickets, changed only with atomic operations, so that no process stopped or killed at any
// moment can leave it locked.
//
// A claim is served when no live process holds the reservation and no earlier claim waits
// whose taker can take it: a claim of a process that ended, one that is stopped (a signal, a
// debugger), and one that was left between two of its Takes for longer than kLapseMs are
// passed over; the one passed over for being stopped keeps its place. A holder is never
// robbed while it lives, stopped or not; once it has ended the reservation is free.
//
// One object is used by one thread at a time (its link's reservation lock).
class ReservationQueue {
public:
    // How long a claim keeps its place between two Takes of its taker.
    static constexpr int kLapseMs = 250;

    ReservationQueue() = default;
    ~ReservationQueue() { Close(); }
    ReservationQueue(const ReservationQueue&) = delete;
    ReservationQueue& operator=(const ReservationQueue&) = delete;

    bool Open(const std::filesystem::path& path);
    // Gives back what this object holds or claims, and unmaps the queue.
    void Close();
    // In a forked child, for the parent's object: unmaps without giving anything back.
    void Forget();
    bool IsOpen() const { return m_queue != nullptr; }

    // Waits up to timeoutMs (< 0: no limit) for the reservation. A claim not served within
    // the limit keeps its place for the next Take, until Leave.
    bool Take(int timeoutMs);
    // The holder gives the reservation back.
    void Give();
    // A claim not served is given up.
    void Leave();
    // The process that holds the reservation, 0 when nobody does.
    pid_t Holder() const;

    struct Queue;

private:
    // One look at the queue; true when this claim holds the reservation now.
    bool TryServe();

    int m_fd = -1;
    Queue* m_queue = nullptr;
    int m_entry = -1;         // this object's entry while it claims or holds
    std::uint64_t m_word = 0;  // what that entry holds
    bool m_holding = false;
};

}  // namespace probebus
