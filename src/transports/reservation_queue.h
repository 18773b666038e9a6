#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "transports/reservation_layout.h"

namespace probebus {

// The exclusive reservation of one probe between the links of every process on this host,
// handed over in the order it was asked for (reservation_layout.h: the queue file beside the
// probe's socket).
//
// A claim is served when no live process holds the reservation and no earlier claim waits
// whose taker can take it: a claim of a process that ended, one that is stopped (a signal, a
// debugger), and one that was left between two of its Takes for longer than kLapseMs are
// passed over; the one passed over for being stopped keeps its place. A holder is never
// robbed while it lives, stopped or not; once it has ended the reservation is free. Where a
// process cannot be judged, it counts as alive.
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

    // False when the file cannot be opened, made or sized; Problem() then names it and why.
    bool Open(const std::filesystem::path& path);
    const std::string& Problem() const { return m_problem; }
    // Gives back what this object holds or claims, and unmaps the queue.
    void Close();
    // In a forked child, for the parent's object: unmaps without giving anything back.
    void Forget();
    bool IsOpen() const { return m_queue != nullptr; }

    // Waits up to timeoutMs (0: one look) for the reservation. A claim not served within the
    // limit keeps its place for the next Take, until Leave.
    bool Take(int timeoutMs);
    // The holder gives the reservation back.
    void Give();
    // A claim not served is given up.
    void Leave();
    // The process that holds the reservation, 0 when nobody does.
    pid_t Holder() const;

private:
    // Takes an entry that is free or whose taker ended, with a new ticket; false when every
    // entry belongs to a live taker.
    bool Claim();
    // One look at the queue; true when this claim holds the reservation now.
    bool TryServe();
    // True when the holder word names a claim whose taker still runs; an ended one is cleared.
    bool HolderLives(std::uint64_t holder);

    int m_fd = -1;
    reservation::Queue* m_queue = nullptr;
    std::string m_problem;
    int m_entry = -1;            // this object's entry while it claims or holds
    std::uint32_t m_ticket = 0;  // that claim's ticket
    bool m_holding = false;
};

}  // namespace probebus
