#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ipc/process_liveness.h"
#include "probe_interface/layout.h"

namespace quordll {

// The packet pool "Quordll_Tamrik_SharedInfo" as other builds read it by offset (32-bit
// little-endian words). Links are byte offsets from the area's start, 0 = none. Mailbox i
// (1..100) lies at 17436 + 8 * i: the block size and the free count take the place of a
// mailbox 0.
struct [[gnu::packed]] PoolLayout {
    static constexpr int kBlocks = 4;
    static constexpr int kBlockSize = 4356;  // link + packet
    std::uint32_t lockWord;                  // unused: see PoolTrailer::lockHolder
    std::uint8_t blocks[kBlocks][kBlockSize];
    std::uint32_t freeHead;
    std::uint32_t formatCounter;  // blocks put on the free list while formatting
    std::uint32_t blockSize;
    std::uint32_t freeCount;
    std::uint32_t mailboxes[kMaxInstances][2];  // of instance i at [i - 1]: head, tail
};
static_assert(sizeof(PoolLayout) == 18244);
static_assert(offsetof(PoolLayout, blocks) == 4);
static_assert(offsetof(PoolLayout, freeHead) == 17428);
static_assert(offsetof(PoolLayout, formatCounter) == 17432);
static_assert(offsetof(PoolLayout, blockSize) == 17436);
static_assert(offsetof(PoolLayout, freeCount) == 17440);
static_assert(offsetof(PoolLayout, mailboxes) == 17436 + 8);

// The trailer of the packet pool "Quordll_Tamrik_SharedInfo", behind the layout that other
// builds read by offset (QuorTamrik): the lock, the spare blocks and the drop counts. Links
// are byte offsets from the area's start, 0 = none; a block is on exactly one list (the free
// list of the layout's four, the spares' free list, or one mailbox) except while a holder of
// the lock moves it.
//
// Every block's list is also written in where[] (kInHand while a holder of the lock moves it or
// between AllocBlock and FreeBlock/PostMail): a block is handed out, freed or posted only when
// its tag says it is where the link came from, so a loop or a link into another list (a
// damaged area) is found before a block goes out twice, and the pool is repaired.
//
// Steps, each under the lock:
//   lock       lockHolder set from 0 to the taker's identity in one step; taken over in one
//              step from a holder that ended, and then the pool is repaired
//   post       a free block is popped, filled and appended to a mailbox
//   take       a mailbox's oldest block is popped, copied out and pushed on its free list
//   drain      every block of a mailbox is pushed on its free list
//   repair     (a lock taken over, or a link found astray) every list is walked once, cut at
//              a link to a block seen before or tagged for another list, counts, tails and tags
//              set from the walk; blocks on no list go back on their free lists. A repair cut
//              short is done again by the next taker.
// drops and droppedQuorId are written without the lock (the QuorId first), for an owner
// whose answer could not be handed over.
struct PoolTrailer {
    static constexpr int kBlockSize = PoolLayout::kBlockSize;
    static constexpr int kSpareBlocks = kMaxInstances;

    // The holder's ProcessIdentity, 0 when free. The layout's lock word at offset 0 stays 0:
    // its four bytes hold no identity that outlives a reused pid.
    ProcessIdentity lockHolder;
    std::uint32_t postCount;
    std::uint32_t spareHead;  // free list of the spare blocks
    std::uint32_t spareFree;
    std::uint32_t drops[kMaxInstances + 1];
    std::uint32_t droppedQuorId[kMaxInstances + 1];
    std::uint32_t where[PoolLayout::kBlocks + kSpareBlocks];  // by block: kInHand, kFree, kSpareFree, InBox(i)
    std::uint8_t spares[kSpareBlocks][kBlockSize];

    static constexpr std::uint32_t kInHand = 0;
    static constexpr std::uint32_t kFree = 1;
    static constexpr std::uint32_t kSpareFree = 2;
    static constexpr std::uint32_t InBox(int instanceId) { return 16 + instanceId; }
};

}  // namespace quordll
