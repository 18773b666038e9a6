#pragma once

// The exclusive reservation of a USB or HID probe, as the transports keep it between the
// processes of one host.
//
// What a caller of the transports may rely on (SetMode, quortransport.h):
//   SetMode(8, ms)  claims the reservation, waiting at most ms (0: one look). 1: this link
//                   holds it (once more when it already did: claims of one link nest). 0: not
//                   served within ms; the claim keeps its place in the order of arrival for
//                   the link's next SetMode(8, ...), so a caller waits in short steps and
//                   looks at its cancel and its bound in between. Also 0 at once when the
//                   link has no lock file (see ProbeLink::Problem) or no device.
//   SetMode(6, 0)   gives one nested claim back; without the reservation, gives the waiting
//                   claim's place up. 1 while the link is connected.
//   SetMode(6, 1)   one look, as SetMode(8, 0), except that a claim not served keeps no place.
//                   It never waits: a caller that wants to wait uses mode 8 in steps.
// A link that closes, and a process that ends in any way, holds and claims nothing more. A
// probe whose info says its reservation is shared excludes nobody: every claim succeeds.
//
// The queue file, "<probe socket>.lock" beside the probe's socket, made by the first link
// that opens it (zero bytes are an empty queue) and removed by the probe when it stops
// serving that socket. Every field is changed only by atomic operations on the mapped file;
// each change of shared state is one atomic step, so a process killed or stopped between any
// two of them leaves a queue that every later user reads right (reservation_queue.cpp lists
// the steps).

#include <cstdint>

namespace probebus::reservation {

inline constexpr int kEntries = 128;

// An entry's owner word: the taker's ProcessIdentity (start time in the high half, pid in the
// low half; 0 when free). Pids are below 2^22, so the top bit of the low half is free: it
// marks an entry taken whose ticket is not written yet.
inline constexpr std::uint64_t kFilling = 0x80000000u;

// The holder word: the holder's ticket in the high half, its entry's index + 1 in the low
// half; an index of 0 is nobody.
inline constexpr std::uint64_t HolderWord(std::uint32_t ticket, int entry)
{
    return std::uint64_t {ticket} << 32 | static_cast<std::uint32_t>(entry + 1);
}
inline constexpr int HolderEntry(std::uint64_t holder)
{
    return static_cast<int>(static_cast<std::uint32_t>(holder)) - 1;  // -1: nobody
}
inline constexpr std::uint32_t HolderTicket(std::uint64_t holder)
{
    return static_cast<std::uint32_t>(holder >> 32);
}

struct Entry {
    std::uint64_t owner;     // see kFilling
    std::uint32_t ticket;    // the claim's place; written by its owner while kFilling is set
    std::uint32_t reserved;
    std::int64_t polledMs;   // steady clock: when the owner last looked
};

struct Queue {
    std::uint64_t holder;      // see HolderWord
    std::uint32_t changes;     // counts gives and leaves; waiters sleep on it (futex)
    std::uint32_t nextTicket;  // tickets wrap: a is earlier than b when (int32)(a - b) < 0
    Entry entries[kEntries];
};
static_assert(sizeof(Entry) == 24 && sizeof(Queue) == 16 + 24 * kEntries);

}  // namespace probebus::reservation
