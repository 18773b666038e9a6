#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/ipc/process_liveness.h"
#include "probe_interface/layout.h"
#include "probe_interface/pool_layout.h"
#include "probe_interface/shared_area.h"

namespace quordll {

// View of the shared packet pool "Quordll_Tamrik_SharedInfo": four packet blocks and one
// mailbox (FIFO of blocks) per instance id, through which a reader hands an answer over to
// the instance it belongs to. Links are byte offsets from the area's start; 0 = none.
//
// Behind the four blocks of the layout, the trailer holds one more block per instance id, on a
// free list of its own, taken only when the four are gone: every process that can share the
// probe may have an answer on its way at once. An answer that still finds no block is dropped,
// and its instance is told (DropsFor), so that its owner fails at once instead of waiting.
class QuorTamrik {
public:
    static constexpr int kAreaSize = sizeof(PoolLayout);
    static constexpr int kBlocks = PoolLayout::kBlocks;
    static constexpr int kBlockSize = PoolLayout::kBlockSize;
    static constexpr int kFreeHead = offsetof(PoolLayout, freeHead);
    static constexpr int kFormatCounter = offsetof(PoolLayout, formatCounter);
    static constexpr int kBlockSizeField = offsetof(PoolLayout, blockSize);
    static constexpr int kFreeCount = offsetof(PoolLayout, freeCount);
    static constexpr int MailboxOffset(int instanceId)
    {
        return offsetof(PoolLayout, mailboxes) + 8 * (instanceId - 1);
    }
    static constexpr int BlockOffset(int n) { return offsetof(PoolLayout, blocks) + kBlockSize * n; }
    static constexpr int kSpareBlocks = PoolTrailer::kSpareBlocks;

    // Answers dropped for an instance since the area was made, and the QuorId of the last one.
    struct Drops {
        std::uint32_t count = 0;
        std::uint16_t lastQuorId = 0;
    };

    // True when that instance id holds a slot; used to give back blocks stranded in the
    // mailboxes of instances that are gone.
    using SlotTaken = std::function<bool(int instanceId)>;

    int Attach();
    void Detach();
    bool IsAttached() const { return m_area.IsMapped(); }
    // Attached, and the area's file still holds every byte mapped (else it is named in a
    // warning): every operation looks first and fails as without the pool.
    bool Usable() const { return m_area.IsWhole(); }
    bool IsCut() const { return m_area.IsCut(); }

    // Each operation takes the pool's lock within the thread's wait bound (WaitBound): 0xFFFF
    // as below, or 0x8C03 when another process held the lock past it. A block held between
    // AllocBlock and FreeBlock or PostMail is on no list, and a repair (Lock) takes it back.
    int AllocBlock(std::uint32_t* block);
    int FreeBlock(std::uint32_t block);
    int PostMail(int instanceId, std::uint32_t block);
    int TakeMail(int instanceId, std::uint32_t* block);
    // The receiver's hand-over: a copy of packet (kPacketSize bytes) into a free block posted
    // to the mailbox, and the oldest block of a mailbox copied out and freed. Each is one step
    // under the lock, so that a block of a process killed in a hand-over comes back with the
    // next repair. 0, or 0xFFFF (no free block, an empty mailbox); a packet still unposted at
    // staleAt, looked at last under the lock (its poster was stopped meanwhile), is not posted:
    // kStale.
    static constexpr int kStale = 1;
    int PostPacket(int instanceId, const std::uint8_t* packet,
                   std::chrono::steady_clock::time_point staleAt =
                       std::chrono::steady_clock::time_point::max());
    int TakePacket(int instanceId, std::uint8_t* packet);
    // Puts every block of that mailbox back on the free list (a slot taken anew): 0, or 0x8C03
    // when the lock was held past the wait's bound and the stale blocks are still there.
    int DrainMailbox(int instanceId);
    // Puts back the blocks posted to instances for which taken() is false; the count freed.
    int ReclaimStranded(const SlotTaken& taken);

    // Tells instanceId that one of its answers, for quorId, could not be handed over.
    void NoteDropped(int instanceId, std::uint16_t quorId);
    Drops DropsFor(int instanceId) const;

    std::uint8_t* Packet(std::uint32_t block) const { return m_area.Base() + block + 4; }
    // Free blocks of the four (the layout's count); SpareFreeCount: of the trailer's.
    int FreeCount() const;
    int SpareFreeCount() const;
    // Blocks ever posted to a mailbox by any process since the area was made.
    std::uint32_t PostCount() const;

    // False when the bound of the wait passed (or it was cancelled) with the lock held by
    // another process, which is noted as the holder (NoteHolder). A lock taken from a process
    // that ended holding it comes with the pool repaired: no block lost or posted twice.
    bool Lock();
    void Unlock();
    // The process that holds the lock, 0 when it is free.
    pid_t Holder() const;

private:
    using Trailer = PoolTrailer;
    static void Format(std::uint8_t* base);
    // One try; holder: who held it. judge: a holder found ended is taken over (takenOver).
    bool TryLockWord(bool judge, ProcessIdentity* holder, bool* takenOver);
    // Under a lock taken over, or one whose lists were found astray: puts the pool back
    // together (see tamrik.cpp).
    void Repair(bool takenOver = false);
    static int BlockIndex(std::uint32_t offset);
    // Puts the oldest block of that mailbox back on the free list, in one step.
    bool FreeOldestMail(int instanceId);
    static std::uint32_t SpareOffset(int n);
    static bool IsSpare(std::uint32_t offset);
    // Under the lock.
    bool PopFree(std::uint32_t* block);
    void PushFree(std::uint32_t block);
    void Append(int instanceId, std::uint32_t block);
    bool PopMail(int instanceId, std::uint32_t* block);
    bool IsBlock(std::uint32_t offset) const;
    // The list tag of a block (PoolTrailer::where); IsTagged: offset is a block with that tag.
    std::uint32_t& Where(std::uint32_t block) const;
    bool IsTagged(std::uint32_t offset, std::uint32_t tag) const;
    std::uint32_t& Word(int offset) const;

    SharedArea m_area;
    // The holder this process's last failed try found, and since when (steady clock ticks).
    std::atomic<ProcessIdentity> m_seenHolder {0};
    std::atomic<std::int64_t> m_seenSince {0};
};

}  // namespace quordll
